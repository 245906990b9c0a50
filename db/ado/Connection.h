#pragma once
// A connection to a database server (or SQLite file), with ADO's operations. Every failure throws
// ComError; a failure that came from the driver also leaves the driver's diagnostics in GetErrors(),
// oldest first. Passwords are used for connecting only: they never appear in an error.

#include "db/ado/ConnectionText.h"
#include "db/ado/Constants.h"
#include "db/ado/Errors.h"
#include "platform/TempFolderRef.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ado {

namespace detail {
class Backend;
}
class Recordset;

class Connection {
public:
    // spillFolder: the owner's temp folder, where values too large for memory are kept while they
    // pass (a statement's rows, a value being stored). No folder: such a value fails with a COM error.
    explicit Connection(TempFolderRef spillFolder);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    long State() const;
    // Closes the connection and, first, the recordsets opened on it. The object can be opened again.
    void Close();

    void SetConnectionString(const QString& text) {
        connectionString_ = text;
        targetDialect_.reset();
    }
    QString ConnectionString() const { return connectionString_; }

    // The folder handed to the constructor; a new one is refused while the connection is open.
    const TempFolderRef& SpillFolder() const { return spillFolder_; }
    void SetSpillFolder(const TempFolderRef& folder);

    // Connects with connectionText, or the ConnectionString property when it is empty. userId and
    // password, when given, take the place of those in the text. Errors are cleared first.
    void Open(const QString& connectionText = QString(), const QString& userId = QString(), const QString& password = QString(),
              long options = adConnectUnspecified);
    // Connects with the typed values as they are; the ConnectionString property is only kept for
    // showing. A value holding a NUL or an unpaired surrogate is refused (E_INVALIDARG). Whatever the
    // outcome, neither the property nor the layer keeps the password afterwards.
    void Open(ConnectionTarget target);

    // Later statements and tables address this database (SQL Server, MySQL: the current catalog;
    // SQLite: "main" or an attached database).
    void SetDefaultDatabase(const QString& database);
    QString DefaultDatabase() const;

    // Runs a statement; rows it returns are dropped unread.
    void Execute(const QString& statement, long options = adCmdText);

    const Errors& GetErrors() const { return *errors_; }

    // Seconds a statement may run; 0 for no limit. ADO's default of 30 applies until set.
    void SetCommandTimeout(long seconds);
    long CommandTimeout() const { return commandTimeout_; }

    // How the open connection's link is protected (Plain when closed, and for SQLite's files).
    LinkProtection Protection() const;

    // The dialect of the open connection; before the first Open, the one its connection string names
    // (SqlServer when it names none).
    Dialect GetDialect() const;

    // Safe from any thread: the statement running on this connection ends with an error as soon as
    // it can (a closed connection has none), and a connect under way ends at once.
    void Cancel() noexcept;
    // Forgets the Cancels that came so far: one that comes after it rolls a store back, also once
    // its statement has ended, until it is committed.
    void ClearCancel() noexcept;
    // Whether a Cancel came since then.
    bool CancelMarked() const noexcept;

    // The layer's own access for recordsets; throws when the connection is not open.
    std::shared_ptr<detail::Backend> Backend() const;

private:
    friend class Recordset;
    void Attach(Recordset* recordset) { recordsets_.push_back(recordset); }
    void Detach(Recordset* recordset) noexcept { std::erase(recordsets_, recordset); }
    void OpenTarget(ConnectionTarget& target);
    std::shared_ptr<detail::Backend> Current() const noexcept;
    void Replace(std::shared_ptr<detail::Backend> backend) noexcept;

    QString connectionString_;
    TempFolderRef spillFolder_;
    // The kind of the last target opened, for GetDialect after a failed Open.
    std::optional<Dialect> targetDialect_;
    std::shared_ptr<Errors> errors_;
    // Cancel reads the backend from other threads; it changes, on the owner's thread, only under
    // the lock. The owner's own reads need none.
    mutable std::mutex backendMutex_;
    std::shared_ptr<detail::Backend> backend_;
    // The connect under way, which a Cancel ends (see ConnectAttempt in Connection.cpp).
    std::function<void()> cancelConnect_;
    long commandTimeout_ = 30;
    std::vector<Recordset*> recordsets_;  // open on this connection
};

}  // namespace ado
