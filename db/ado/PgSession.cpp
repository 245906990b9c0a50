/*
 * Runs statements on one non-blocking libpq connection, with a time-out on its waits for the
 * socket and a way to cancel from another thread. A statement goes through Ready, a PQsend call,
 * Flush and Collect, and the last two wait in Await, where the socket is polled. The results of
 * one statement must be read to the end before the next can be sent. Failures end in RaisePg or
 * RaisePgRefusal, which fill errors_ and throw. Cancel shares cancel_, the wake_ pipe and
 * cancelFlight_ with the thread that runs the statement; cancelMutex_ guards the first, and
 * cancelFlight_ has a mutex of its own.
 */
#include "db/ado/PgSession.h"

#include "db/ado/Failures.h"
#include "db/ado/PgAnswer.h"
#include "db/ado/PgLogin.h"
#include "db/ado/PgTable.h"

#include <QScopeGuard>
#include <QtEndian>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

namespace ado::detail {
namespace {

using Clock = std::chrono::steady_clock;

void Wipe(QByteArray& bytes) noexcept {
    if (!bytes.isEmpty() && !bytes.isDetached()) bytes.detach();
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

// A little more than the command time-out: a server that is there ends the statement itself at
// its statement_timeout and says so, before the wait for it gives up.
constexpr int kGraceMs = 1000;

// For poll: the time left until a deadline; the largest int when there is none.
int MillisecondsUntil(bool bounded, Clock::time_point deadline) {
    if (!bounded) return std::numeric_limits<int>::max();
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cap is one below the value that means no deadline, so a very distant deadline still
    // counts as one: 30 days are 2592000000 ms and become 2147483646. A deadline already past
    // gives 0, and poll returns at once.
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max() - 1));
}

}  // namespace

PgParam PgText(const QString& text) {
    PgParam p;
    p.value = text.toUtf8();
    return p;
}

// The number travels as decimal text with its type declared, so no byte order is involved. The
// type is int8 even for small values, so SQL that needs an integer has to cast it.
PgParam PgInt(qint64 value) {
    PgParam p;
    p.value = QByteArray::number(value);
    p.type = pgtype::Int8;
    return p;
}

// Binary format sends the bytes as they are, without escaping; the length that Send passes along
// lets zero bytes through.
PgParam PgBytes(QByteArray bytes) {
    PgParam p;
    p.value = std::move(bytes);
    p.binary = true;
    p.type = pgtype::Bytea;
    return p;
}

PgParam PgNull() {
    PgParam p;
    p.isNull = true;
    return p;
}

// Reads a number from either result format: text is parsed, binary is taken by its width in
// network byte order. No result, a row past the end, NULL, text that is no number and an
// unexpected width all give nullopt.
std::optional<qint64> PgResult::Integer(int row, int column) const {
    if (!result_ || row >= Rows() || IsNull(row, column)) return std::nullopt;
    const char* data = Data(row, column);
    const int length = Length(row, column);
    if (PQfformat(result_.get(), column) == 0) {
        bool ok = false;
        const qint64 value = QByteArray(data, length).toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    switch (length) {
    case 2: return qFromBigEndian<qint16>(data);
    // The bytes FF FF FF FE are 4294967294 as an oid but -2 as an int4.
    case 4:
        // oid is unsigned
        if (PQftype(result_.get(), column) == pgtype::Oid_) return qFromBigEndian<quint32>(data);
        return qFromBigEndian<qint32>(data);
    case 8: return qFromBigEndian<qint64>(data);
    default: return std::nullopt;
    }
}

// libpq answers an empty string for a command that counts no rows, which becomes 0 here.
qint64 PgResult::Affected() const {
    const char* tuples = result_ ? PQcmdTuples(result_.get()) : "";
    return tuples && *tuples ? QByteArray(tuples).toLongLong() : 0;
}

PgSession::PgSession(std::shared_ptr<Errors> errors) : errors_(std::move(errors)) {
    // Both ends are non-blocking, so the loops that drain the pipe stop when it is empty and a
    // write from Cancel does not hang. Without a pipe both ends are -1, and Await polls the socket
    // alone.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

PgSession::~PgSession() {
    Close();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

// Returns a connection the caller owns and leaves conn_ alone, so a failed attempt does not
// disturb the one in use. It reads loginTimeout_ and commandTimeout_, which therefore have to be
// set first.
PGconn* PgSession::Open(const ConnectionTarget& target, const QString& database) {
    PgLoginValues values;
    values.host = target.server.toUtf8();
    values.port = target.port.toUtf8();
    values.user = target.login.toUtf8();
    values.password = target.password.toUtf8();
    values.database = database.toUtf8();
    values.encryption = target.encryption;
    values.caFile = target.caFile.toUtf8();
    values.loginTimeoutSeconds = loginTimeout_;
    values.statementTimeoutSeconds = commandTimeout_;
    // Runs on the normal return and on both throws below.
    const auto forget = qScopeGuard([&values] { Wipe(values.password); });
    PgLoginOutcome outcome = PgLogin(values);
    if (!outcome.connection) {
        // A refusal brings its own code and state. Otherwise the failed connection holds libpq's
        // message, which is copied before outcome frees that connection.
        if (outcome.refusal) RaisePgRefusal(*errors_, outcome.refusalCode, outcome.refusalState, *outcome.refusal);
        const PgDiagnostic diagnostic = ConnectDiagnosticOf(outcome.failed.get());
        RaisePg(*errors_, diagnostic, "The connection could not be opened.");
    }
    PGconn* conn = outcome.connection.release();
    // From here on libpq queues what it cannot send at once instead of blocking, which leaves the
    // waiting, and its time-out, to Flush and Await.
    PQsetnonblocking(conn, 1);
    return conn;
}

// Negative time-outs become 0, which means no limit. If Open throws, conn_ stays null and
// reconnect_ empty, so the session remains closed.
void PgSession::Connect(const ConnectionTarget& target, const ConnectionSettings& settings, long commandTimeout) {
    Close();
    commandTimeout_ = std::max(0L, commandTimeout);
    loginTimeout_ = std::max(0, settings.loginTimeoutSeconds);
    database_ = target.database.isEmpty() ? QStringLiteral("postgres") : target.database;
    encryption_ = target.encryption;
    conn_ = Open(target, database_);
    {
        const std::lock_guard lock(cancelMutex_);
        cancel_.reset(PQgetCancel(conn_), &PQfreeCancel);
    }
    // The login already set this statement_timeout through its options, so Ready has no SET to
    // send.
    appliedTimeout_ = commandTimeout_;
    reconnect_ = target;
    // Builds a separate copy of the characters. The plain assignment above shares the caller's
    // buffer, and Close is to wipe only the session's own.
    reconnect_->password = QString(target.password.constData(), target.password.size());
}

// The mode asked for does not settle this: prefer may end without TLS, and then the answer is
// Plain. The mode only tells whether the certificate was verified.
LinkProtection PgSession::Protection() const {
    if (!conn_ || !PQsslInUse(conn_)) return LinkProtection::Plain;
    return VerifiesCertificate(encryption_) ? LinkProtection::Verified : LinkProtection::Encrypted;
}

// Keeps reconnect_, which SetDefaultDatabase still needs. The prepared names are dropped because
// they exist only in the server session that ends here. A cancel request already on its way holds
// its own reference to the PGcancel object.
void PgSession::CloseConnection() noexcept {
    {
        const std::lock_guard lock(cancelMutex_);
        cancel_.reset();
    }
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
}

void PgSession::Close() noexcept {
    CloseConnection();
    if (reconnect_) ForgetSecret(reconnect_->password);
    reconnect_.reset();
}

// Meant to be called while another thread waits in Await. It does two things: a byte in the pipe
// wakes that wait, and PQcancel asks the server to end the statement. Without a connection it does
// nothing.
void PgSession::Cancel() noexcept {
    std::shared_ptr<PGcancel> cancel;
    {
        const std::lock_guard lock(cancelMutex_);
        cancel = cancel_;
        if (!cancel) return;
        cancelling_ = true;
    }
    // The result of the write may be ignored: if the pipe is full, bytes are already there to wake
    // the wait.
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    }
    // The request opens a connection of its own to the server, which may take long or never
    // answer: it goes on a thread that holds its own copy of what it needs, and nobody waits for
    // it. One at a time: a Cancel while one is on its way only wakes the wait.
    {
        const std::lock_guard lock(cancelFlight_->mutex);
        if (cancelFlight_->busy) return;
        cancelFlight_->busy = true;
    }
    const auto landed = [](CancelFlight& flight) {
        const std::lock_guard lock(flight.mutex);
        flight.busy = false;
        flight.done.notify_all();
    };
    // Starting a thread can throw. The flag must then be cleared, or later calls would only wake
    // the wait and Ready would sit out its full time for a request that was never sent.
    try {
        std::thread([cancel, flight = cancelFlight_, landed] {
            char message[256];
            PQcancel(cancel.get(), message, sizeof message);
            landed(*flight);
        }).detach();
    } catch (...) {
        landed(*cancelFlight_);
    }
}

// Each statement starts here, before anything is sent. The order matters: first the request on its
// way lands, then the leftover wake bytes are drained, since a byte left behind would make Await
// treat the new statement as cancelled.
PGconn* PgSession::Ready() {
    if (!conn_) FailClosed();
    // A cancel request still on its way would end whichever statement runs when it lands: the
    // next one waits until the server has taken it (it drops one that finds the session idle),
    // for as long as a login may take.
    {
        std::unique_lock lock(cancelFlight_->mutex);
        cancelFlight_->done.wait_for(lock, std::chrono::seconds(std::max(1, loginTimeout_)),
                                     [this] { return !cancelFlight_->busy; });
    }
    // A Cancel that found nothing running stops nothing later on.
    {
        const std::lock_guard lock(cancelMutex_);
        cancelling_ = false;
    }
    char drain[64];
    while (wake_[0] >= 0 && ::read(wake_[0], drain, sizeof drain) > 0) {
    }
    if (appliedTimeout_ != commandTimeout_) {
        appliedTimeout_ = commandTimeout_;  // first: the SET itself comes through here
        // The server counts in milliseconds: 30 seconds become 30000, and 0 lifts the limit.
        ExecuteQuietly(QStringLiteral("SET statement_timeout = %1").arg(commandTimeout_ * 1000));
    }
    return conn_;
}

void PgSession::Raise(const PGresult* result, const char* fallback) { RaisePg(*errors_, DiagnosticOf(result, conn_), fallback); }

void PgSession::FailSilent() {
    // The connection cannot be trusted after a wait that was given up in the middle of an answer:
    // it is ended, and every later statement says so.
    const std::string message = "The server did not answer within the command time-out of " + std::to_string(commandTimeout_) +
                                " seconds; the connection was closed.";
    // Only the socket is shut down. The PGconn stays allocated until CloseConnection, so callers
    // still on the stack keep a valid pointer.
    if (conn_) ::shutdown(PQsocket(conn_), SHUT_RDWR);
    RaisePgRefusal(*errors_, hr::Fail, "HYT00", message);
}

// Waits until the socket can be read, or also written when write is set. An error or hang-up
// returns too, so that the caller's next libpq call reports it. Each call starts a new deadline,
// so the limit is on one silence of the server, not on the whole statement.
void PgSession::Await(bool write) {
    const int socket = PQsocket(conn_);
    if (socket < 0) Raise(nullptr, "The connection to the server was lost.");
    const bool bounded = commandTimeout_ > 0;
    // With a command time-out of 30 seconds the wait gives up after 31.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(commandTimeout_) + std::chrono::milliseconds(kGraceMs);
    bool cancelled = false;
    Clock::time_point cancelDeadline;
    for (;;) {
        // Input is watched even while sending: a server that is itself stuck sending reads nothing
        // more until its output is taken, and both sides would wait for each other.
        pollfd fds[2] = {{socket, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0}, {wake_[0], POLLIN, 0}};
        const int waitMs = std::min(MillisecondsUntil(bounded, deadline), MillisecondsUntil(cancelled, cancelDeadline));
        const int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, waitMs == std::numeric_limits<int>::max() ? -1 : waitMs);
        if (ready < 0 && errno == EINTR) continue;
        // The socket is looked at before the pipe, so an answer that arrives together with a
        // cancel is still delivered.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP))) return;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
            // The server answers a cancel request with the end of the statement; one that does not
            // is given as long as a login to it may take.
            if (!cancelled) cancelDeadline = Clock::now() + std::chrono::seconds(std::max(1, loginTimeout_));
            cancelled = true;
            continue;
        }
        if (cancelled && Clock::now() >= cancelDeadline) {
            ::shutdown(socket, SHUT_RDWR);
            RaisePgRefusal(*errors_, hr::Fail, "57014",
                           "The statement was cancelled and the server did not answer; the connection was closed.");
        }
        if (bounded && Clock::now() >= deadline) FailSilent();
    }
}

// PQflush answers 1 while data is left over. The input is consumed after each wait, both to let
// the server go on and because poll would otherwise keep returning for the same unread bytes.
void PgSession::Flush() {
    for (;;) {
        const int rc = PQflush(conn_);
        if (rc == 0) return;
        if (rc < 0) Raise(nullptr, "The statement could not be sent.");
        Await(true);
        if (!PQconsumeInput(conn_)) Raise(nullptr, "The statement could not be sent.");
    }
}

// PQgetResult blocks inside libpq while a result is incomplete, beyond the reach of the time-out
// and of Cancel, so it is called only once PQisBusy says no. Null means the statement is over; any
// other result belongs to the caller.
PGresult* PgSession::NextResult() {
    while (PQisBusy(conn_)) {
        Await(false);
        if (!PQconsumeInput(conn_)) break;  // the result that follows tells why
    }
    return PQgetResult(conn_);
}

// The arrays point into params, which must stay alive until libpq has copied them in the PQsend
// call. With a prepared name, sql and the types go unused, since both were fixed when it was
// prepared. The binary flag concerns the result's format, not the parameters'.
void PgSession::Send(const QString& sql, const PgParams& params, bool binary, const std::string* prepared) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::vector<Oid> types;
    for (const PgParam& p : params) {
        values.push_back(p.isNull ? nullptr : p.value.constData());
        lengths.push_back(static_cast<int>(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
        types.push_back(p.type);
    }
    const int count = static_cast<int>(params.size());
    int sent = 0;
    if (prepared) {
        sent =
            PQsendQueryPrepared(conn_, prepared->c_str(), count, values.data(), lengths.data(), formats.data(), binary ? 1 : 0);
    } else {
        const QByteArray text = sql.toUtf8();
        sent = PQsendQueryParams(conn_, text.constData(), count, types.data(), values.data(), lengths.data(), formats.data(),
                                 binary ? 1 : 0);
    }
    if (!sent) Raise(nullptr, "The statement could not be sent.");
    Flush();
}

// Reads all results before it raises anything, so that the connection can take the next statement.
// The last good result is returned, which for several commands is the last one's, but a failure in
// any of them wins.
PgResult PgSession::Collect(const char* fallback) {
    PgResult last;
    std::optional<PgDiagnostic> failure;
    while (PGresult* raw = NextResult()) {
        PgResult result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT) {
            // Not asked for here: the copy is ended, so that the connection takes the next statement.
            if (status == PGRES_COPY_IN) PQputCopyEnd(conn_, "not expected");
            // Set before the loop goes on: ending the copy with a message makes the server report
            // an error of its own, which must not replace this one.
            failure = PgDiagnostic{"0A000", "The statement started a copy, which it may not."};
            if (status == PGRES_COPY_OUT) {
                char* buffer = nullptr;
                while (PQgetCopyData(conn_, &buffer, 0) > 0) PQfreemem(buffer);
            }
            continue;
        }
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
            // The first failure is kept.
            if (!failure) failure = DiagnosticOf(raw, conn_);
            continue;
        }
        last = std::move(result);
    }
    if (failure) RaisePg(*errors_, *failure, fallback);
    if (PQstatus(conn_) == CONNECTION_BAD) Raise(nullptr, fallback);
    return last;
}

PgResult PgSession::Run(const QString& sql, const PgParams& params, bool binary) {
    Ready();
    Send(sql, params, binary, nullptr);
    return Collect("The statement failed.");
}

// Statements are kept by their SQL text, so the piece reader's substring query is prepared once
// and then run with new positions. The parameter types of the first call hold for all later ones:
// the same text must come with the same types.
PgResult PgSession::RunPrepared(const QString& sql, const PgParams& params, bool binary) {
    Ready();
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        const std::string name = NextName("tirvasso_s");
        std::vector<Oid> types;
        for (const PgParam& p : params) types.push_back(p.type);
        const QByteArray text = sql.toUtf8();
        if (!PQsendPrepare(conn_, name.c_str(), text.constData(), static_cast<int>(types.size()), types.data()))
            Raise(nullptr, "The statement could not be prepared.");
        Flush();
        // The answer to the prepare has to be read to its end before Send. The name is stored only
        // after this succeeds, so a failed prepare is tried afresh next time.
        Collect("The statement could not be prepared.");
        found = prepared_.emplace(sql, name).first;
    }
    Send(sql, params, binary, &found->second);
    return Collect("The statement failed.");
}

PgResult PgSession::RunSimple(const QString& statement) {
    Ready();
    // The simple protocol: a statement of several commands runs as the user wrote it, in one
    // transaction of its own unless one is open.
    const QByteArray text = statement.toUtf8();
    if (!PQsendQuery(conn_, text.constData())) Raise(nullptr, "The statement could not be sent.");
    Flush();
    return Collect("The statement failed.");
}

void PgSession::Execute(const QString& statement) { RunSimple(statement); }

// Serves clean-up such as the end of ReadSnapshot, whose destructor must not throw; with the
// connection gone there is nothing to do.
void PgSession::ExecuteQuietly(const QString& statement) noexcept {
    if (!conn_) return;
    try {
        Execute(statement);
    } catch (const ComError&) {
    }
}

// Leaves the connection in copy mode. The rows are then fetched with NextCopyRow until it returns
// false, and no other statement may run before that.
void PgSession::StartCopyOut(const QString& sql) {
    Ready();
    const QByteArray text = sql.toUtf8();
    if (!PQsendQuery(conn_, text.constData())) Raise(nullptr, "The statement could not be sent.");
    Flush();
    PGresult* raw = NextResult();
    PgResult result(raw);
    if (!raw || PQresultStatus(raw) != PGRES_COPY_OUT) {
        // Taken before result is reset, because the reset frees the raw result it reads from. A
        // statement that succeeds without starting a copy also ends up here.
        const PgDiagnostic diagnostic = DiagnosticOf(raw, conn_);
        result = PgResult();
        while (PGresult* rest = NextResult()) PQclear(rest);
        RaisePg(*errors_, diagnostic, "The statement failed.");
    }
}

// Returns one row per call. False means that the whole copy succeeded, because Collect has read
// its final result and throws if that is an error.
bool PgSession::NextCopyRow(QByteArray* row) {
    for (;;) {
        char* buffer = nullptr;
        const int size = PQgetCopyData(conn_, &buffer, 1);
        if (size > 0) {
            *row = QByteArray(buffer, size);
            PQfreemem(buffer);
            return true;
        }
        if (size == 0) {
            // No complete row has arrived yet.
            Await(false);
            if (!PQconsumeInput(conn_)) Raise(nullptr, "The next row could not be read.");
            continue;
        }
        // -1: the copy is done, its result follows; -2: it failed.
        Collect("The next row could not be read.");
        return false;
    }
}

// Opens the copy that PutCopyData fills and EndCopyIn must finish, whether the data was complete
// or not.
void PgSession::StartCopyIn(const QString& sql) {
    Ready();
    const QByteArray text = sql.toUtf8();
    if (!PQsendQuery(conn_, text.constData())) Raise(nullptr, "The statement could not be sent.");
    Flush();
    PGresult* raw = NextResult();
    PgResult result(raw);
    if (!raw || PQresultStatus(raw) != PGRES_COPY_IN) {
        const PgDiagnostic diagnostic = DiagnosticOf(raw, conn_);
        result = PgResult();
        while (PGresult* rest = NextResult()) PQclear(rest);
        RaisePg(*errors_, diagnostic, "The statement failed.");
    }
}

void PgSession::PutCopyData(const char* data, qint64 size) {
    // Ready is not called here or in EndCopyIn: it may send a SET, which cannot run in the middle
    // of a copy.
    if (!conn_) FailClosed();
    constexpr qint64 kBlock = 1024 * 1024;
    for (qint64 at = 0; at < size;) {
        // The length parameter in libpq is an int, and small blocks keep its buffer small: 2.5 MiB
        // go out as 1, 1 and 0.5 MiB.
        const int block = static_cast<int>(std::min(kBlock, size - at));
        const int rc = PQputCopyData(conn_, data + at, block);
        if (rc < 0) Raise(nullptr, "A piece of the value could not be sent.");
        // Nothing was queued, so the position stays and the same block is offered again.
        if (rc == 0) {
            Await(true);
            if (!PQconsumeInput(conn_)) Raise(nullptr, "A piece of the value could not be sent.");
            continue;
        }
        at += block;
        // libpq keeps what it could not send yet: it goes out before the next block is taken.
        Flush();
    }
}

// With a null message the copy is completed and the number of stored rows returned. With a text
// the server fails the copy, and Collect throws that failure.
qint64 PgSession::EndCopyIn(const char* abortMessage) {
    if (!conn_) FailClosed();
    for (;;) {
        const int rc = PQputCopyEnd(conn_, abortMessage);
        if (rc < 0) Raise(nullptr, "The value could not be sent.");
        if (rc == 1) break;
        Await(true);
        if (!PQconsumeInput(conn_)) Raise(nullptr, "The value could not be sent.");
    }
    Flush();
    return Collect("The value could not be stored.").Affected();
}

std::unique_ptr<Answer> PgSession::Query(const QString& statement) { return std::make_unique<PgAnswer>(RunSimple(statement)); }

std::unique_ptr<Table> PgSession::OpenTable(const QString& name) {
    Ready();
    // The table shares ownership of the session and so keeps it alive, which requires that a
    // shared_ptr already owns the session, as OpenPgBackend arranges.
    return std::make_unique<PgTable>(shared_from_this(), name);
}

// A PostgreSQL connection belongs to one database, so changing it means a new login with the
// values kept in reconnect_. An open transaction, settings and prepared statements end with the
// old connection.
void PgSession::SetDefaultDatabase(const QString& database) {
    if (!conn_) FailClosed();
    if (database == database_) return;
    if (!reconnect_) Fail(hr::Fail, "The database could not be selected.");
    // The new connection first: a database that cannot be opened leaves the session as it was.
    PGconn* next = Open(*reconnect_, database);
    CloseConnection();
    conn_ = next;
    {
        // Between the close and this point a Cancel finds no cancel_ and returns at once.
        const std::lock_guard lock(cancelMutex_);
        cancel_.reset(PQgetCancel(conn_), &PQfreeCancel);
    }
    appliedTimeout_ = commandTimeout_;
    database_ = database;
}

std::shared_ptr<Backend> OpenPgBackend(const ConnectionTarget& target, const ConnectionSettings& settings,
                                       std::shared_ptr<Errors> errors, long commandTimeout) {
    // If Connect throws, the session is destroyed on the way out, while the caller's errors still
    // hold the record of the failure.
    auto session = std::make_shared<PgSession>(std::move(errors));
    session->Connect(target, settings, commandTimeout);
    return session;
}

}  // namespace ado::detail
