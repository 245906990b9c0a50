#pragma once
// Test sockets on 127.0.0.1.

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback socket: listening (and never answering) or closed again (nothing listening).
class LoopbackPort {
public:
    explicit LoopbackPort(bool keepListening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // listen() on a socket left unbound would take a port on every address, not on loopback.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)
            qFatal("A loopback test port could not listen.");
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (!keepListening) Close();
    }
    ~LoopbackPort() { Close(); }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    quint16 Port() const { return port_; }
    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// The server text of a listening loopback port, as MySQL's host:port.
inline QString LoopbackServer(const LoopbackPort& port) { return QStringLiteral("127.0.0.1:%1").arg(port.Port()); }
