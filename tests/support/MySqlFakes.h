#pragma once
// Two on-path attackers of the MySQL protocol, on loopback, for the TLS tests:
//  - TlsStrippingProxy forwards to a real server but clears CLIENT_SSL in the server's greeting,
//    as an attacker would who wants the login in plain TCP;
//  - CleartextAskingServer greets as a MariaDB server without TLS and answers the login with an
//    authentication switch to mysql_clear_password, to be handed the password itself.
// Both keep every byte the clients sent them, so a test can tell whether a password reached them.

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class MySqlFake {
public:
    virtual ~MySqlFake();
    MySqlFake(const MySqlFake&) = delete;
    MySqlFake& operator=(const MySqlFake&) = delete;

    // Where clients connect; 0 when it could not listen.
    quint16 Port() const { return port_; }
    // Everything the clients sent so far, all connections one after the other.
    QByteArray FromClients() const;
    // Connections taken so far.
    int Connections() const { return connections_.load(); }

protected:
    MySqlFake();
    // Serves one client on its own thread; returns when either side is done.
    virtual void Serve(int client) = 0;
    // Reads what the client sends into FromClients; false when it has gone (or the fake stops).
    bool ReadFromClient(int client, QByteArray& into, int timeoutMs);
    void Record(const char* data, qint64 size);
    void Start();
    void Stop();
    bool Stopping() const { return stopping_.load(); }

private:
    void Accept();

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    QByteArray fromClients_;
    std::vector<std::thread> served_;
    std::thread acceptor_;
};

class TlsStrippingProxy final : public MySqlFake {
public:
    explicit TlsStrippingProxy(quint16 serverPort);
    ~TlsStrippingProxy() override;

private:
    void Serve(int client) override;
    quint16 serverPort_;
};

class CleartextAskingServer final : public MySqlFake {
public:
    CleartextAskingServer();
    ~CleartextAskingServer() override;

private:
    void Serve(int client) override;
};
