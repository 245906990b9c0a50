#include "tests/support/MySqlFakes.h"

#include "tests/support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint32 kClientSsl = 0x0800;

bool SendAll(int fd, const QByteArray& data) { return loopback::SendAll(fd, data.constData(), data.size()); }

using loopback::ConnectTo;

// One protocol packet: 3 bytes of length, the sequence number, the payload.
QByteArray Packet(quint8 sequence, const QByteArray& payload) {
    QByteArray packet;
    const auto size = static_cast<quint32>(payload.size());
    packet.append(char(size & 0xFF)).append(char((size >> 8) & 0xFF)).append(char((size >> 16) & 0xFF)).append(char(sequence));
    return packet + payload;
}

void AppendLe(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
}

// Where the lower two bytes of the capability flags sit in a greeting's payload: after the
// protocol version, the NUL-ended server version, the thread id and the first 8 scramble bytes
// and their filler. -1 when the payload is too short.
qsizetype CapabilityOffset(const QByteArray& payload) {
    const qsizetype versionEnd = payload.indexOf('\0', 1);
    if (versionEnd < 0) return -1;
    const qsizetype offset = versionEnd + 1 + 4 + 8 + 1;
    return offset + 2 <= payload.size() ? offset : -1;
}

}  // namespace

MySqlFake::MySqlFake() = default;

MySqlFake::~MySqlFake() = default;

void MySqlFake::Start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(wake_) != 0)
        return;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

void MySqlFake::Stop() {
    stopping_.store(true);
    if (acceptor_.joinable()) {
        // stopping_ is set, so a wake that cannot be sent only leaves the acceptor to its poll.
        if (::write(wake_[1], "x", 1) < 0) stopping_.store(true);
        acceptor_.join();
    }
    for (std::thread& thread : served_) thread.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void MySqlFake::Accept() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        ++connections_;
        served_.emplace_back([this, client] {
            Serve(client);
            ::close(client);
        });
    }
}

QByteArray MySqlFake::FromClients() const {
    const std::lock_guard lock(mutex_);
    return fromClients_;
}

void MySqlFake::Record(const char* data, qint64 size) {
    const std::lock_guard lock(mutex_);
    fromClients_.append(data, size);
}

bool MySqlFake::ReadFromClient(int client, QByteArray& into, int timeoutMs) {
    pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0 || fds[1].revents || Stopping()) return false;
    char buffer[16384];
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    Record(buffer, got);
    into.append(buffer, got);
    return true;
}

TlsStrippingProxy::TlsStrippingProxy(quint16 serverPort) : serverPort_(serverPort) { Start(); }

TlsStrippingProxy::~TlsStrippingProxy() { Stop(); }

void TlsStrippingProxy::Serve(int client) {
    const int server = ConnectTo(serverPort_);
    if (server < 0) return;
    bool greetingSeen = false;
    QByteArray fromServer;
    for (;;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (Stopping() || ::poll(fds, 2, 200) < 0) break;
        if (fds[0].revents) {
            QByteArray piece;
            if (!ReadFromClient(client, piece, 0) || !SendAll(server, piece)) break;
        }
        if (fds[1].revents) {
            char buffer[16384];
            const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            QByteArray piece(buffer, got);
            if (!greetingSeen) {
                // The greeting is passed on whole, its CLIENT_SSL bit cleared.
                fromServer += piece;
                if (fromServer.size() < 4) continue;
                const qsizetype length = quint8(fromServer[0]) | (quint8(fromServer[1]) << 8) | (quint8(fromServer[2]) << 16);
                if (fromServer.size() < 4 + length) continue;
                QByteArray payload = fromServer.mid(4, length);
                if (const qsizetype at = CapabilityOffset(payload); at >= 0)
                    payload[at + 1] = char(quint8(payload[at + 1]) & ~quint8(kClientSsl >> 8));
                piece = fromServer.left(4) + payload + fromServer.mid(4 + length);
                greetingSeen = true;
            }
            if (!SendAll(client, piece)) break;
        }
    }
    ::close(server);
}

CleartextAskingServer::CleartextAskingServer() { Start(); }

CleartextAskingServer::~CleartextAskingServer() { Stop(); }

void CleartextAskingServer::Serve(int client) {
    // A MariaDB 10.11 greeting without CLIENT_SSL, offering mysql_native_password first.
    const quint32 capabilities = 0x0001 /* long password */ | 0x0004 /* long flag */ | 0x0008 /* connect with db */ |
                                 0x0200 /* protocol 41 */ | 0x2000 /* transactions */ | 0x8000 /* secure connection */ |
                                 0x00080000 /* plugin auth */ | 0x00010000 /* multi statements */ |
                                 0x00020000 /* multi results */;
    QByteArray greeting;
    greeting.append(char(10)).append("5.5.5-10.11.0-MariaDB-fake").append('\0');
    AppendLe(greeting, 7, 4);
    greeting.append("abcdefgh").append('\0');
    AppendLe(greeting, capabilities & 0xFFFF, 2);
    greeting.append(char(45));  // utf8mb4
    AppendLe(greeting, 2, 2);   // autocommit
    AppendLe(greeting, capabilities >> 16, 2);
    greeting.append(char(21));
    greeting.append(QByteArray(10, '\0'));
    greeting.append("ijklmnopqrst").append('\0');
    greeting.append("mysql_native_password").append('\0');
    if (!SendAll(client, Packet(0, greeting))) return;

    QByteArray answer;
    if (!ReadFromClient(client, answer, 20000)) return;
    // The switch to the clear-text plugin: whatever the client sends next would be the password.
    QByteArray change;
    change.append(char(0xFE)).append("mysql_clear_password").append('\0');
    if (!SendAll(client, Packet(2, change))) return;
    QByteArray secret;
    ReadFromClient(client, secret, 20000);
    QByteArray refusal;
    refusal.append(char(0xFF));
    AppendLe(refusal, 1045, 2);
    refusal.append("#28000Access denied");
    SendAll(client, Packet(4, refusal));
    while (ReadFromClient(client, secret, 2000)) {
    }
}
