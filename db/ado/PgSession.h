#pragma once
// The PostgreSQL backend's session over libpq. The connection is driven without blocking: every
// wait for the server is a poll on its socket, bounded by the login time-out while connecting and
// by the command time-out afterwards (which the server also applies to each statement as its
// statement_timeout), so a server that falls silent ends the wait with an error record. Cancel
// sends libpq's cancel request from a thread of its own and wakes the wait.
// A PostgreSQL connection serves the one database it was opened on: another database takes a new
// connection, made with the values of the first (kept for this alone, and forgotten on Close).

#include "db/ado/Backend.h"
#include "db/ado/PgErrors.h"

#include <libpq-fe.h>

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ado::detail {

// libpq's type numbers (pg_type.oid) of the types the backend reads in binary.
namespace pgtype {
inline constexpr Oid Bool = 16, Bytea = 17, Char = 18, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25, Oid_ = 26,
                     Float4 = 700, Float8 = 701, Bpchar = 1042, Varchar = 1043;
}

struct PgParam {
    QByteArray value;
    bool isNull = false;
    bool binary = false;
    Oid type = 0;  // 0: the server infers it from where the parameter stands
};
using PgParams = std::vector<PgParam>;
PgParam PgText(const QString& text);
PgParam PgInt(qint64 value);
PgParam PgBytes(QByteArray bytes);
PgParam PgNull();

// One PGresult, cleared when it goes.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* result) : result_(result, &PQclear) {}
    PGresult* get() const { return result_.get(); }
    explicit operator bool() const { return result_ != nullptr; }
    int Rows() const { return result_ ? PQntuples(result_.get()) : 0; }
    bool IsNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
    const char* Data(int row, int column) const { return PQgetvalue(result_.get(), row, column); }
    int Length(int row, int column) const { return PQgetlength(result_.get(), row, column); }
    // A value of a binary answer read as the integer its type is; none for NULL.
    std::optional<qint64> Integer(int row, int column) const;
    qint64 Affected() const;

private:
    std::unique_ptr<PGresult, void (*)(PGresult*)> result_{nullptr, &PQclear};
};

class PgSession final : public Backend, public std::enable_shared_from_this<PgSession> {
public:
    explicit PgSession(std::shared_ptr<Errors> errors);
    ~PgSession() override;
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    void Connect(const ConnectionTarget& target, const ConnectionSettings& settings, long commandTimeout);

    Dialect GetDialect() const override { return Dialect::PostgreSql; }
    bool IsOpen() const override { return conn_ != nullptr; }
    void Close() noexcept override;
    void Execute(const QString& statement) override;
    std::unique_ptr<Answer> Query(const QString& statement) override;
    std::unique_ptr<Table> OpenTable(const QString& name) override;
    void SetDefaultDatabase(const QString& database) override;
    QString DefaultDatabase() const override { return database_; }
    void SetCommandTimeout(long seconds) override { commandTimeout_ = seconds < 0 ? 0 : seconds; }
    void Cancel() noexcept override;
    // How the link ended up protected: TLS or not, and whether the mode had libpq verify the
    // server's certificate (for the "Connected to:" tooltip).
    LinkProtection Protection() const override;

    // Runs one statement and waits for its answer; throws on failure. binary: the answer's values
    // in their binary form, else as text.
    PgResult Run(const QString& sql, const PgParams& params = {}, bool binary = true);
    // As Run, with a statement prepared once for the session (by its text).
    PgResult RunPrepared(const QString& sql, const PgParams& params, bool binary = true);
    // Runs a statement as written (several commands, if it holds them); answers the last one's rows, as text.
    PgResult RunSimple(const QString& statement);
    // Runs a statement whose failure changes nothing for the caller; its diagnostics are dropped.
    void ExecuteQuietly(const QString& statement) noexcept;

    // COPY ... TO STDOUT: starts it; NextCopyRow then gives each row (false at the end).
    void StartCopyOut(const QString& sql);
    bool NextCopyRow(QByteArray* row);
    // COPY ... FROM STDIN: starts it; the data goes in pieces, EndCopyIn ends it (or aborts it
    // with a message) and answers the rows copied.
    void StartCopyIn(const QString& sql);
    void PutCopyData(const char* data, qint64 size);
    qint64 EndCopyIn(const char* abortMessage = nullptr);

    [[noreturn]] void Raise(const PGresult* result, const char* fallback);
    Errors& ErrorRecords() { return *errors_; }
    // Unique within the session: names for cursors and prepared statements.
    std::string NextName(const char* prefix) { return prefix + std::to_string(++names_); }

private:
    PGconn* Open(const ConnectionTarget& target, const QString& database);
    PGconn* Ready();
    void Send(const QString& sql, const PgParams& params, bool binary, const std::string* prepared);
    void Flush();
    // The statement's answers, the last one kept; throws for the first that failed.
    PgResult Collect(const char* fallback);
    PGresult* NextResult();
    // Waits until the socket is readable (and writable when asked); throws on the time-out, on a
    // Cancel that the server does not answer, or on a broken connection.
    void Await(bool write);
    [[noreturn]] void FailSilent();
    void ApplyTimeout();
    void CloseConnection() noexcept;

    std::shared_ptr<Errors> errors_;
    PGconn* conn_ = nullptr;
    std::mutex cancelMutex_;
    std::shared_ptr<PGcancel> cancel_;
    // The cancel request on its way, shared with the thread that sends it.
    struct CancelFlight {
        std::mutex mutex;
        std::condition_variable done;
        bool busy = false;
    };
    std::shared_ptr<CancelFlight> cancelFlight_ = std::make_shared<CancelFlight>();
    int wake_[2] = {-1, -1};  // a Cancel wakes the wait through this pipe
    bool cancelling_ = false;
    long commandTimeout_ = 0;
    long appliedTimeout_ = -1;
    int loginTimeout_ = 15;
    QString database_;
    std::map<QString, std::string> prepared_;
    std::uint64_t names_ = 0;
    std::optional<ConnectionTarget> reconnect_;
    Encryption encryption_ = kDefaultEncryption;
};

}  // namespace ado::detail
