#pragma once
// A loopback TCP proxy in front of a test server that can fall silent in the middle of an answer:
// it forwards both ways until told to stall, then lets a given number of the server's bytes
// through and holds back the rest, as a server would that stops sending in the middle of a value.
// A stalled connection is cut after a while, so that a client without a time-out of its own still
// ends (with an error) and the test stays bounded.

#include <QtGlobal>

#include <atomic>
#include <chrono>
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
    // The server's bytes passed on to the clients so far.
    qint64 FromServer() const { return fromServer_.load(); }

    // The other way: from now on each connection passes only `bytes` more of its client's bytes to
    // the server and holds back the rest, so that a client sending a large value waits in the
    // middle of it; released, everything held goes on.
    void HoldUploadAfter(qint64 bytes) {
        uploadHeld_.store(false);
        uploadBound_.store(bytes);
        uploadGeneration_.fetch_add(1);
    }
    void ReleaseUpload() { uploadBound_.store(-1); }
    // A client had more to send than was let through.
    bool UploadHeld() const { return uploadHeld_.load(); }
    // The clients' bytes passed on to the server so far.
    qint64 FromClient() const { return fromClient_.load(); }
    // Once the clients have sent `bytes` more, the server's bytes are held (as by StallAfter(0)):
    // the answer to a request that ends there is held back from its first byte.
    void StallAfterUpload(qint64 bytes) { stallMark_.store(fromClient_.load() + bytes); }

private:
    void Serve();

    quint16 serverPort_;
    std::chrono::seconds cutAfter_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    quint16 port_ = 0;
    std::atomic<qint64> budget_{-1};  // negative: no limit
    std::atomic<bool> stalled_{false};
    std::atomic<int> cut_{0};
    std::atomic<qint64> fromServer_{0};
    std::atomic<qint64> uploadBound_{-1};  // negative: no limit
    std::atomic<int> uploadGeneration_{0};
    std::atomic<bool> uploadHeld_{false};
    std::atomic<qint64> fromClient_{0};
    std::atomic<qint64> stallMark_{-1};  // negative: none
    std::thread thread_;  // last: it starts once the members it uses exist
};
