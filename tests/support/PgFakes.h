#pragma once
// Two PostgreSQL impostors on 127.0.0.1 for the login tests, each recording every byte a client
// sent it, so that a test can tell whether the password got there:
// - DecliningProxy stands in front of a real server and answers each SSLRequest with 'N' itself,
//   as an attacker on the path strips TLS; the rest goes through both ways.
// - CleartextServer answers an SSLRequest with 'N' and asks for the password in clear text
//   (AuthenticationCleartextPassword), then refuses the login.

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <thread>

class PgFake {
public:
    enum class Role { DecliningProxy, CleartextServer };
    // upstreamPort: the real server, for DecliningProxy.
    PgFake(Role role, quint16 upstreamPort = 0);
    ~PgFake();
    PgFake(const PgFake&) = delete;
    PgFake& operator=(const PgFake&) = delete;

    quint16 Port() const { return port_; }
    // Everything the clients sent, all connections together.
    QByteArray Received() const;
    // SSLRequests answered with 'N'.
    int Declined() const { return declined_.load(); }

private:
    void Serve();
    void Handle(int client);
    void Relay(int client, int server);
    bool ReadPacket(int client, QByteArray* packet);
    void Record(const char* data, qsizetype size);

    Role role_;
    quint16 upstreamPort_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    quint16 port_ = 0;
    std::atomic<int> declined_{0};
    mutable std::mutex mutex_;
    QByteArray received_;
    std::thread thread_;
};
