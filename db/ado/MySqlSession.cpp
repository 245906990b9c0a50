#include "db/ado/MySqlSession.h"

#include "db/ado/Failures.h"
#include "db/ado/MySqlAnswer.h"
#include "db/ado/MySqlTable.h"
#include "db/ado/MySqlTls.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstring>

namespace ado::detail {
namespace {

// A library initialised once for the process before the first connection (mysql_init would do it
// too, but not safely from two threads at once).
void InitialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Overwrites a byte copy of a secret before it is let go.
void Wipe(QByteArray& bytes) noexcept {
    if (!bytes.isEmpty() && !bytes.isDetached()) bytes.detach();
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

}  // namespace

MySqlSession::MySqlSession(std::shared_ptr<Errors> errors) : errors_(std::move(errors)) {}

MySqlSession::~MySqlSession() { Close(); }

MYSQL* MySqlSession::Open(const ConnectionTarget& target, const ConnectionSettings& settings, long commandTimeout, bool forCancel,
                          Errors& errors) {
    InitialiseLibrary();
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql) Fail(hr::OutOfMemory, "The MySQL connection could not be allocated.");
    auto closeUnlessDone = qScopeGuard([mysql] { mysql_close(mysql); });
    // Without a bound a connect to a server that never answers would wait for ever.
    const unsigned int loginTimeout = static_cast<unsigned int>(std::max(0, settings.loginTimeoutSeconds));
    if (loginTimeout > 0) mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &loginTimeout);
    // A server that goes silent in the middle of a statement: each wait for it is bounded too.
    const unsigned int waitTimeout = static_cast<unsigned int>(forCancel ? std::max(1U, loginTimeout) : commandTimeout);
    if (waitTimeout > 0) {
        mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &waitTimeout);
        mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &waitTimeout);
    }
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Never read option files or run LOAD DATA LOCAL on a server's say.
    const my_bool off = 0;
    mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &off);
    // TLS and the login plugins as the target's encryption mode asks (see MySqlTls.h).
    MySqlTlsOptions tls;
    ApplyMySqlTls(mysql, target, tls, errors);
    // The second connection idles until a Cancel: the server's idle time-out (8 hours by default)
    // must not end it before the session's own.
    if (forCancel) mysql_optionsv(mysql, MYSQL_INIT_COMMAND, "SET SESSION wait_timeout = 31536000");

    QByteArray host = target.server.toUtf8();
    QByteArray user = target.login.toUtf8();
    QByteArray password = target.password.toUtf8();
    const auto forget = qScopeGuard([&password] { Wipe(password); });
    const unsigned int port = target.port.isEmpty() ? 0U : target.port.toUInt();
    // The values go to the library as they are, each in its own argument: nothing one of them
    // holds can add an attribute or change another. An UPDATE reports the rows it matched (the
    // layer checks them), as the ODBC route's "found rows" option did.
    if (!mysql_real_connect(mysql, host.isEmpty() ? "localhost" : host.constData(), user.constData(), password.constData(),
                            nullptr, port, nullptr, CLIENT_FOUND_ROWS)) {
        ExplainMySqlTlsFailure(mysql, target, errors);
        const MySqlDiagnostic diagnostic = DiagnosticOf(mysql);
        RaiseMySql(errors, diagnostic, "The connection could not be opened.");
    }
    RequireMySqlTls(mysql, target, errors);
    // The library keeps a copy for reconnecting, which this layer never asks of it: the password
    // serves this one connect.
    if (mysql->passwd) std::memset(mysql->passwd, 0, std::strlen(mysql->passwd));
    closeUnlessDone.dismiss();
    return mysql;
}

void MySqlSession::Connect(const ConnectionTarget& target, const ConnectionSettings& settings, long commandTimeout) {
    Close();
    commandTimeout_ = std::max(0L, commandTimeout);
    appliedTimeout_ = -1;
    MYSQL* mysql = Open(target, settings, commandTimeout_, false, *errors_);
    {
        const std::lock_guard lock(cancelMutex_);
        mysql_ = mysql;
    }
    threadId_ = mysql_thread_id(mysql_);
    protection_ = MySqlLinkProtection(mysql_, target.encryption);
    // The thread gets a copy of the target with a password of its own characters (not shared with
    // the caller's, which each side then overwrites when done with it).
    ConnectionTarget forKiller = target;
    forKiller.password = QString(target.password.constData(), target.password.size());
    killerThread_ = std::thread(&MySqlSession::ServeCancels, this, std::move(forKiller), settings, commandTimeout_);
}

void MySqlSession::ServeCancels(ConnectionTarget target, const ConnectionSettings& settings, long commandTimeout) {
    MYSQL* killer = nullptr;
    // Without the second connection Cancel still ends a statement, by shutting the socket; why it
    // could not open is no failure of the session's.
    try {
        Errors ignored;
        killer = Open(target, settings, commandTimeout, true, ignored);
    } catch (const ComError&) {
    }
    ForgetSecret(target.password);
    std::unique_lock lock(cancelMutex_);
    killerOpen_ = killer != nullptr;
    for (;;) {
        cancelAsked_.wait(lock, [this] { return closing_ || killAsked_.has_value(); });
        if (closing_) break;
        const std::uint64_t asked = *std::exchange(killAsked_, std::nullopt);
        if (asked != started_) continue;
        // Without the lock: the KILL's answer can be long in coming, and a Cancel meanwhile only
        // leaves its request here.
        lock.unlock();
        Kill(killer);
        lock.lock();
    }
    killerOpen_ = false;
    lock.unlock();
    if (killer) mysql_close(killer);
}

void MySqlSession::Close() noexcept {
    if (!mysql_) return;
    // First, and without the lock, which the thread takes: a KILL under way ends within the second
    // connection's own time-outs.
    {
        const std::lock_guard lock(cancelMutex_);
        closing_ = true;
        cancelAsked_.notify_all();
    }
    if (killerThread_.joinable()) killerThread_.join();
    if (held_) {
        held_->LetGo();
        held_ = nullptr;
    }
    for (MySqlResult* statement : std::set<MySqlResult*>(statements_)) statement->Abandon();
    statements_.clear();
    const std::lock_guard lock(cancelMutex_);
    mysql_close(mysql_);
    mysql_ = nullptr;
    closing_ = false;
    killAsked_.reset();
}

void MySqlSession::Cancel() noexcept {
    const std::lock_guard lock(cancelMutex_);
    if (!mysql_ || closing_) return;
    // The thread of the second connection sends the KILL; a Cancel returns at once.
    killAsked_ = started_.load();
    cancelAsked_.notify_all();
}

void MySqlSession::Kill(MYSQL* killer) noexcept {
    // MariaDB clears a KILL QUERY that finds the connection idle when its next command starts,
    // so a Cancel that comes late stops nothing later on.
    if (killer) {
        const std::string kill = "KILL QUERY " + std::to_string(threadId_);
        if (mysql_real_query(killer, kill.data(), kill.size()) == 0) return;
    }
    // mysql_ stays while this thread runs: Close waits for it first.
    mariadb_cancel(mysql_);
}

MYSQL* MySqlSession::Ready() {
    if (!mysql_) FailClosed();
    ++started_;
    if (held_) std::exchange(held_, nullptr)->LetGo();
    if (appliedTimeout_ != commandTimeout_) {
        appliedTimeout_ = commandTimeout_;  // first: the SET itself comes through here
        // The server ends a statement that runs past the command time-out (MariaDB's limit covers
        // every statement, MySQL's only SELECTs); the socket's time-outs bound each wait for a
        // packet, not the statement.
        ExecuteQuietly(mariadb_connection(mysql_)
                           ? QStringLiteral("SET SESSION max_statement_time = %1").arg(commandTimeout_)
                           : QStringLiteral("SET SESSION max_execution_time = %1").arg(commandTimeout_ * 1000));
    }
    return mysql_;
}

void MySqlSession::Raise(const char* fallback) { RaiseMySql(*errors_, DiagnosticOf(mysql_), fallback); }

void MySqlSession::Raise(MYSQL_STMT* statement, const char* fallback) { RaiseMySql(*errors_, DiagnosticOf(statement), fallback); }

void MySqlSession::Run(const QString& statement) {
    MYSQL* mysql = Ready();
    const QByteArray sql = statement.toUtf8();
    if (mysql_real_query(mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0) Raise("The statement failed.");
    // Every answer of the statement is read and let go, so the connection is free again.
    for (;;) {
        if (MYSQL_RES* result = mysql_use_result(mysql)) {
            // A statement can still fail while its rows come (a time-out, a kill): the end of the
            // rows says which.
            while (mysql_fetch_row(result)) {
            }
            const bool failed = mysql_errno(mysql) != 0;
            mysql_free_result(result);
            if (failed) Raise("The statement failed.");
        } else if (mysql_field_count(mysql) != 0)
            Raise("The statement's answer could not be read.");
        const int more = mysql_next_result(mysql);
        if (more > 0) Raise("The statement failed.");
        if (more < 0) return;
    }
}

void MySqlSession::Execute(const QString& statement) { Run(statement); }

void MySqlSession::ExecuteQuietly(const QString& statement) noexcept {
    if (!mysql_) return;
    try {
        Run(statement);
    } catch (const ComError&) {
    }
}

std::unique_ptr<Answer> MySqlSession::Query(const QString& statement) {
    return std::make_unique<MySqlAnswer>(shared_from_this(), statement);
}

std::unique_ptr<Table> MySqlSession::OpenTable(const QString& name) {
    Ready();
    return std::make_unique<MySqlTable>(shared_from_this(), name);
}

void MySqlSession::SetDefaultDatabase(const QString& database) {
    MYSQL* mysql = Ready();
    const QByteArray name = database.toUtf8();
    if (mysql_select_db(mysql, name.constData()) != 0) Raise("The database could not be selected.");
    defaultDatabase_ = database;
}

qint64 MySqlSession::MaxAllowedPacket() {
    if (!maxAllowedPacket_) {
        MySqlAnswer answer(shared_from_this(), QStringLiteral("SELECT @@max_allowed_packet"));
        qint64 value = 0;
        if (answer.Fetch()) value = answer.Text(0).toLongLong();
        maxAllowedPacket_ = value;
    }
    return *maxAllowedPacket_;
}

bool MySqlSession::SequenceMissing() {
    if (pieceStatement_ != PieceStatement::Sequence || !sequenceAssumed_) return false;
    const std::int32_t number = errors_->Count() > 0 ? errors_->Item(0).NativeError : 0;
    // 1146: no such table (the engine is not there, or the user's table has gone: the server is
    // asked which), 1286: unknown storage engine.
    if (number != 1146 && number != 1286) return false;
    errors_->Clear();
    sequenceAssumed_ = false;
    pieceStatement_.reset();
    askServer_ = true;
    return true;
}

PieceStatement MySqlSession::PieceStatementKind() {
    if (pieceStatement_) return *pieceStatement_;
    // Asking costs a round trip on every connection; MariaDB has had the engine since 10.0.
    if (!askServer_ && mariadb_connection(Ready())) {
        sequenceAssumed_ = true;
        pieceStatement_ = PieceStatement::Sequence;
        return *pieceStatement_;
    }
    // Asked of the server itself: an engine can be compiled out or disabled, and a CTE needs
    // MariaDB 10.2 or MySQL 8.
    PieceStatement kind = PieceStatement::PerPiece;
    {
        MySqlAnswer engines(shared_from_this(),
                            QStringLiteral("SELECT COUNT(*) FROM information_schema.ENGINES WHERE ENGINE = 'SEQUENCE' "
                                           "AND SUPPORT IN ('YES', 'DEFAULT')"));
        if (engines.Fetch() && engines.Text(0).toLongLong() > 0) kind = PieceStatement::Sequence;
    }
    if (kind == PieceStatement::PerPiece) {
        try {
            MySqlAnswer cte(shared_from_this(), QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s "
                                                               "WHERE n < 2) SELECT COUNT(*) FROM s"));
            if (cte.Fetch() && cte.Text(0).toLongLong() == 3) kind = PieceStatement::RecursiveCte;
        } catch (const ComError&) {
            errors_->Clear();
        }
    }
    pieceStatement_ = kind;
    return kind;
}

std::shared_ptr<Backend> OpenMySqlBackend(const ConnectionTarget& target, const ConnectionSettings& settings,
                                          std::shared_ptr<Errors> errors, long commandTimeout) {
    auto session = std::make_shared<MySqlSession>(std::move(errors));
    session->Connect(target, settings, commandTimeout);
    return session;
}

bool ForceMySqlPieceStatement(Backend& backend, PieceStatement kind) {
    auto* session = dynamic_cast<MySqlSession*>(&backend);
    if (!session) return false;
    session->ForcePieceStatement(kind);
    return true;
}

bool MySqlCancelConnectionOpen(Backend& backend) {
    auto* session = dynamic_cast<MySqlSession*>(&backend);
    return session && session->CancelConnectionOpen();
}

}  // namespace ado::detail
