#pragma once
// The MySQL/MariaDB backend's session over MariaDB Connector/C: one connection for the statements,
// a second short one that only ever carries KILL QUERY, so that Cancel works from any thread. The
// second one lives on a thread of its own: it opens there beside the first statements, so that
// they do not wait for its login, and each KILL goes out from there, so that a Cancel (from the
// window's thread, say) never waits for a server that has stopped answering.
// Results are fetched unbuffered (one row in memory at a time), which keeps the connection busy
// until the last row is read: a result still open when the next statement starts lets go first.

#include "db/ado/Backend.h"
#include "db/ado/MySqlErrors.h"

#include <mysql.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace ado::detail {

// An unbuffered result that holds the connection.
class MySqlResult {
public:
    virtual ~MySqlResult() = default;
    // Another statement is about to run: keep the rest of the rows in memory, or drop them.
    virtual void LetGo() noexcept = 0;
    // The session closes: whatever the library holds for this goes now.
    virtual void Abandon() noexcept {}
};

// How a value is read in one statement: MariaDB's Sequence engine, a recursive CTE, or (neither
// there) one statement per piece.
enum class PieceStatement { Sequence, RecursiveCte, PerPiece };

class MySqlSession final : public Backend, public std::enable_shared_from_this<MySqlSession> {
public:
    explicit MySqlSession(std::shared_ptr<Errors> errors);
    ~MySqlSession() override;
    MySqlSession(const MySqlSession&) = delete;
    MySqlSession& operator=(const MySqlSession&) = delete;

    void Connect(const ConnectionTarget& target, const ConnectionSettings& settings, long commandTimeout);

    Dialect GetDialect() const override { return Dialect::MySql; }
    bool IsOpen() const override { return mysql_ != nullptr; }
    void Close() noexcept override;
    void Execute(const QString& statement) override;
    std::unique_ptr<Answer> Query(const QString& statement) override;
    std::unique_ptr<Table> OpenTable(const QString& name) override;
    void SetDefaultDatabase(const QString& database) override;
    QString DefaultDatabase() const override { return defaultDatabase_; }
    // Bounds the statements from the next one on, on the server. Each wait for a packet stays
    // bounded by the time-out given at connect (the socket's read and write time-outs).
    void SetCommandTimeout(long seconds) override { commandTimeout_ = seconds < 0 ? 0 : seconds; }
    void Cancel() noexcept override;
    LinkProtection Protection() const override { return protection_; }

    // The connection, after any open result has let go of it; throws when closed.
    MYSQL* Ready();
    // The connection as it is, for reading the diagnostics of what just failed on it.
    MYSQL* Handle() const { return mysql_; }
    void Hold(MySqlResult* result) { held_ = result; }
    void Release(MySqlResult* result) {
        if (held_ == result) held_ = nullptr;
    }
    // Prepared statements still open when the session closes are closed with it.
    void Register(MySqlResult* statement) { statements_.insert(statement); }
    void Unregister(MySqlResult* statement) { statements_.erase(statement); }

    // Runs a statement whose failure changes nothing for the caller; its diagnostics are dropped.
    void ExecuteQuietly(const QString& statement) noexcept;
    // The server's largest packet, and so the largest value it takes (asked once).
    qint64 MaxAllowedPacket();
    // Which piece statement this server can run. MariaDB is taken to have its Sequence engine
    // until a statement finds it missing (SequenceMissing); other servers are asked once.
    PieceStatement PieceStatementKind();
    // A Sequence statement failed: true when its error says the engine may be missing; the
    // server is then asked, and the read can start again.
    bool SequenceMissing();
    // For tests: reads as if the server lacked what the faster statements need.
    // For tests: the second connection has opened and waits for Cancels.
    bool CancelConnectionOpen() {
        const std::lock_guard lock(cancelMutex_);
        return killerOpen_;
    }
    void ForcePieceStatement(PieceStatement kind) {
        pieceStatement_ = kind;
        sequenceAssumed_ = false;
    }

    [[noreturn]] void Raise(const char* fallback);
    [[noreturn]] void Raise(MYSQL_STMT* statement, const char* fallback);
    Errors& ErrorRecords() { return *errors_; }

private:
    MYSQL* Open(const ConnectionTarget& target, const ConnectionSettings& settings, long commandTimeout, bool forCancel,
                Errors& errors);
    void Run(const QString& statement);
    // The second connection's thread: opens it, then sends a KILL for each Cancel until Close.
    void ServeCancels(ConnectionTarget target, const ConnectionSettings& settings, long commandTimeout);
    // Ends the statement now running: KILL QUERY over killer, or (without it, or when that fails)
    // by shutting the statements' socket.
    void Kill(MYSQL* killer) noexcept;

    std::shared_ptr<Errors> errors_;
    MYSQL* mysql_ = nullptr;  // changes under cancelMutex_, with the killer's thread not running
    unsigned long threadId_ = 0;
    std::mutex cancelMutex_;  // Cancel comes from another thread
    std::condition_variable cancelAsked_;
    std::thread killerThread_;
    bool closing_ = false;
    bool killerOpen_ = false;
    // Counts the statements started: a Cancel ends the statement it found running, and never one
    // started after it (the KILL may go out late, once the second connection has opened).
    std::atomic<std::uint64_t> started_{0};
    std::optional<std::uint64_t> killAsked_;  // the statement a Cancel found running
    MySqlResult* held_ = nullptr;
    std::set<MySqlResult*> statements_;
    long commandTimeout_ = 0;
    long appliedTimeout_ = -1;  // the server's statement limit as last set; -1: its own
    QString defaultDatabase_;
    LinkProtection protection_ = LinkProtection::Plain;
    std::optional<qint64> maxAllowedPacket_;
    std::optional<PieceStatement> pieceStatement_;
    bool sequenceAssumed_ = false;
    bool askServer_ = false;
};

}  // namespace ado::detail

namespace ado::detail {
// For tests: makes the session read values with the given statement kind, as on a server that
// lacks what the faster ones need. False when the backend is not this one.
bool ForceMySqlPieceStatement(Backend& backend, PieceStatement kind);
// For tests: the second connection, which carries the KILLs, has opened.
bool MySqlCancelConnectionOpen(Backend& backend);
}  // namespace ado::detail
