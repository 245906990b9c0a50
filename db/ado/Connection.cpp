#include "db/ado/Connection.h"

#include "db/ado/Backend.h"
#include "db/ado/Failures.h"
#include "db/ado/Recordset.h"

#include <QScopeGuard>

namespace ado {

Connection::Connection(TempFolderRef spillFolder) : spillFolder_(std::move(spillFolder)), errors_(std::make_shared<Errors>()) {}

Connection::~Connection() {
    if (backend_) backend_->Close();
}

void Connection::SetSpillFolder(const TempFolderRef& folder) {
    if (State() == adStateOpen) FailOpen();
    spillFolder_ = folder;
}

long Connection::State() const { return backend_ && backend_->IsOpen() ? adStateOpen : adStateClosed; }

void Connection::Close() {
    if (State() != adStateOpen) FailClosed();
    // As ADO does, the recordsets go first: none stays open on a closed connection. Each holds the
    // connection, so it is held here until the last one has let it go.
    std::vector<std::shared_ptr<Connection>> holders;
    for (Recordset* recordset : std::vector<Recordset*>(recordsets_)) {
        holders.push_back(recordset->ActiveConnection());
        recordset->Close();
    }
    backend_->Close();
    backend_.reset();
}

void Connection::Open(const QString& connectionText, const QString& userId, const QString& password, long) {
    if (State() == adStateOpen) FailOpen();
    backend_.reset();
    errors_->Clear();
    targetDialect_.reset();
    const QString text = connectionText.isEmpty() ? connectionString_ : connectionText;
    std::optional<ConnectionTarget> target = ParseConnectionText(text, userId, password);
    if (!target) Fail(code::ProviderNotFound, "Provider cannot be found. It may not be properly installed.");
    OpenTarget(*target);
}

void Connection::Open(ConnectionTarget target) {
    if (State() == adStateOpen) FailOpen();
    backend_.reset();
    errors_->Clear();
    targetDialect_ = target.dialect;
    OpenTarget(target);
}

void Connection::OpenTarget(ConnectionTarget& target) {
    // The password serves this one connect: the kept text and the values lose it on every outcome.
    const auto forget = qScopeGuard([this, &target] {
        QString kept = TextWithoutPassword(connectionString_, target);
        if (kept != connectionString_) {
            ForgetSecret(connectionString_);
            connectionString_ = kept;
        }
        ForgetSecret(target.password);
    });
    RequirePlainValues(target);
    const ConnectionSettings settings = target.dialect == Dialect::Sqlite ? ConnectionSettings{} : LoadConnectionSettings();
    if (target.dialect == Dialect::Sqlite)
        backend_ = detail::OpenSqliteBackend(target, errors_);
    else if (target.dialect == Dialect::MySql && !settings.mySqlOverOdbc)
        backend_ = detail::OpenMySqlBackend(target, settings, errors_, commandTimeout_);
    else if (target.dialect == Dialect::PostgreSql)
        backend_ = detail::OpenPgBackend(target, settings, errors_, commandTimeout_);
    else
        backend_ = detail::OpenOdbcBackend(target, settings, errors_, commandTimeout_);
    backend_->SetCommandTimeout(commandTimeout_);
    backend_->SetSpillFolder(spillFolder_);
}

void Connection::SetDefaultDatabase(const QString& database) {
    if (State() != adStateOpen)
        Fail(hr::Fail, "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
    backend_->SetDefaultDatabase(database);
}

QString Connection::DefaultDatabase() const { return State() == adStateOpen ? backend_->DefaultDatabase() : QString(); }

void Connection::Execute(const QString& statement, long) {
    if (State() != adStateOpen)
        Fail(hr::Fail, "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
    backend_->Execute(statement);
}

void Connection::SetCommandTimeout(long seconds) {
    if (seconds < 0) FailArgument();
    commandTimeout_ = seconds;
    if (backend_) backend_->SetCommandTimeout(seconds);
}

Dialect Connection::GetDialect() const {
    if (backend_) return backend_->GetDialect();
    if (targetDialect_) return *targetDialect_;
    const std::optional<ConnectionTarget> target = ParseConnectionText(connectionString_, QString(), QString());
    return target ? target->dialect : Dialect::SqlServer;
}

std::shared_ptr<detail::Backend> Connection::Backend() const {
    if (State() != adStateOpen)
        Fail(hr::Fail, "The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
    return backend_;
}

void Connection::Cancel() noexcept {
    if (const std::shared_ptr<detail::Backend> backend = backend_) {
        backend->MarkCancel();
        backend->Cancel();
    }
}

bool Connection::CancelMarked() const noexcept {
    const std::shared_ptr<detail::Backend> backend = backend_;
    return backend && backend->CancelMarked();
}

void Connection::ClearCancel() noexcept {
    if (const std::shared_ptr<detail::Backend> backend = backend_) backend->ClearCancelMark();
}

}  // namespace ado
