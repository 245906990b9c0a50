#include "db/ado/PgLogin.h"

#include <openssl/x509.h>

#include <QFile>
#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <vector>

namespace ado::detail {
namespace {

using Clock = std::chrono::steady_clock;

const char* SslMode(Encryption mode) {
    switch (mode) {
    case Encryption::Disable: return "disable";
    case Encryption::Prefer: return "prefer";
    case Encryption::Require: return "require";
    case Encryption::VerifyCa: return "verify-ca";
    case Encryption::VerifyFull: return "verify-full";
    }
    return "prefer";
}

constexpr char kSslRequest[8] = {0, 0, 0, 8, 0x04, static_cast<char>(0xD2), 0x16, 0x2F};
// An authentication request is a few bytes; anything this long before the login is done is no
// message of a server's.
constexpr quint32 kLongestLoginMessage = 64 * 1024;

// Stands between libpq and the server while the login may still cross in clear (see PgLogin.h).
class LoginWatch {
public:
    ~LoginWatch() { Drop(); }

    bool Active() const { return real_ >= 0; }

    // libpq's socket has just connected: the pair goes in its place. False when it could not.
    bool Install(int libpqSocket) {
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return false;
        real_ = ::fcntl(libpqSocket, F_DUPFD_CLOEXEC, 0);
        if (real_ < 0 || ::dup3(pair[1], libpqSocket, O_CLOEXEC) < 0) {
            if (real_ >= 0) ::close(real_);
            real_ = -1;
            ::close(pair[0]);
            ::close(pair[1]);
            return false;
        }
        ::close(pair[1]);
        ours_ = pair[0];
        libpq_ = libpqSocket;
        clientBytes_ = 0;
        awaitSslAnswer_ = false;
        vetting_ = true;
        fromServer_.clear();
        toServer_.clear();
        return true;
    }

    // libpq gave the socket up (a failed attempt; it may try again with a new one).
    void Drop() noexcept {
        if (real_ >= 0) ::close(real_);
        if (ours_ >= 0) ::close(ours_);
        real_ = ours_ = libpq_ = -1;
    }

    void AddPollFds(std::vector<pollfd>& fds) const {
        if (!Active()) return;
        fds.push_back({real_, static_cast<short>(POLLIN | (toServer_.isEmpty() ? 0 : POLLOUT)), 0});
        fds.push_back({ours_, static_cast<short>(POLLIN | (toClient_.isEmpty() ? 0 : POLLOUT)), 0});
    }

    // Moves what is ready each way. Returns false with *refusal set when the server asked for
    // the clear-text password (or broke the protocol while the login was watched).
    bool Pump(std::string* refusal) {
        if (!Active()) return true;
        char buffer[16384];
        // libpq's bytes to the server, as they come.
        for (;;) {
            const ssize_t got = ::recv(ours_, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            if (clientBytes_ < 8) {
                // The first packet tells whether libpq asks for TLS.
                const qint64 take = std::min<qint64>(8 - clientBytes_, got);
                clientStart_.append(buffer, take);
                clientBytes_ += take;
                if (clientBytes_ == 8 && clientStart_ == QByteArray(kSslRequest, 8)) awaitSslAnswer_ = true;
            }
            toServer_.append(buffer, got);
        }
        while (!toServer_.isEmpty()) {
            const ssize_t sent = ::send(real_, toServer_.constData(), static_cast<size_t>(toServer_.size()), MSG_NOSIGNAL);
            if (sent <= 0) break;
            toServer_.remove(0, sent);
        }
        // The server's bytes, held until each message is whole and has been looked at.
        bool serverClosed = false;
        for (;;) {
            const ssize_t got = ::recv(real_, buffer, sizeof buffer, 0);
            if (got == 0) serverClosed = true;
            if (got <= 0) break;
            fromServer_.append(buffer, got);
        }
        if (!Vet(refusal)) return false;
        while (!toClient_.isEmpty()) {
            const ssize_t sent = ::send(ours_, toClient_.constData(), static_cast<size_t>(toClient_.size()), MSG_NOSIGNAL);
            if (sent <= 0) break;
            toClient_.remove(0, sent);
        }
        // The server hung up: libpq hears of it once it has read what came before.
        if (serverClosed && fromServer_.isEmpty() && toClient_.isEmpty()) ::shutdown(ours_, SHUT_WR);
        return true;
    }

    // Once nothing more needs watching and nothing is on its way, libpq gets the server's socket.
    void GiveBackWhenIdle() {
        if (!Active() || vetting_ || !fromServer_.isEmpty() || !toServer_.isEmpty() || !toClient_.isEmpty()) return;
        int unread = 0;
        if (::ioctl(ours_, FIONREAD, &unread) != 0 || unread != 0) return;
        if (::ioctl(libpq_, FIONREAD, &unread) != 0 || unread != 0) return;
        if (::dup3(real_, libpq_, O_CLOEXEC) < 0) return;
        Drop();
    }

private:
    bool Vet(std::string* refusal) {
        if (!vetting_) {
            toClient_.append(fromServer_);
            fromServer_.clear();
            return true;
        }
        if (awaitSslAnswer_ && !fromServer_.isEmpty()) {
            awaitSslAnswer_ = false;
            const char answer = fromServer_.front();
            if (answer == 'S') {
                // TLS from here on: libpq checks the server as the mode says, and what goes over
                // the link is no longer in clear.
                vetting_ = false;
                toClient_.append(fromServer_);
                fromServer_.clear();
                return true;
            }
            if (answer == 'N') {
                toClient_.append('N');
                fromServer_.remove(0, 1);
            }
        }
        while (fromServer_.size() >= 5) {
            const char type = fromServer_.at(0);
            const quint32 length = qFromBigEndian<quint32>(fromServer_.constData() + 1);
            if (length < 4 || length > kLongestLoginMessage) {
                *refusal = "The server's answer to the login could not be read; the password was not sent.";
                return false;
            }
            if (static_cast<quint64>(fromServer_.size()) < 1ULL + length) break;
            if (type == 'R' && length >= 8) {
                const quint32 request = qFromBigEndian<quint32>(fromServer_.constData() + 5);
                if (request == 3) {
                    *refusal =
                        "The server asked for the password in clear text over a link that is not encrypted; it was not sent. "
                        "Choose the encryption \"require\" or a verify mode to allow that login.";
                    return false;
                }
                if (request == 0) vetting_ = false;  // the login is done
            }
            toClient_.append(fromServer_.constData(), 1 + static_cast<qsizetype>(length));
            fromServer_.remove(0, 1 + static_cast<qsizetype>(length));
            if (!vetting_) {
                toClient_.append(fromServer_);
                fromServer_.clear();
                return true;
            }
        }
        return true;
    }

    int real_ = -1;
    int ours_ = -1;
    int libpq_ = -1;
    qint64 clientBytes_ = 0;
    QByteArray clientStart_;
    bool awaitSslAnswer_ = false;
    bool vetting_ = true;
    QByteArray fromServer_, toServer_, toClient_;
};

// Asked without taking the socket's pending error, which libpq reads itself.
bool Connected(int socket) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

}  // namespace

QByteArray SystemCaFile() {
    const char* variable = X509_get_default_cert_file_env();
    if (const char* fromEnvironment = variable ? std::getenv(variable) : nullptr; fromEnvironment && *fromEnvironment)
        return QByteArray(fromEnvironment);
    return QByteArray(X509_get_default_cert_file());
}

PgLoginOutcome PgLogin(const PgLoginValues& values) {
    PgLoginOutcome outcome;
    std::vector<const char*> keys, given;
    // Each value outlives the connect: it is one of values' own, a named one here, or a literal.
    auto add = [&](const char* key, const char* value) {
        if (!value || !*value) return;
        keys.push_back(key);
        given.push_back(value);
    };
    const QByteArray timeout = values.loginTimeoutSeconds > 0 ? QByteArray::number(values.loginTimeoutSeconds) : QByteArray();
    add("host", values.host.constData());
    add("port", values.port.constData());
    add("dbname", values.database.constData());
    add("user", values.user.constData());
    add("password", values.password.constData());
    add("connect_timeout", timeout.constData());
    add("client_encoding", "UTF8");
    // The command time-out as the server's own statement limit, set with the login (a round trip less).
    const QByteArray options =
        "-c statement_timeout=" + QByteArray::number(static_cast<qint64>(values.statementTimeoutSeconds) * 1000);
    add("options", options.constData());
    add("application_name", "Tirvasso");
    add("sslmode", SslMode(values.encryption));
    // The verify modes trust the CA file given, else the system's store: libpq 15 knows no
    // sslrootcert=system, and without a file of its own it would look in ~/.postgresql/root.crt
    // only. OpenSSL's default bundle (SSL_CERT_FILE when set) is what "system" names in libpq 16.
    const QByteArray rootCert =
        VerifiesCertificate(values.encryption) ? (values.caFile.isEmpty() ? SystemCaFile() : values.caFile) : QByteArray();
    add("sslrootcert", rootCert.constData());
    // GSS encryption would be tried first with a Kerberos ticket at hand; this layer offers TLS only.
    add("gssencmode", "disable");
    keys.push_back(nullptr);
    given.push_back(nullptr);

    PgConnPtr conn(PQconnectStartParams(keys.data(), given.data(), 0), &PQfinish);
    if (!conn) {
        outcome.refusal = "The PostgreSQL connection could not be allocated.";
        outcome.refusalCode = hr::OutOfMemory;
        return outcome;
    }
    // libpq's default writes the server's notices (and a FATAL that comes between statements) to
    // standard error; a failure that matters comes back with its statement as an error record.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    // Only a link that may stay in clear is watched: under require and the verify modes libpq
    // itself fails the connect unless TLS is in place.
    const bool watch = !RequiresEncryption(values.encryption);
    LoginWatch watcher;
    const bool bounded = values.loginTimeoutSeconds > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(std::max(0, values.loginTimeoutSeconds));
    PostgresPollingStatusType polling = PQstatus(conn.get()) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    for (;;) {
        if (polling == PGRES_POLLING_OK) break;
        if (polling == PGRES_POLLING_FAILED) {
            outcome.failed = std::move(conn);
            return outcome;
        }
        const int socket = PQsocket(conn.get());
        const ConnStatusType status = PQstatus(conn.get());
        // A new attempt (another address, or again without TLS): the last one's watch is over.
        if (watcher.Active() && (status == CONNECTION_STARTED || status == CONNECTION_NEEDED)) watcher.Drop();
        std::vector<pollfd> fds;
        fds.push_back({socket, static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0});
        watcher.AddPollFds(fds);
        const int waitMs = bounded
                               ? static_cast<int>(std::max<long long>(
                                     0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()))
                               : -1;
        const int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            outcome.refusal = "The server did not answer within the login time-out of " +
                              std::to_string(values.loginTimeoutSeconds) + " seconds.";
            outcome.refusalState = "HYT00";
            return outcome;
        }
        if (watch && !watcher.Active() && status == CONNECTION_STARTED && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) &&
            Connected(socket)) {
            if (!watcher.Install(socket)) {
                outcome.refusal = "The login could not be watched for a password sent in clear; it was not attempted.";
                return outcome;
            }
        }
        std::string refusal;
        if (!watcher.Pump(&refusal)) {
            outcome.refusal = refusal;
            outcome.refusalState = "08001";
            return outcome;
        }
        // libpq goes on when its socket is ready, and after anything the watch passed on.
        pollfd own{socket, static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (::poll(&own, 1, 0) > 0) polling = PQconnectPoll(conn.get());
        if (!watcher.Pump(&refusal)) {
            outcome.refusal = refusal;
            outcome.refusalState = "08001";
            return outcome;
        }
        watcher.GiveBackWhenIdle();
    }
    // The login is done: libpq has read all of it, and the server's socket goes back in place.
    if (watcher.Active()) {
        std::string refusal;
        if (watcher.Pump(&refusal)) watcher.GiveBackWhenIdle();
        if (watcher.Active()) {
            outcome.refusal = "The server sent more than the login before it was asked; the connection was not kept.";
            outcome.refusalState = "08001";
            return outcome;
        }
    }
    outcome.connection = std::move(conn);
    return outcome;
}

}  // namespace ado::detail
