#include "tests/support/PgFakes.h"

#include "tests/support/LoopbackSockets.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint32 kSslRequestCode = 80877103;
constexpr int kWaitMs = 30000;

using loopback::SendAll;

QByteArray Message(char type, const QByteArray& body) {
    QByteArray out(1, type);
    char length[4];
    qToBigEndian<quint32>(static_cast<quint32>(body.size() + 4), length);
    out.append(length, 4);
    out.append(body);
    return out;
}

}  // namespace

PgFake::PgFake(Role role, quint16 upstreamPort) : role_(role), upstreamPort_(upstreamPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) return;
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { Serve(); });
}

PgFake::~PgFake() {
    if (stop_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
}

QByteArray PgFake::Received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

void PgFake::Record(const char* data, qsizetype size) {
    const std::lock_guard lock(mutex_);
    received_.append(data, size);
}

void PgFake::Serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Handle(client);
        ::close(client);
    }
}

// One packet of the start of a connection: its length (4 bytes, itself included), then the rest.
bool PgFake::ReadPacket(int client, QByteArray* packet) {
    packet->clear();
    qsizetype want = 4;
    while (packet->size() < want) {
        pollfd fds[2] = {{client, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, kWaitMs) <= 0 || fds[1].revents) return false;
        char buffer[4096];
        const ssize_t got =
            ::recv(client, buffer, static_cast<size_t>(std::min<qsizetype>(sizeof buffer, want - packet->size())), 0);
        if (got <= 0) return false;
        Record(buffer, got);
        packet->append(buffer, got);
        if (packet->size() == 4) {
            want = qFromBigEndian<quint32>(packet->constData());
            if (want < 8 || want > 10000) return false;
        }
    }
    return true;
}

void PgFake::Handle(int client) {
    QByteArray packet;
    if (!ReadPacket(client, &packet)) return;
    const bool sslRequest = packet.size() == 8 && qFromBigEndian<quint32>(packet.constData() + 4) == kSslRequestCode;
    if (sslRequest) {
        ++declined_;
        if (!SendAll(client, "N", 1)) return;
    }
    if (role_ == Role::DecliningProxy) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(upstreamPort_);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            (sslRequest || SendAll(server, packet.constData(), packet.size())))
            Relay(client, server);
        ::close(server);
        return;
    }
    if (sslRequest && !ReadPacket(client, &packet)) return;
    // AuthenticationCleartextPassword; whatever comes back is recorded, then the login is refused.
    QByteArray request(4, '\0');
    qToBigEndian<quint32>(3, request.data());
    if (!SendAll(client, Message('R', request).constData(), 9)) return;
    pollfd fds[2] = {{client, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, kWaitMs) > 0 && !fds[1].revents) {
        char buffer[4096];
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got > 0) Record(buffer, got);
    }
    const QByteArray refusal = Message('E', QByteArray("SFATAL\0C28P01\0Mpassword authentication failed\0\0", 47));
    SendAll(client, refusal.constData(), refusal.size());
}

void PgFake::Relay(int client, int server) {
    char buffer[65536];
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 3, kWaitMs) <= 0 || fds[2].revents) return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            if (i == 0) Record(buffer, got);
            if (!SendAll(fds[1 - i].fd, buffer, got)) return;
        }
    }
}
