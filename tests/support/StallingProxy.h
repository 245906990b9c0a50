#pragma once
// A loopback TCP proxy in front of a test server that can fall silent in the middle of an answer:
// it forwards both ways until told to stall, then lets a given number of the server's bytes
// through and holds back the rest, as a server would that stops sending in the middle of a value.
// A stalled connection is cut after a while, so that a client without a time-out of its own still
// ends (with an error) and the test stays bounded.
//
// A test that needs a slow server makes one with it: it holds the answer to one statement for as
// long as the test likes (HoldAnswerTo), checks what it wants to see while the client waits, and
// lets the answer go (Release). The wait then lasts as long as the test says, whatever the speed
// of the machine.

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class StallingProxy {
public:
    StallingProxy(quint16 serverPort, std::chrono::seconds cutAfter);
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    // Where clients connect; 0 when the proxy could not listen.
    quint16 Port() const { return port_; }
    // From now on only `bytes` more of the server's bytes reach the clients.
    void StallAfter(qint64 bytes) { budget_.store(bytes); }
    // The server had more to say than was let through.
    bool Stalled() const { return stalled_.load(); }
    // Connections cut because they stood stalled for cutAfter.
    int Cut() const { return cut_.load(); }
    // The same the other way: only `bytes` more of the clients' bytes reach the server (a client
    // held in the middle of sending a value).
    void StallClientsAfter(qint64 bytes) {
        clientBudget_.store(bytes);
        Wake();
    }
    // A client had more to send than was let through.
    bool ClientStalled() const { return clientStalled_.load(); }
    // The server's bytes passed on to the clients so far.
    qint64 FromServer() const { return fromServer_.load(); }

    // Per connection, unlike StallClientsAfter: from now on each connection passes only `bytes`
    // more of its client's bytes to the server and holds back the rest, so that a client sending a
    // large value waits in the middle of it while a second connection (a KILL, say) goes on;
    // released, everything held goes on.
    void HoldUploadAfter(qint64 bytes) {
        uploadHeld_.store(false);
        uploadBound_.store(bytes);
        uploadGeneration_.fetch_add(1);
        Wake();
    }
    void ReleaseUpload() {
        uploadBound_.store(-1);
        Wake();
    }
    // A client had more to send than its connection let through.
    bool UploadHeld() const { return uploadHeld_.load(); }
    // The clients' bytes passed on to the server so far.
    qint64 FromClient() const { return fromClient_.load(); }
    // Once the clients have sent `bytes` more, the server's bytes are held (as by StallAfter(0)):
    // the answer to a request that ends there is held back from its first byte.
    void StallAfterUpload(qint64 bytes) { stallMark_.store(fromClient_.load() + bytes); }

    // The next time a client sends bytes that contain `statement` (the protocol carries statements
    // as text), the answer on that connection is held after its first `letThrough` bytes, until
    // Release. Other connections (a second one that carries a cancel, say) go on as before. Once.
    void HoldAnswerTo(const QByteArray& statement, qint64 letThrough = 0);
    // The same for the next answer on the connection that opened first (the one a client opens to
    // carry its statements; one it opens later, for a cancel say, goes on), whatever it is.
    void HoldNextAnswer(qint64 letThrough = 0);
    // A held answer has more bytes waiting than were let through: its client now waits on the proxy.
    bool Holding() const { return holding_.load(); }
    // Everything goes through again: a held answer, and the budgets of StallAfter and StallClientsAfter.
    void Release();

private:
    void Serve();
    void Wake();

    quint16 serverPort_;
    std::chrono::seconds cutAfter_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::atomic<qint64> budget_{-1};  // negative: no limit
    std::atomic<qint64> clientBudget_{-1};
    std::atomic<bool> clientStalled_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<int> cut_{0};
    std::atomic<qint64> fromServer_{0};
    std::mutex holdMutex_;
    QByteArray holdStatement_;  // empty: no hold armed
    qint64 holdLetThrough_ = 0;
    std::atomic<bool> holdArmed_{false};
    std::atomic<qint64> holdFirst_{-1};  // negative: no hold asked for the first connection
    std::atomic<bool> holding_{false};
    std::atomic<qint64> uploadBound_{-1};  // negative: no limit
    std::atomic<int> uploadGeneration_{0};
    std::atomic<bool> uploadHeld_{false};
    std::atomic<qint64> fromClient_{0};
    std::atomic<qint64> stallMark_{-1};  // negative: none
    std::atomic<unsigned> releases_{0};
    std::thread thread_;  // last: it starts once the members it uses exist
};
