// The ODBC backend: SQL Server through FreeTDS (or Microsoft's driver), MySQL and MariaDB through
// MariaDB Connector/ODBC. Values travel in pieces: SQLGetData loops when reading (on MariaDB,
// SUBSTRING reads, because its driver holds a whole fetched row), data-at-execution parameters
// with SQLPutData when writing.

#include "db/ado/Backend.h"
#include "db/ado/ErrorMapping.h"
#include "db/ado/Failures.h"
#include "db/ado/Identifier.h"
#include "db/ado/MySqlKeyChoice.h"
#include "db/ado/OdbcCall.h"
#include "db/ado/OdbcFaults.h"
#include "db/ado/PostgreSqlText.h"
#include "db/ado/SurrogateCarry.h"
#include "platform/OdbcEnvironment.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace ado::detail {
namespace {

// A call on this statement's own handle, through the session's calls.
#define TIRVASSO_STATEMENT_CALL(detail, function, ...) \
    TIRVASSO_ODBC(session_->Calls(), detail, SQL_HANDLE_STMT, Handle(), function, Handle() __VA_OPT__(, ) __VA_ARGS__)

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the layer hands UTF-16 to the W functions");

constexpr qint64 kGetDataBlock = 256 * 1024;
// MariaDB's driver keeps a whole fetched row; reading a value as SUBSTRING pieces keeps that small.
// Each piece makes the server read the value again, so pieces double up to a cap: a large value
// takes a dozen reads instead of hundreds, at the price of a few tens of MiB in the driver.
constexpr qint64 kSubstringBytes = 4 * 1024 * 1024;
constexpr qint64 kSubstringChars = 1024 * 1024;
constexpr int kSubstringGrowth = 8;  // the largest piece is this many times the first

SQLWCHAR* W(const QString& text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.utf16())));
}

QString FromW(const SQLWCHAR* text, qsizetype units) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), units);
}

QString QuoteTable(Dialect dialect, const QString& name) { return DelimitedTableName(dialect, name); }

ColumnInfo Classify(const QString& name, SQLSMALLINT type, SQLULEN size, SQLSMALLINT nullable) {
    ColumnInfo info;
    info.name = name;
    info.nullable = nullable != SQL_NO_NULLS;
    switch (type) {
    case SQL_BINARY:
        info.valueClass = ValueClass::Binary;
        info.adoType = adBinary;
        break;
    case SQL_VARBINARY:
        info.valueClass = ValueClass::Binary;
        info.adoType = adVarBinary;
        break;
    case SQL_LONGVARBINARY:
        info.valueClass = ValueClass::Binary;
        info.adoType = adLongVarBinary;
        break;
    case SQL_CHAR:
    case SQL_VARCHAR:
        info.valueClass = ValueClass::Text;
        info.adoType = adVarChar;
        break;
    case SQL_LONGVARCHAR:
        info.valueClass = ValueClass::Text;
        info.adoType = adLongVarChar;
        break;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        info.valueClass = ValueClass::Text;
        info.adoType = adVarWChar;
        break;
    case SQL_WLONGVARCHAR:
        info.valueClass = ValueClass::Text;
        info.adoType = adLongVarWChar;
        break;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
        info.valueClass = ValueClass::Integer;
        info.adoType = adSmallInt;
        break;
    case SQL_INTEGER:
        info.valueClass = ValueClass::Integer;
        info.adoType = adInteger;
        break;
    case SQL_BIGINT:
        info.valueClass = ValueClass::Integer;
        info.adoType = adBigInt;
        break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        info.valueClass = ValueClass::Real;
        info.adoType = adDouble;
        break;
    default:
        info.valueClass = ValueClass::Other;
        info.adoType = adVarWChar;
        break;
    }
    // Some drivers describe (max) columns as plain variable-length ones with a size of 0.
    if (size == 0 && info.adoType == adVarBinary) info.adoType = adLongVarBinary;
    return info;
}

class OdbcSession;

// Parameter storage that stays put while a statement runs.
struct Parameter {
    QByteArray bytes;
    qint64 integer = 0;
    double real = 0;
    SQLLEN indicator = 0;
};

class Statement {
public:
    explicit Statement(std::shared_ptr<OdbcSession> session);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT Handle();
    SQLHSTMT HandleOrNull() const noexcept { return handle_; }
    void Kill() noexcept;
    [[noreturn]] void Raise();
    void Check(SQLRETURN rc) {
        if (!SQL_SUCCEEDED(rc)) Raise();
    }

    // SQL_NEED_DATA is handed back for the caller; SQL_NO_DATA (no rows touched) counts as success.
    SQLRETURN ExecDirect(const QString& sql);
    void Prepare(const QString& sql);
    SQLRETURN Execute();
    bool Fetch();
    void CloseCursor();
    void SetAttribute(SQLINTEGER attribute, SQLULEN value);
    // Data-at-execution: the codes are handed back, SQL_NEED_DATA and SQL_NO_DATA mean something there.
    SQLRETURN ParamData(SQLPOINTER* token);
    SQLRETURN PutData(const char* data, SQLLEN size);
    // True when the driver took the cancel.
    bool Cancel() noexcept;
    // Between SQL_NEED_DATA and the value's last SQLParamData: the statement has not reached the
    // server, and a Cancel from another thread would only race with the pieces being handed over
    // (FreeTDS refuses to cancel it and notes the refusal on the statement meanwhile).
    void SetAwaitingData(bool awaiting) noexcept { awaitingData_.store(awaiting); }
    bool AwaitingData() const noexcept { return awaitingData_.load(); }
    qint64 RowCount();
    SQLSMALLINT ResultColumns();
    std::vector<ColumnInfo> DescribeColumns();

    Parameter* Bind(int index, const QVariant& value, ValueClass valueClass);
    Parameter* BindText(int index, const QString& text);
    Parameter* BindInt64(int index, qint64 value);
    void BindNull(int index);
    void BindStreamed(int index, ValueClass valueClass, qint64 size);

    bool GetData(int column, ValueClass valueClass, ValueSink& sink);
    QVariant GetSmall(int column, ValueClass valueClass);

    OdbcSession& Session() { return *session_; }

private:
    void Release() noexcept;
    // MariaDB Connector/ODBC 3.1 takes a UTF-16 unit whose low byte is D8..DB for the first half of
    // a surrogate pair, and so garbles text passed as SQL_C_WCHAR both ways. As SQL_C_CHAR it hands
    // the connection's utf8mb4 through untouched, so MySQL text travels as UTF-8.
    Parameter* BindUtf8Text(int index, const QString& text);
    bool GetUtf8Text(SQLUSMALLINT col, ValueSink& sink);

    std::shared_ptr<OdbcSession> session_;
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
    std::vector<std::unique_ptr<Parameter>> parameters_;
    std::atomic<bool> awaitingData_{false};
};

class OdbcSession final : public Backend, public std::enable_shared_from_this<OdbcSession> {
public:
    OdbcSession(Dialect dialect, QString source, std::shared_ptr<Errors> errors, long commandTimeout,
                std::shared_ptr<OdbcCalls> calls)
        : dialect_(dialect),
          source_(std::move(source)),
          errors_(std::move(errors)),
          commandTimeout_(commandTimeout),
          calls_(std::move(calls)),
          readsInPieces_(dialect == Dialect::MySql || dialect == Dialect::PostgreSql) {}
    ~OdbcSession() override { Close(); }

    // The drivers do not tell whether a link they were free to leave plain was encrypted: only
    // what the mode made them insist on is reported.
    void SetProtection(Encryption mode) {
        protection_ = VerifiesCertificate(mode)  ? LinkProtection::Verified
                      : RequiresEncryption(mode) ? LinkProtection::Encrypted
                                                 : LinkProtection::Plain;
    }
    LinkProtection Protection() const override { return protection_; }

    void Connect(const QString& connectionString, bool freeTdsBraces, int loginTimeoutSeconds) {
        QString unloaded;
        SQLHENV environment = static_cast<SQLHENV>(platform_runtime::OdbcEnvironment(&unloaded));
        if (!environment)
            Fail(hr::Fail, unloaded.isEmpty() ? "The ODBC environment could not be allocated." : unloaded.toStdString());
        SQLHDBC dbc = SQL_NULL_HDBC;
        if (!SQL_SUCCEEDED(
                TIRVASSO_ODBC(*calls_, {}, SQL_HANDLE_ENV, environment, SQLAllocHandle, SQL_HANDLE_DBC, environment, &dbc))) {
            errors_->Clear();
            RaiseFrom(SQL_HANDLE_ENV, environment, "The connection could not be allocated.");
        }
        const auto freeUnlessConnected = qScopeGuard([this, &dbc] {
            if (dbc_ != dbc) TIRVASSO_ODBC(*calls_, {}, SQL_HANDLE_DBC, dbc, SQLFreeHandle, SQL_HANDLE_DBC, dbc);
        });
        // Without its login time-out a connect to a server that never answers would wait for ever:
        // a driver that refuses the attribute ends the connect here. A changed value
        // (SQL_SUCCESS_WITH_INFO, 01S02) is the driver's own bound and is taken.
        if (loginTimeoutSeconds > 0 &&
            !SQL_SUCCEEDED(TIRVASSO_ODBC(*calls_, {}, SQL_HANDLE_DBC, dbc, SQLSetConnectAttrW, dbc, SQL_ATTR_LOGIN_TIMEOUT,
                                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0)))
            RaiseFrom(SQL_HANDLE_DBC, dbc, "The login time-out could not be set.");
        SQLWCHAR out[1024];
        SQLSMALLINT outLength = 0;
        // SQL_NTS is safe: no value may hold a NUL (the layer refuses them before this).
        const QString masked = MaskedConnectionString(connectionString, freeTdsBraces);
        const SQLRETURN rc =
            TIRVASSO_ODBC(*calls_, masked, SQL_HANDLE_DBC, dbc, SQLDriverConnectW, dbc, nullptr, W(connectionString), SQL_NTS,
                          out, static_cast<SQLSMALLINT>(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT);
        // The completed string the driver hands back may hold the password too.
        std::fill(std::begin(out), std::end(out), SQLWCHAR(0));
        if (!SQL_SUCCEEDED(rc)) RaiseFrom(SQL_HANDLE_DBC, dbc, "The connection could not be opened.");
        dbc_ = dbc;
    }

    Dialect GetDialect() const override { return dialect_; }
    bool IsOpen() const override { return dbc_ != SQL_NULL_HDBC; }

    void Close() noexcept override {
        if (dbc_ == SQL_NULL_HDBC) return;
        // Statements go first: SQLDisconnect would free them behind their owners' backs.
        {
            const std::lock_guard lock(statementsMutex_);
            for (Statement* statement : statements_) statement->Kill();
            statements_.clear();
        }
        TIRVASSO_ODBC(*calls_, {}, SQL_HANDLE_DBC, dbc_, SQLDisconnect, dbc_);
        TIRVASSO_ODBC(*calls_, {}, SQL_HANDLE_DBC, dbc_, SQLFreeHandle, SQL_HANDLE_DBC, dbc_);
        dbc_ = SQL_NULL_HDBC;
        if (reconnect_) ForgetSecret(reconnect_->password);
        reconnect_.reset();
    }

    void Execute(const QString& statement) override {
        Statement s(shared_from_this());
        s.ExecDirect(statement);
    }

    // Runs a statement whose failure changes nothing for the caller (ending a read transaction):
    // its diagnostics are dropped, so that they never hide the failure being reported.
    void ExecuteQuietly(const QString& statement) noexcept {
        if (dbc_ == SQL_NULL_HDBC) return;
        SQLHSTMT handle = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(TIRVASSO_ODBC(*calls_, {}, SQL_HANDLE_DBC, dbc_, SQLAllocHandle, SQL_HANDLE_STMT, dbc_, &handle)))
            return;
        TIRVASSO_ODBC(*calls_, statement, SQL_HANDLE_STMT, handle, SQLExecDirectW, handle, W(statement), SQL_NTS);
        TIRVASSO_ODBC(*calls_, {}, SQL_HANDLE_STMT, handle, SQLFreeHandle, SQL_HANDLE_STMT, handle);
    }

    std::unique_ptr<Answer> Query(const QString& statement) override;
    std::unique_ptr<Table> OpenTable(const QString& name) override;

    void SetDefaultDatabase(const QString& database) override {
        RequireOpen();
        if (dialect_ == Dialect::PostgreSql) {
            SwitchDatabase(database);
            return;
        }
        const SQLRETURN rc =
            TIRVASSO_ODBC(*calls_, database, SQL_HANDLE_DBC, dbc_, SQLSetConnectAttrW, dbc_, SQL_ATTR_CURRENT_CATALOG,
                          W(database), static_cast<SQLINTEGER>(database.size() * sizeof(SQLWCHAR)));
        if (!SQL_SUCCEEDED(rc)) RaiseFrom(SQL_HANDLE_DBC, dbc_, "The database could not be selected.");
        defaultDatabase_ = database;
    }
    QString DefaultDatabase() const override { return defaultDatabase_; }

    // A PostgreSQL connection serves the one database it was opened on: another database takes a
    // new connection, made with the values of the first (kept for this only, and forgotten on Close).
    void KeepForReconnect(const ConnectionTarget& target, const ConnectionSettings& settings, long commandTimeout) {
        reconnect_ = target;
        reconnectSettings_ = settings;
        reconnectTimeout_ = commandTimeout;
        defaultDatabase_ = target.database.isEmpty() ? QStringLiteral("postgres") : target.database;
    }
    void SetCommandTimeout(long seconds) override { commandTimeout_ = std::max(0L, seconds); }
    long CommandTimeout() const { return commandTimeout_; }
    // True when large values are read as SUBSTRING pieces: MariaDB Connector/ODBC keeps a whole
    // fetched row in memory, FreeTDS streams SQLGetData.
    bool ReadsValuesInPieces() const { return readsInPieces_; }

    void RequireOpen() const {
        if (dbc_ == SQL_NULL_HDBC) FailClosed();
    }
    SQLHDBC Dbc() const { return dbc_; }
    OdbcCalls& Calls() { return *calls_; }
    void Register(Statement* statement) {
        const std::lock_guard lock(statementsMutex_);
        statements_.insert(statement);
    }
    void Unregister(Statement* statement) {
        const std::lock_guard lock(statementsMutex_);
        statements_.erase(statement);
    }
    // From another thread: every statement under way stops with an error.
    void Cancel() noexcept override {
        const std::lock_guard lock(statementsMutex_);
        for (Statement* statement : statements_)
            if (const SQLHSTMT handle = statement->HandleOrNull(); handle != SQL_NULL_HSTMT && !statement->AwaitingData())
                platform_runtime::Odbc().SQLCancel(handle);
    }

    // Puts the handle's diagnostics into Errors and throws the COM error that stands for them.
    [[noreturn]] void RaiseFrom(SQLSMALLINT handleType, SQLHANDLE handle, const char* fallback) {
        const std::vector<OdbcDiagnostic> records = ReadDiagnostics(handleType, handle);
        errors_->Clear();
        HRESULT code = hr::Fail;
        const OdbcDiagnostic* chosen = nullptr;
        for (const OdbcDiagnostic& d : records) {
            const HRESULT mapped = MapOdbcDiagnostic(dialect_, d.state, d.native, d.message);
            if (mapped != hr::Fail) {
                code = mapped;
                chosen = &d;
                break;
            }
        }
        if (!chosen)
            for (const OdbcDiagnostic& d : records)
                if (d.native != 0) {
                    chosen = &d;
                    break;
                }
        if (!chosen && !records.empty()) chosen = &records.front();
        for (const OdbcDiagnostic& d : records) {
            Error item;
            const HRESULT mapped = MapOdbcDiagnostic(dialect_, d.state, d.native, d.message);
            // A driver's general record ("unable to connect") belongs to the failure it goes with.
            item.Number = mapped == hr::Fail ? code : mapped;
            item.Description = d.message.toStdString();
            item.Source = source_.toStdString();
            item.SQLState = d.state.toStdString();
            item.NativeError = static_cast<std::int32_t>(d.native);
            errors_->Append(std::move(item));
        }
        throw ComError(code, source_.toStdString(), chosen ? chosen->message.toStdString() : std::string(fallback));
    }

private:
    void SwitchDatabase(const QString& database) {
        if (database == defaultDatabase_) return;
        if (!reconnect_) Fail(hr::Fail, "The database could not be selected.");
        ConnectionTarget target = *reconnect_;
        target.database = database;
        QString connectionString = DriverConnectionString(target, reconnectSettings_, reconnectTimeout_);
        const auto forget = qScopeGuard([&connectionString, &target] {
            ForgetSecret(connectionString);
            ForgetSecret(target.password);
        });
        const SQLHDBC previous = dbc_;
        Connect(connectionString, false, reconnectSettings_.loginTimeoutSeconds);
        // The statements of the old connection go with it.
        {
            const std::lock_guard lock(statementsMutex_);
            for (Statement* statement : statements_) statement->Kill();
            statements_.clear();
        }
        TIRVASSO_ODBC(*calls_, {}, SQL_HANDLE_DBC, previous, SQLDisconnect, previous);
        TIRVASSO_ODBC(*calls_, {}, SQL_HANDLE_DBC, previous, SQLFreeHandle, SQL_HANDLE_DBC, previous);
        defaultDatabase_ = database;
    }

    Dialect dialect_;
    QString source_;
    std::shared_ptr<Errors> errors_;
    long commandTimeout_;
    std::shared_ptr<OdbcCalls> calls_;
    LinkProtection protection_ = LinkProtection::Plain;
    bool readsInPieces_;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    std::set<Statement*> statements_;
    std::mutex statementsMutex_;  // Cancel comes from another thread
    QString defaultDatabase_;
    std::optional<ConnectionTarget> reconnect_;
    ConnectionSettings reconnectSettings_;
    long reconnectTimeout_ = 0;
};

Statement::Statement(std::shared_ptr<OdbcSession> session) : session_(std::move(session)) {
    session_->RequireOpen();
    SQLHDBC dbc = session_->Dbc();
    if (!SQL_SUCCEEDED(TIRVASSO_ODBC(session_->Calls(), {}, SQL_HANDLE_DBC, dbc, SQLAllocHandle, SQL_HANDLE_STMT, dbc, &handle_)))
        session_->RaiseFrom(SQL_HANDLE_DBC, dbc, "The statement could not be allocated.");
    session_->Register(this);
    // A statement without its time-out could wait on a silent server for ever; a refusal ends it
    // here (a value the driver changed, SQL_SUCCESS_WITH_INFO, is its own bound and is taken).
    if (session_->CommandTimeout() > 0 &&
        !SQL_SUCCEEDED(TIRVASSO_STATEMENT_CALL({}, SQLSetStmtAttrW, SQL_ATTR_QUERY_TIMEOUT,
                                               reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(session_->CommandTimeout())),
                                               0))) {
        const auto release = qScopeGuard([this] { Release(); });
        session_->RaiseFrom(SQL_HANDLE_STMT, handle_, "The query time-out could not be set.");
    }
}

Statement::~Statement() { Release(); }

void Statement::Release() noexcept {
    if (handle_ == SQL_NULL_HSTMT) return;
    // Unregistered first, so that a Cancel from another thread never meets a freed handle.
    session_->Unregister(this);
    TIRVASSO_ODBC(session_->Calls(), {}, SQL_HANDLE_STMT, handle_, SQLFreeHandle, SQL_HANDLE_STMT, handle_);
    handle_ = SQL_NULL_HSTMT;
}

SQLHSTMT Statement::Handle() {
    if (handle_ == SQL_NULL_HSTMT) FailClosed();
    return handle_;
}

void Statement::Kill() noexcept {
    if (handle_ == SQL_NULL_HSTMT) return;
    TIRVASSO_ODBC(session_->Calls(), {}, SQL_HANDLE_STMT, handle_, SQLFreeHandle, SQL_HANDLE_STMT, handle_);
    handle_ = SQL_NULL_HSTMT;
}

void Statement::Raise() { session_->RaiseFrom(SQL_HANDLE_STMT, Handle(), "The statement failed."); }

SQLRETURN Statement::ExecDirect(const QString& sql) {
    const SQLRETURN rc = TIRVASSO_STATEMENT_CALL(sql, SQLExecDirectW, W(sql), SQL_NTS);
    if (rc == SQL_NEED_DATA || rc == SQL_NO_DATA) return rc;
    Check(rc);
    return rc;
}

void Statement::Prepare(const QString& sql) { Check(TIRVASSO_STATEMENT_CALL(sql, SQLPrepareW, W(sql), SQL_NTS)); }

SQLRETURN Statement::Execute() {
    const SQLRETURN rc = TIRVASSO_STATEMENT_CALL({}, SQLExecute);
    if (rc == SQL_NEED_DATA || rc == SQL_NO_DATA) return rc;
    Check(rc);
    return rc;
}

bool Statement::Fetch() {
    const SQLRETURN rc = TIRVASSO_STATEMENT_CALL({}, SQLFetch);
    if (rc == SQL_NO_DATA) return false;
    Check(rc);
    return true;
}

// A cursor left open would make the next execution of the statement fail, so a failed close is
// reported here, with its own diagnostic.
void Statement::CloseCursor() { Check(TIRVASSO_STATEMENT_CALL({}, SQLFreeStmt, SQL_CLOSE)); }

SQLRETURN Statement::ParamData(SQLPOINTER* token) { return TIRVASSO_STATEMENT_CALL({}, SQLParamData, token); }

SQLRETURN Statement::PutData(const char* data, SQLLEN size) {
    return TIRVASSO_STATEMENT_CALL({}, SQLPutData, const_cast<char*>(data), size);
}

bool Statement::Cancel() noexcept {
    if (handle_ == SQL_NULL_HSTMT) return true;
    return SQL_SUCCEEDED(TIRVASSO_ODBC(session_->Calls(), {}, SQL_HANDLE_STMT, handle_, SQLCancel, handle_));
}

void Statement::SetAttribute(SQLINTEGER attribute, SQLULEN value) {
    Check(TIRVASSO_STATEMENT_CALL({}, SQLSetStmtAttrW, attribute, reinterpret_cast<SQLPOINTER>(value), 0));
}

qint64 Statement::RowCount() {
    SQLLEN rows = 0;
    Check(TIRVASSO_STATEMENT_CALL({}, SQLRowCount, &rows));
    return rows;
}

SQLSMALLINT Statement::ResultColumns() {
    SQLSMALLINT count = 0;
    Check(TIRVASSO_STATEMENT_CALL({}, SQLNumResultCols, &count));
    return count;
}

std::vector<ColumnInfo> Statement::DescribeColumns() {
    const SQLSMALLINT count = ResultColumns();
    std::vector<ColumnInfo> columns;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        std::vector<SQLWCHAR> name(256);
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
        SQLULEN size = 0;
        // A name longer than the buffer is asked for again at its real length.
        for (;;) {
            Check(TIRVASSO_STATEMENT_CALL({}, SQLDescribeColW, i, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                                          &type, &size, &digits, &nullable));
            if (nameLength < static_cast<SQLSMALLINT>(name.size()) || name.size() >= 0x7FFF) break;
            name.resize(std::min<std::size_t>(static_cast<std::size_t>(nameLength) + 1, 0x7FFF));
        }
        qsizetype length = std::min<qsizetype>(nameLength, static_cast<qsizetype>(name.size()) - 1);
        // MariaDB's driver counts a name short by the units it takes for surrogate halves (the fault
        // noted at BindUtf8Text), yet writes the name whole and ends it with a zero; MySQL names
        // are at most 64 characters, so the first buffer holds them.
        if (session_->GetDialect() == Dialect::MySql)
            length = std::find(name.begin(), name.end() - 1, SQLWCHAR(0)) - name.begin();
        ColumnInfo info = Classify(FromW(name.data(), length), type, size, nullable);
        // Only the key of an inserted record depends on this, and a driver without the attribute
        // simply never reports a generated column: its failure is traced, not raised.
        SQLLEN autoUnique = SQL_FALSE;
        if (SQL_SUCCEEDED(
                TIRVASSO_STATEMENT_CALL({}, SQLColAttributeW, i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique)))
            info.autoIncrement = autoUnique == SQL_TRUE;
        columns.push_back(std::move(info));
    }
    return columns;
}

Parameter* Statement::BindText(int index, const QString& text) {
    if (session_->GetDialect() == Dialect::MySql) return BindUtf8Text(index, text);
    auto p = std::make_unique<Parameter>();
    p->bytes = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    p->bytes.append('\0').append('\0');
    p->indicator = static_cast<SQLLEN>(text.size() * 2);
    const SQLULEN columnSize = std::max<SQLULEN>(1, static_cast<SQLULEN>(text.size()));
    const SQLSMALLINT type = text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
    Check(TIRVASSO_STATEMENT_CALL({}, SQLBindParameter, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, SQL_C_WCHAR, type,
                                  columnSize, 0, p->bytes.data(), p->bytes.size(), &p->indicator));
    parameters_.push_back(std::move(p));
    return parameters_.back().get();
}

Parameter* Statement::BindUtf8Text(int index, const QString& text) {
    auto p = std::make_unique<Parameter>();
    p->bytes = text.toUtf8();
    p->indicator = static_cast<SQLLEN>(p->bytes.size());
    const SQLULEN columnSize = std::max<SQLULEN>(1, static_cast<SQLULEN>(p->bytes.size()));
    const SQLSMALLINT type = p->bytes.size() > 8000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
    Check(TIRVASSO_STATEMENT_CALL({}, SQLBindParameter, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, SQL_C_CHAR, type,
                                  columnSize, 0, p->bytes.data(), p->bytes.size(), &p->indicator));
    parameters_.push_back(std::move(p));
    return parameters_.back().get();
}

Parameter* Statement::BindInt64(int index, qint64 value) {
    auto p = std::make_unique<Parameter>();
    p->integer = value;
    Check(TIRVASSO_STATEMENT_CALL({}, SQLBindParameter, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, SQL_C_SBIGINT,
                                  SQL_BIGINT, 0, 0, &p->integer, 0, nullptr));
    parameters_.push_back(std::move(p));
    return parameters_.back().get();
}

void Statement::BindNull(int index) {
    auto p = std::make_unique<Parameter>();
    p->indicator = SQL_NULL_DATA;
    Check(TIRVASSO_STATEMENT_CALL({}, SQLBindParameter, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, SQL_C_CHAR,
                                  SQL_VARCHAR, 1, 0, nullptr, 0, &p->indicator));
    parameters_.push_back(std::move(p));
}

Parameter* Statement::Bind(int index, const QVariant& value, ValueClass valueClass) {
    if (value.isNull()) {
        BindNull(index);
        return nullptr;
    }
    switch (valueClass) {
    case ValueClass::Integer: {
        bool ok = false;
        const qint64 integer = value.toLongLong(&ok);
        if (ok) return BindInt64(index, integer);
        return BindText(index, value.toString());
    }
    case ValueClass::Real: {
        auto p = std::make_unique<Parameter>();
        p->real = value.toDouble();
        Check(TIRVASSO_STATEMENT_CALL({}, SQLBindParameter, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, SQL_C_DOUBLE,
                                      SQL_DOUBLE, 0, 0, &p->real, 0, nullptr));
        parameters_.push_back(std::move(p));
        return parameters_.back().get();
    }
    case ValueClass::Binary: {
        auto p = std::make_unique<Parameter>();
        p->bytes = value.toByteArray();
        p->indicator = static_cast<SQLLEN>(p->bytes.size());
        const SQLSMALLINT type = p->bytes.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
        Check(TIRVASSO_STATEMENT_CALL({}, SQLBindParameter, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, SQL_C_BINARY, type,
                                      std::max<SQLULEN>(1, static_cast<SQLULEN>(p->bytes.size())), 0, p->bytes.data(),
                                      p->bytes.size(), &p->indicator));
        parameters_.push_back(std::move(p));
        return parameters_.back().get();
    }
    default: return BindText(index, value.toString());
    }
}

void Statement::BindStreamed(int index, ValueClass valueClass, qint64 size) {
    auto p = std::make_unique<Parameter>();
    p->indicator = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(std::max<qint64>(size, 0)));
    const bool text = valueClass == ValueClass::Text;
    // The column size is only a hint for the driver; without a known size the largest value counts.
    const SQLULEN columnSize = size > 0 ? static_cast<SQLULEN>(size) : SQLULEN(0x7FFFFFFF);
    Check(TIRVASSO_STATEMENT_CALL({}, SQLBindParameter, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT,
                                  text ? SQL_C_CHAR : SQL_C_BINARY, text ? SQL_LONGVARCHAR : SQL_LONGVARBINARY, columnSize, 0,
                                  reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(index)), 0, &p->indicator));
    parameters_.push_back(std::move(p));
}

bool Statement::GetData(int column, ValueClass valueClass, ValueSink& sink) {
    const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(column);
    if (valueClass == ValueClass::Binary) {
        QByteArray buffer(kGetDataBlock, Qt::Uninitialized);
        for (bool first = true;; first = false) {
            SQLLEN indicator = 0;
            const SQLRETURN rc =
                TIRVASSO_STATEMENT_CALL({}, SQLGetData, col, SQL_C_BINARY, buffer.data(), buffer.size(), &indicator);
            if (rc == SQL_NO_DATA) return true;
            Check(rc);
            if (indicator == SQL_NULL_DATA) return !first;
            const bool more = indicator == SQL_NO_TOTAL || indicator > buffer.size();
            sink.Bytes(buffer.constData(), more ? buffer.size() : indicator);
            if (!more) return true;
        }
    }
    if (session_->GetDialect() == Dialect::MySql) return GetUtf8Text(col, sink);
    // Text in UTF-16 pieces; the terminating zero takes the last unit of each buffer.
    std::vector<SQLWCHAR> buffer(static_cast<std::size_t>(kGetDataBlock / 2));
    const SQLLEN bufferBytes = static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR));
    SurrogateCarry carry;
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = TIRVASSO_STATEMENT_CALL({}, SQLGetData, col, SQL_C_WCHAR, buffer.data(), bufferBytes, &indicator);
        if (rc == SQL_NO_DATA) break;
        Check(rc);
        if (indicator == SQL_NULL_DATA) return !first;
        const bool more = indicator == SQL_NO_TOTAL || indicator >= bufferBytes;
        const qsizetype units = more ? static_cast<qsizetype>(buffer.size() - 1) : static_cast<qsizetype>(indicator / 2);
        const QString piece = carry.Take(FromW(buffer.data(), units));
        if (!piece.isEmpty()) sink.Text(piece);
        if (!more) break;
    }
    if (const QString rest = carry.Rest(); !rest.isEmpty()) sink.Text(rest);
    return true;
}

bool Statement::GetUtf8Text(SQLUSMALLINT col, ValueSink& sink) {
    // The terminating zero takes the last byte of each buffer; a character split between two
    // pieces waits in the decoder for the rest of its bytes.
    QByteArray buffer(kGetDataBlock, Qt::Uninitialized);
    QStringDecoder decoder(QStringDecoder::Utf8);
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = TIRVASSO_STATEMENT_CALL({}, SQLGetData, col, SQL_C_CHAR, buffer.data(), buffer.size(), &indicator);
        if (rc == SQL_NO_DATA) return true;
        Check(rc);
        if (indicator == SQL_NULL_DATA) return !first;
        const bool more = indicator == SQL_NO_TOTAL || indicator >= buffer.size();
        const QString piece = decoder.decode(QByteArrayView(buffer.constData(), more ? buffer.size() - 1 : indicator));
        if (!piece.isEmpty()) sink.Text(piece);
        if (!more) return true;
    }
}

class CollectingSink : public ValueSink {
public:
    QByteArray bytes;
    QString text;
    void Bytes(const char* data, qint64 size) override { bytes.append(data, size); }
    void Text(QStringView piece) override { text.append(piece); }
};

QVariant Statement::GetSmall(int column, ValueClass valueClass) {
    const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(column);
    if (valueClass == ValueClass::Integer) {
        qint64 value = 0;
        SQLLEN indicator = 0;
        Check(TIRVASSO_STATEMENT_CALL({}, SQLGetData, col, SQL_C_SBIGINT, &value, sizeof value, &indicator));
        if (indicator == SQL_NULL_DATA) return {};
        return QVariant::fromValue(value);
    }
    if (valueClass == ValueClass::Real) {
        double value = 0;
        SQLLEN indicator = 0;
        Check(TIRVASSO_STATEMENT_CALL({}, SQLGetData, col, SQL_C_DOUBLE, &value, sizeof value, &indicator));
        if (indicator == SQL_NULL_DATA) return {};
        return QVariant(value);
    }
    CollectingSink sink;
    if (!GetData(column, valueClass, sink)) return {};
    if (valueClass == ValueClass::Binary) return QVariant(sink.bytes);
    return QVariant(sink.text);
}

class OdbcAnswer final : public Answer {
public:
    explicit OdbcAnswer(std::unique_ptr<Statement> statement, bool hasRows)
        : statement_(std::move(statement)), hasRows_(hasRows) {
        if (hasRows_) columns_ = statement_->DescribeColumns();
    }
    const std::vector<ColumnInfo>& Columns() const override { return columns_; }
    bool Fetch() override { return hasRows_ && statement_->Fetch(); }
    bool ReadColumn(int column, ValueSink& sink) override {
        return statement_->GetData(column + 1, columns_.at(static_cast<std::size_t>(column)).valueClass, sink);
    }

private:
    std::unique_ptr<Statement> statement_;
    bool hasRows_;
    std::vector<ColumnInfo> columns_;
};

std::unique_ptr<Answer> OdbcSession::Query(const QString& statement) {
    auto s = std::make_unique<Statement>(shared_from_this());
    const SQLRETURN rc = s->ExecDirect(statement);
    SQLSMALLINT columns = 0;
    // A statement that should answer rows but cannot say how many columns they have fails here:
    // read as "no rows", a catalog list would come back empty instead of failing.
    if (rc != SQL_NO_DATA) columns = s->ResultColumns();
    return std::make_unique<OdbcAnswer>(std::move(s), columns > 0);
}

// Counts what passes through, so a SUBSTRING loop knows when a piece came back short.
class CountingSink : public ValueSink {
public:
    explicit CountingSink(ValueSink& target) : target_(target) {}
    qint64 bytes = 0;
    qint64 characters = 0;
    void Bytes(const char* data, qint64 size) override {
        bytes += size;
        target_.Bytes(data, size);
    }
    void Text(QStringView text) override {
        for (const QChar c : text)
            if (!c.isLowSurrogate()) ++characters;
        target_.Text(text);
    }

private:
    ValueSink& target_;
};

// Every piece of one value read from one snapshot (MySQL, InnoDB): an update committed between
// two pieces must not give a mix of two values. The transaction ends however the read ends.
class ReadSnapshot {
public:
    explicit ReadSnapshot(OdbcSession& session) : session_(session) {
        if (session_.GetDialect() == Dialect::PostgreSql) {
            session_.Execute(postgresql::BeginSnapshot());
            return;
        }
        // Without SESSION this sets the next transaction only; a server configured for READ
        // COMMITTED would otherwise take a new snapshot for every statement.
        session_.Execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
        session_.Execute(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT"));
    }
    ~ReadSnapshot() {
        session_.ExecuteQuietly(session_.GetDialect() == Dialect::PostgreSql ? postgresql::EndSnapshot()
                                                                             : QStringLiteral("COMMIT"));
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    OdbcSession& session_;
};

// Keys come in arrays of rows, one SQLFetch for kKeyRows keys instead of a fetch and a SQLGetData
// for each: the fetches are most of the time a large table takes to open. Only columns of a fixed
// width are bound; a key of another kind, or a text or binary key too long for a fixed buffer,
// keeps the statement's keys read one at a time.
constexpr SQLULEN kKeyRows = 1024;
constexpr SQLULEN kBoundKeyCharacters = 512;
constexpr SQLULEN kBoundKeyBytes = 8000;

class KeyArrays {
public:
    // Binds the key columns of the executed statement; Bound() tells whether it could. Nothing of
    // the statement is changed when it cannot.
    KeyArrays(Statement& s, const std::vector<ValueClass>& classes) : s_(s) {
        const bool utf8 = s.Session().GetDialect() == Dialect::MySql;
        for (std::size_t i = 0; i < classes.size(); ++i) {
            SQLSMALLINT type = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN, nameLength = 0;
            SQLULEN size = 0;
            // psqlODBC fails the call without a name buffer ("Could not allocate memory for column
            // name"): one is given, and the name (cut short or not) is not used.
            SQLWCHAR name[64];
            s.Check(TIRVASSO_ODBC(s.Session().Calls(), {}, SQL_HANDLE_STMT, s.Handle(), SQLDescribeColW, s.Handle(),
                                  static_cast<SQLUSMALLINT>(i + 1), name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength,
                                  &type, &size, &digits, &nullable));
            Column column{classes[i], SQL_C_SBIGINT, 0, 0, {}, {}};
            switch (classes[i]) {
            case ValueClass::Integer: column.width = sizeof(qint64); break;
            case ValueClass::Real:
                column.cType = SQL_C_DOUBLE;
                column.width = sizeof(double);
                break;
            case ValueClass::Text:
                if (size == 0 || size > kBoundKeyCharacters) return;
                // A character is at most 4 bytes of UTF-8, 2 units of UTF-16; the terminating zero takes one more.
                column.cType = utf8 ? SQL_C_CHAR : SQL_C_WCHAR;
                column.terminator = utf8 ? 1 : 2;
                column.width = static_cast<SQLLEN>(utf8 ? size * 4 + 1 : (size * 2 + 1) * 2);
                break;
            case ValueClass::Binary:
                if (size == 0 || size > kBoundKeyBytes) return;
                column.cType = SQL_C_BINARY;
                column.width = static_cast<SQLLEN>(size);
                break;
            default: return;
            }
            columns_.push_back(std::move(column));
        }
        bound_ = true;
    }
    bool Bound() const { return bound_; }

    // Every key, the columns of a row one after the other; nullopt when a value did not fit its
    // buffer after all (the driver's size was short): the statement is spent then, and the keys
    // are read again one at a time.
    std::optional<RecordKeys> FetchAll() {
        SQLULEN rows = kKeyRows;
        std::vector<SQLUSMALLINT> status(rows, SQL_ROW_NOROW);
        SQLULEN fetched = 0;
        SetPointer(SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN);
        if (SetPointer(SQL_ATTR_ROW_ARRAY_SIZE, rows) == SQL_SUCCESS_WITH_INFO) {
            // The driver took a smaller array (01S02): the buffers follow its size.
            s_.Check(TIRVASSO_ODBC(s_.Session().Calls(), {}, SQL_HANDLE_STMT, s_.Handle(), SQLGetStmtAttrW, s_.Handle(),
                                   SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr));
            rows = std::clamp<SQLULEN>(rows, 1, kKeyRows);
        }
        SetPointer(SQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<SQLULEN>(status.data()));
        SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<SQLULEN>(&fetched));
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            Column& column = columns_[i];
            column.data.resize(static_cast<std::size_t>(column.width) * rows);
            column.indicators.resize(rows);
            s_.Check(TIRVASSO_ODBC(s_.Session().Calls(), {}, SQL_HANDLE_STMT, s_.Handle(), SQLBindCol, s_.Handle(),
                                   static_cast<SQLUSMALLINT>(i + 1), column.cType, column.data.data(), column.width,
                                   column.indicators.data()));
        }
        RecordKeys keys(static_cast<int>(columns_.size()));
        for (;;) {
            fetched = 0;
            const SQLRETURN rc = TIRVASSO_ODBC(s_.Session().Calls(), {}, SQL_HANDLE_STMT, s_.Handle(), SQLFetch, s_.Handle());
            if (rc == SQL_NO_DATA) return keys;
            s_.Check(rc);
            for (SQLULEN row = 0; row < fetched; ++row) {
                if (status[row] == SQL_ROW_ERROR) s_.Raise();
                for (const Column& column : columns_) {
                    std::optional<QVariant> value = ValueAt(column, row);
                    if (!value) return std::nullopt;
                    keys.Add(*value);
                }
            }
        }
    }

private:
    struct Column {
        ValueClass valueClass;
        SQLSMALLINT cType;
        SQLLEN width;       // bytes per row
        SQLLEN terminator;  // bytes of the terminating zero of text
        std::vector<char> data;
        std::vector<SQLLEN> indicators;
    };

    SQLRETURN SetPointer(SQLINTEGER attribute, SQLULEN value) {
        const SQLRETURN rc = TIRVASSO_ODBC(s_.Session().Calls(), {}, SQL_HANDLE_STMT, s_.Handle(), SQLSetStmtAttrW, s_.Handle(),
                                           attribute, reinterpret_cast<SQLPOINTER>(value), 0);
        s_.Check(rc);
        return rc;
    }

    // The value as the one-at-a-time reads give it; nullopt when it was cut short.
    static std::optional<QVariant> ValueAt(const Column& column, SQLULEN row) {
        const SQLLEN indicator = column.indicators[row];
        if (indicator == SQL_NULL_DATA) return QVariant();
        const char* data = column.data.data() + static_cast<std::size_t>(column.width) * row;
        switch (column.valueClass) {
        case ValueClass::Integer: {
            qint64 value = 0;
            std::memcpy(&value, data, sizeof value);
            return QVariant::fromValue(value);
        }
        case ValueClass::Real: {
            double value = 0;
            std::memcpy(&value, data, sizeof value);
            return QVariant(value);
        }
        default: break;
        }
        if (indicator == SQL_NO_TOTAL || indicator < 0 || indicator > column.width - column.terminator) return std::nullopt;
        if (column.valueClass == ValueClass::Binary)
            return QVariant(indicator == 0 ? QByteArray() : QByteArray(data, static_cast<qsizetype>(indicator)));
        if (indicator == 0) return QVariant(QString());
        if (column.cType == SQL_C_CHAR) return QVariant(QString::fromUtf8(data, static_cast<qsizetype>(indicator)));
        return QVariant(QString::fromUtf16(reinterpret_cast<const char16_t*>(data), static_cast<qsizetype>(indicator / 2)));
    }

    Statement& s_;
    std::vector<Column> columns_;
    bool bound_ = false;
};

class OdbcTable;

class OdbcStore final : public PendingStore {
public:
    OdbcStore(OdbcTable& table, QString sql, std::vector<std::pair<QVariant, ValueClass>> parameters, int streamedIndex,
              ValueClass streamedClass, qint64 streamedSize, std::optional<Key> knownKey, bool isInsert, bool answersKey = false);
    ~OdbcStore() override { Cancel(); }
    void Put(const char* data, qint64 size) override;
    qint64 Finish(std::optional<Key>* newKey) override;
    void Cancel() noexcept override;

private:
    void Start();
    // SQL Server: the store runs in a transaction of its own, so that a Cancel that reaches the
    // server only once the statement has run (it is sent whole, after the last byte) still undoes it.
    bool OwnsTransaction() const;
    void RollBack() noexcept;

    OdbcTable& table_;
    QString sql_;
    std::vector<std::pair<QVariant, ValueClass>> parameters_;
    int streamedIndex_;
    ValueClass streamedClass_;
    qint64 streamedSize_;
    std::optional<Key> knownKey_;
    bool isInsert_;
    bool answersKey_;  // the statement's last answer is the new record's key
    std::unique_ptr<Statement> statement_;
    bool streaming_ = false;
    bool done_ = false;
    bool begun_ = false;  // the store's own transaction is open
};

// PostgreSQL: the pieces go to a large object of the store's own transaction, the statement takes
// the value from there, and the large object goes again; a cancel or failure rolls all of it back.
class StagedStore final : public PendingStore {
public:
    // keepsObject: the large object is the value itself (an oid column); previousObject then tells
    // the record's old one, removed once the statement has replaced it.
    StagedStore(OdbcTable& table, QString sql, std::vector<std::pair<QVariant, ValueClass>> parameters, int stagedIndex,
                std::optional<Key> knownKey, bool isInsert, bool answersKey, bool keepsObject,
                std::function<qint64()> previousObject)
        : table_(table),
          sql_(std::move(sql)),
          parameters_(std::move(parameters)),
          stagedIndex_(stagedIndex),
          knownKey_(std::move(knownKey)),
          isInsert_(isInsert),
          answersKey_(answersKey),
          keepsObject_(keepsObject),
          previousObject_(std::move(previousObject)) {}
    ~StagedStore() override { Cancel(); }
    void Put(const char* data, qint64 size) override;
    qint64 Finish(std::optional<Key>* newKey) override;
    void Cancel() noexcept override;

private:
    void Begin();
    qint64 Small(const QString& sql, std::initializer_list<qint64> values, const QByteArray* bytes = nullptr);

    OdbcTable& table_;
    QString sql_;
    std::vector<std::pair<QVariant, ValueClass>> parameters_;
    int stagedIndex_;
    std::optional<Key> knownKey_;
    bool isInsert_;
    bool answersKey_;
    bool keepsObject_;
    std::function<qint64()> previousObject_;
    bool begun_ = false;
    bool done_ = false;
    qint64 object_ = 0;
    qint64 descriptor_ = -1;
};

class OdbcTable final : public Table {
public:
    OdbcTable(std::shared_ptr<OdbcSession> session, const QString& name) : session_(std::move(session)) {
        quoted_ = QuoteTable(session_->GetDialect(), name);
        {
            Statement s(session_);
            s.ExecDirect(QStringLiteral("SELECT * FROM ") + quoted_ + QStringLiteral(" WHERE 1=0"));
            columns_ = s.DescribeColumns();
        }
        FindKey(name);
        if (session_->GetDialect() == Dialect::PostgreSql) MarkLargeObjects(name);
    }

    const std::vector<ColumnInfo>& Columns() const override { return columns_; }
    int KeyWidth() const override { return static_cast<int>(keyColumns_.size()); }

    RecordKeys FetchKeys() override {
        Statement s(session_);
        QString list;
        for (int column : keyColumns_) {
            if (!list.isEmpty()) list += QStringLiteral(", ");
            list += QuotedColumn(column);
        }
        const QString sql =
            QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + quoted_ + QStringLiteral(" ORDER BY ") + list;
        std::vector<ValueClass> classes;
        for (int column : keyColumns_) classes.push_back(ColumnClass(column));
        {
            s.ExecDirect(sql);
            KeyArrays arrays(s, classes);
            if (!arrays.Bound()) return FetchKeysOneByOne(s);
            if (std::optional<RecordKeys> keys = arrays.FetchAll()) return std::move(*keys);
        }
        // A key longer than its column's size said: the answer is closed (it would keep the
        // connection busy) and the keys are read again one at a time.
        s.CloseCursor();
        Statement again(session_);
        again.ExecDirect(sql);
        return FetchKeysOneByOne(again);
    }

    RecordKeys FetchKeysOneByOne(Statement& s) {
        RecordKeys keys(static_cast<int>(keyColumns_.size()));
        while (s.Fetch())
            for (std::size_t i = 0; i < keyColumns_.size(); ++i)
                keys.Add(s.GetSmall(static_cast<int>(i) + 1, ColumnClass(keyColumns_[i])));
        return keys;
    }

    qint64 Count() override {
        Statement s(session_);
        s.ExecDirect(QStringLiteral("SELECT COUNT(*) FROM ") + quoted_);
        if (!s.Fetch()) return 0;
        return s.GetSmall(1, ValueClass::Integer).toLongLong();
    }

    std::unique_ptr<Answer> Walk() override {
        auto s = std::make_unique<Statement>(session_);
        if (session_->GetDialect() == Dialect::SqlServer) {
            // A server cursor leaves the connection free for other statements between fetches.
            s->SetAttribute(SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK);
        }
        s->ExecDirect(QStringLiteral("SELECT * FROM ") + quoted_);
        return std::make_unique<OdbcAnswer>(std::move(s), true);
    }

    ValueProbe Probe(int column, const Key& key) override {
        const QString length =
            session_->GetDialect() == Dialect::SqlServer ? QStringLiteral("DATALENGTH") : QStringLiteral("LENGTH");
        Statement s(session_);
        if (IsLargeObject(column))
            s.Prepare(postgresql::LargeObjectSizeQuery(QuotedColumn(column), quoted_, WhereKey()));
        else if (session_->GetDialect() == Dialect::PostgreSql)
            s.Prepare(postgresql::SizeQuery(QuotedColumn(column), quoted_, WhereKey()));
        else
            s.Prepare(QStringLiteral("SELECT ") + length + QLatin1Char('(') + QuotedColumn(column) + QStringLiteral(") FROM ") +
                      quoted_ + WhereKey());
        BindKey(s, key, 1);
        s.Execute();
        if (!s.Fetch()) FailRowGone();
        const QVariant size = s.GetSmall(1, ValueClass::Integer);
        ValueProbe probe;
        probe.isNull = size.isNull();
        probe.size = probe.isNull ? 0 : size.toLongLong();
        return probe;
    }

    bool Read(int column, const Key& key, ValueSink& sink) override {
        const ValueClass valueClass = ColumnClass(column);
        if (session_->ReadsValuesInPieces() && (valueClass == ValueClass::Binary || valueClass == ValueClass::Text)) {
            const ReadSnapshot snapshot(*session_);
            return ReadInPieces(column, key, sink);
        }
        Statement s(session_);
        s.Prepare(QStringLiteral("SELECT ") + QuotedColumn(column) + QStringLiteral(" FROM ") + quoted_ + WhereKey());
        BindKey(s, key, 1);
        s.Execute();
        if (!s.Fetch()) FailRowGone();
        return s.GetData(1, valueClass, sink);
    }

    // SQL Server: the column in key order in one statement, each value through SQLGetData in
    // pieces as a single read takes it. (Where values are read as SUBSTRING pieces, a statement
    // a record stays.)
    void ReadInOrder(int column, const RecordKeys& keys, OrderedValueSink& sink) override {
        if (session_->ReadsValuesInPieces() || session_->GetDialect() != Dialect::SqlServer)
            return Table::ReadInOrder(column, keys, sink);
        QString list;
        for (int key : keyColumns_) list += (list.isEmpty() ? QString() : QStringLiteral(", ")) + QuotedColumn(key);
        Statement s(session_);
        s.ExecDirect(QStringLiteral("SELECT ") + QuotedColumn(column) + QStringLiteral(" FROM ") + quoted_ +
                     QStringLiteral(" ORDER BY ") + list);
        for (qint64 record = 0; s.Fetch(); ++record) {
            const bool value = s.GetData(1, ColumnClass(column), sink.Begin(record));
            if (!sink.End(record, !value)) return;
        }
    }

    std::unique_ptr<PendingStore> Insert(const std::vector<WriteValue>& values, int streamedColumn,
                                         qint64 streamedSize) override {
        QString names, marks;
        std::vector<std::pair<QVariant, ValueClass>> parameters;
        for (const WriteValue& v : values) {
            Append(names, QuotedColumn(v.column));
            Append(marks, QStringLiteral("?"));
            parameters.emplace_back(v.isNull ? QVariant() : QVariant(v.text), ValueClass::Text);
        }
        int streamedIndex = 0;
        if (streamedColumn >= 0) {
            Append(names, QuotedColumn(streamedColumn));
            Append(marks, StreamedMark(streamedColumn));
            streamedIndex = static_cast<int>(parameters.size()) + 1;
        }
        QString sql = QStringLiteral("INSERT INTO ") + quoted_;
        if (names.isEmpty())
            sql += session_->GetDialect() == Dialect::MySql ? QStringLiteral(" () VALUES ()") : QStringLiteral(" DEFAULT VALUES");
        else
            sql += QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + marks + QLatin1Char(')');
        std::optional<Key> known = KeyFromValues(values);
        // SQL Server's identity of the insert itself is only known inside the statement's own scope:
        // @@IDENTITY afterwards would give the last one of any table, a trigger's included.
        const bool scopeIdentity = !known && session_->GetDialect() == Dialect::SqlServer && HasGeneratedKey();
        if (scopeIdentity) sql += QStringLiteral("; SELECT CAST(SCOPE_IDENTITY() AS BIGINT)");
        // PostgreSQL answers the generated value with the insert itself (a sequence's lastval()
        // would be any insert's of the session, a trigger's included).
        const bool returning = !known && session_->GetDialect() == Dialect::PostgreSql && HasGeneratedKey();
        if (returning) sql += QStringLiteral(" RETURNING CAST(") + QuotedColumn(keyColumns_[0]) + QStringLiteral(" AS bigint)");
        if (Stages(streamedColumn)) {
            parameters.emplace_back(QVariant(), ValueClass::Integer);  // the large object's place
            return std::make_unique<StagedStore>(*this, sql, std::move(parameters), streamedIndex, std::move(known), true,
                                                 returning, IsLargeObject(streamedColumn), nullptr);
        }
        return std::make_unique<OdbcStore>(*this, sql, std::move(parameters), streamedIndex,
                                           streamedColumn >= 0 ? ColumnClass(streamedColumn) : ValueClass::Binary, streamedSize,
                                           std::move(known), true, scopeIdentity || returning);
    }

    std::unique_ptr<PendingStore> Update(const Key& key, const std::vector<WriteValue>& values, int streamedColumn,
                                         qint64 streamedSize) override {
        QString assignments;
        std::vector<std::pair<QVariant, ValueClass>> parameters;
        for (const WriteValue& v : values) {
            Append(assignments, QuotedColumn(v.column) + QStringLiteral(" = ?"));
            parameters.emplace_back(v.isNull ? QVariant() : QVariant(v.text), ValueClass::Text);
        }
        int streamedIndex = 0;
        if (streamedColumn >= 0) {
            Append(assignments, QuotedColumn(streamedColumn) + QStringLiteral(" = ") + StreamedMark(streamedColumn));
            streamedIndex = static_cast<int>(parameters.size()) + 1;
            parameters.emplace_back(QVariant(), ValueClass::Binary);  // its place; bound as streamed
        }
        for (std::size_t i = 0; i < key.size(); ++i) parameters.emplace_back(key[i], ColumnClass(keyColumns_[i]));
        QString sql;
        if (!assignments.isEmpty())
            sql = QStringLiteral("UPDATE ") + quoted_ + QStringLiteral(" SET ") + assignments + WhereKey();
        if (Stages(streamedColumn)) {
            // The large object a record had goes when its new one takes its place.
            std::function<qint64()> previous;
            if (IsLargeObject(streamedColumn))
                previous = [this, key, streamedColumn] {
                    Statement s(session_);
                    s.Prepare(postgresql::LargeObjectOf(QuotedColumn(streamedColumn), quoted_, WhereKey()));
                    BindKey(s, key, 1);
                    s.Execute();
                    if (!s.Fetch()) return qint64(0);
                    return s.GetSmall(1, ValueClass::Integer).toLongLong();
                };
            return std::make_unique<StagedStore>(*this, sql, std::move(parameters), streamedIndex, std::nullopt, false, false,
                                                 IsLargeObject(streamedColumn), std::move(previous));
        }
        return std::make_unique<OdbcStore>(*this, sql, std::move(parameters), streamedIndex,
                                           streamedColumn >= 0 ? ColumnClass(streamedColumn) : ValueClass::Binary, streamedSize,
                                           std::nullopt, false);
    }

    qint64 Delete(const Key& key) override {
        Statement s(session_);
        s.Prepare(QStringLiteral("DELETE FROM ") + quoted_ + WhereKey());
        BindKey(s, key, 1);
        if (s.Execute() == SQL_NO_DATA) return 0;
        return s.RowCount();
    }

    bool WritesInPlace() const override { return false; }

    std::shared_ptr<OdbcSession> SessionPtr() { return session_; }
    ValueClass ColumnClass(int column) const { return columns_.at(static_cast<std::size_t>(column)).valueClass; }

    // The key of a record just inserted: from its own values when they hold the whole key, else
    // from the server's last generated value when the key is one generated column.
    bool HasGeneratedKey() const {
        return keyColumns_.size() == 1 && columns_.at(static_cast<std::size_t>(keyColumns_[0])).autoIncrement;
    }

    // On MySQL the connection's last generated value (SQL Server's comes with the insert).
    std::optional<Key> GeneratedKey() {
        if (!HasGeneratedKey() || session_->GetDialect() != Dialect::MySql) return std::nullopt;
        Statement s(session_);
        s.ExecDirect(QStringLiteral("SELECT LAST_INSERT_ID()"));
        if (!s.Fetch()) return std::nullopt;
        return KeyOf(s.GetSmall(1, ValueClass::Integer));
    }

    static std::optional<Key> KeyOf(const QVariant& value) {
        if (value.isNull()) return std::nullopt;
        return Key{value};
    }

private:
    // PostgreSQL's streamed values are staged in a large object (see StagedStore).
    bool Stages(int streamedColumn) const { return streamedColumn >= 0 && session_->GetDialect() == Dialect::PostgreSql; }
    QString StreamedMark(int streamedColumn) const {
        if (!Stages(streamedColumn)) return QStringLiteral("?");
        if (IsLargeObject(streamedColumn)) return postgresql::StagedObject();
        return postgresql::StagedValue(ColumnClass(streamedColumn) == ValueClass::Text);
    }
    bool IsLargeObject(int column) const { return columns_.at(static_cast<std::size_t>(column)).largeObject; }

    // The oid columns outside the key hold large objects: their values are the objects' bytes.
    void MarkLargeObjects(const QString& name) {
        Statement s(session_);
        s.Prepare(postgresql::LargeObjectColumns());
        s.BindText(1, QuoteTable(Dialect::PostgreSql, name));
        s.Execute();
        while (s.Fetch()) {
            const QString column = s.GetSmall(1, ValueClass::Text).toString();
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                if (columns_[i].name != column) continue;
                if (std::find(keyColumns_.begin(), keyColumns_.end(), static_cast<int>(i)) != keyColumns_.end()) continue;
                columns_[i].largeObject = true;
                columns_[i].valueClass = ValueClass::Binary;
                columns_[i].adoType = adLongVarBinary;
            }
        }
    }

    static void Append(QString& list, const QString& item) {
        if (!list.isEmpty()) list += QStringLiteral(", ");
        list += item;
    }

    [[noreturn]] static void FailRowGone() {
        Fail(code::RowDeleted, "The current record has been deleted or changed by another user.");
    }

    QString QuotedColumn(int column) const {
        return DelimitedIdentifier(session_->GetDialect(), columns_.at(static_cast<std::size_t>(column)).name);
    }

    QString WhereKey() const {
        QString where;
        for (int column : keyColumns_) {
            where += where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
            where += QuotedColumn(column) + QStringLiteral(" = ?");
        }
        return where;
    }

    void BindKey(Statement& s, const Key& key, int firstIndex) {
        for (std::size_t i = 0; i < key.size(); ++i)
            s.Bind(firstIndex + static_cast<int>(i), key[i], ColumnClass(keyColumns_[i]));
    }

    std::optional<Key> KeyFromValues(const std::vector<WriteValue>& values) const {
        return KeyFromWrittenValues(keyColumns_, values);
    }

    bool ReadInPieces(int column, const Key& key, ValueSink& sink) {
        const bool text = ColumnClass(column) == ValueClass::Text;
        const qint64 firstPiece = text ? kSubstringChars : kSubstringBytes;
        qint64 piece = firstPiece;
        Statement s(session_);
        if (IsLargeObject(column))
            s.Prepare(postgresql::LargeObjectPieceQuery(QuotedColumn(column), quoted_, WhereKey()));
        else if (session_->GetDialect() == Dialect::PostgreSql)
            s.Prepare(postgresql::PieceQuery(QuotedColumn(column), quoted_, WhereKey()));
        else
            s.Prepare(QStringLiteral("SELECT SUBSTRING(") + QuotedColumn(column) + QStringLiteral(", ?, ?) FROM ") + quoted_ +
                      WhereKey());
        Parameter* offset = s.BindInt64(1, 1);
        Parameter* length = s.BindInt64(2, piece);
        BindKey(s, key, 3);
        for (qint64 start = 1;;) {
            offset->integer = start;
            length->integer = piece;
            s.Execute();
            if (!s.Fetch()) FailRowGone();
            CountingSink counter(sink);
            if (!s.GetData(1, ColumnClass(column), counter)) return start != 1;
            s.CloseCursor();
            const qint64 got = text ? counter.characters : counter.bytes;
            if (got < piece) return true;
            start += got;
            // PostgreSQL reads only the stored chunks a piece covers (of a value kept uncompressed),
            // and psqlODBC holds a piece twice over (as hex text and as bytes): its pieces stay small.
            const int growth = session_->GetDialect() == Dialect::PostgreSql ? 1 : kSubstringGrowth;
            piece = std::min(piece * 2, firstPiece * growth);
        }
    }

    void FindKey(const QString& name) {
        std::vector<QString> keyNames;
        if (session_->GetDialect() == Dialect::MySql)
            keyNames = MySqlKey();
        else
            keyNames = UniqueIndexKey(name);
        for (const QString& keyName : keyNames) {
            const auto found = std::find_if(columns_.begin(), columns_.end(), [&keyName](const ColumnInfo& c) {
                return c.name.compare(keyName, Qt::CaseInsensitive) == 0;
            });
            if (found == columns_.end()) {
                keyColumns_.clear();
                return;
            }
            keyColumns_.push_back(static_cast<int>(found - columns_.begin()));
        }
    }

    std::vector<QString> MySqlKey() {
        const auto answer = Query(QStringLiteral("SHOW INDEX FROM ") + quoted_);
        return ChooseMySqlKey(*answer);
    }

    // SQL Server's and PostgreSQL's catalogs answer alike: index, column, nullable, primary key first.
    std::vector<QString> UniqueIndexKey(const QString& name) {
        Statement s(session_);
        const Dialect dialect = session_->GetDialect();
        if (dialect == Dialect::PostgreSql)
            s.Prepare(postgresql::UniqueIndexColumns());
        else
            s.Prepare(QStringLiteral(
                "SELECT i.index_id, c.name, c.is_nullable FROM sys.indexes i "
                "JOIN sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id "
                "JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id "
                "WHERE i.object_id = OBJECT_ID(?) AND i.is_unique = 1 AND i.has_filter = 0 AND ic.is_included_column = 0 "
                "ORDER BY i.is_primary_key DESC, i.index_id, ic.key_ordinal"));
        s.BindText(1, QuoteTable(dialect == Dialect::PostgreSql ? dialect : Dialect::SqlServer, name));
        s.Execute();
        std::vector<QString> columns;
        qint64 current = -1;
        bool usable = true;
        while (s.Fetch()) {
            const qint64 index = s.GetSmall(1, ValueClass::Integer).toLongLong();
            const QString column = s.GetSmall(2, ValueClass::Text).toString();
            const bool nullable = s.GetSmall(3, ValueClass::Integer).toLongLong() != 0;
            if (index != current) {
                if (current >= 0 && usable) break;
                current = index;
                columns.clear();
                usable = true;
            }
            columns.push_back(column);
            if (nullable) usable = false;
        }
        if (!usable) columns.clear();
        return columns;
    }

    std::unique_ptr<Answer> Query(const QString& sql) { return session_->Query(sql); }

    std::shared_ptr<OdbcSession> session_;
    QString quoted_;
    std::vector<ColumnInfo> columns_;
    std::vector<int> keyColumns_;
};

OdbcStore::OdbcStore(OdbcTable& table, QString sql, std::vector<std::pair<QVariant, ValueClass>> parameters, int streamedIndex,
                     ValueClass streamedClass, qint64 streamedSize, std::optional<Key> knownKey, bool isInsert, bool answersKey)
    : table_(table),
      sql_(std::move(sql)),
      parameters_(std::move(parameters)),
      streamedIndex_(streamedIndex),
      streamedClass_(streamedClass),
      streamedSize_(streamedSize),
      knownKey_(std::move(knownKey)),
      isInsert_(isInsert),
      answersKey_(answersKey) {}

bool OdbcStore::OwnsTransaction() const {
    // PostgreSQL's stores run in the transaction of their StagedStore.
    return table_.SessionPtr()->GetDialect() == Dialect::SqlServer;
}

void OdbcStore::RollBack() noexcept {
    if (!begun_) return;
    begun_ = false;
    // An attention may have ended the transaction on the server already.
    table_.SessionPtr()->ExecuteQuietly(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"));
}

void OdbcStore::Start() {
    if (OwnsTransaction() && !begun_) {
        // Taken as begun before it is asked for: a Cancel of the request may come after the server ran it.
        begun_ = true;
        table_.SessionPtr()->Execute(QStringLiteral("BEGIN TRANSACTION"));
    }
    statement_ = std::make_unique<Statement>(table_.SessionPtr());
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (index == streamedIndex_) continue;
        statement_->Bind(index, parameters_[i].first, parameters_[i].second);
    }
    if (streamedIndex_ > 0) statement_->BindStreamed(streamedIndex_, streamedClass_, streamedSize_);
    const SQLRETURN rc = statement_->ExecDirect(sql_);
    if (streamedIndex_ > 0) {
        if (rc != SQL_NEED_DATA) Fail(hr::Fail, "The driver did not ask for the streamed value.");
        SQLPOINTER token = nullptr;
        const SQLRETURN next = statement_->ParamData(&token);
        if (next != SQL_NEED_DATA) statement_->Check(next);
        streaming_ = true;
        statement_->SetAwaitingData(true);
    }
}

void OdbcStore::Put(const char* data, qint64 size) {
    if (done_) FailIllegal("The value has been written already.");
    if (!statement_) Start();
    SQLRETURN rc = SQL_SUCCESS;
    // Drivers take at most a SQLLEN at a time; pieces arrive far smaller in practice.
    rc = statement_->PutData(data, static_cast<SQLLEN>(size));
    statement_->Check(rc);
}

qint64 OdbcStore::Finish(std::optional<Key>* newKey) {
    if (done_) FailIllegal("The value has been written already.");
    if (sql_.isEmpty()) {  // nothing was changed
        done_ = true;
        return 1;
    }
    OdbcSession& session = *table_.SessionPtr();
    const auto cancelled = [] { Fail(hr::Fail, "The store was cancelled; nothing was written."); };
    try {
        if (!statement_) {
            Start();
            if (streaming_) statement_->Check(statement_->PutData("", 0));
        }
        SQLRETURN rc = SQL_SUCCESS;
        if (streaming_) {
            SQLPOINTER token = nullptr;
            // From here the value travels, and a Cancel may stop it on its way.
            statement_->SetAwaitingData(false);
            rc = statement_->ParamData(&token);
            if (rc != SQL_NO_DATA) statement_->Check(rc);
            streaming_ = false;
        }
        done_ = true;
        qint64 rows = 0;
        if (rc != SQL_NO_DATA) rows = statement_->RowCount();
        std::optional<Key> answeredKey;
        if (answersKey_ && rows > 0) {
            // SQL Server's key is the batch's second answer; PostgreSQL's RETURNING is the insert's own.
            const SQLRETURN more = session.GetDialect() == Dialect::PostgreSql
                                       ? SQLRETURN{SQL_SUCCESS}
                                       : platform_runtime::Odbc().SQLMoreResults(statement_->Handle());
            if (more != SQL_NO_DATA) statement_->Check(more);
            if (more != SQL_NO_DATA && statement_->Fetch())
                answeredKey = OdbcTable::KeyOf(statement_->GetSmall(1, ValueClass::Integer));
        }
        statement_.reset();
        if (begun_) {
            // A Cancel that came while the server wrote is honoured up to the commit.
            if (session.CancelMarked()) cancelled();
            session.Execute(QStringLiteral("COMMIT TRANSACTION"));
            begun_ = false;
        }
        if (newKey) {
            newKey->reset();
            if (isInsert_ && rows > 0) *newKey = knownKey_ ? knownKey_ : answersKey_ ? answeredKey : table_.GeneratedKey();
        }
        return rows;
    } catch (...) {
        // A streamed value has been handed over and cannot be sent again; a store of small values
        // may be tried anew.
        if (streamedIndex_ > 0) done_ = true;
        Cancel();
        throw;
    }
}

void OdbcStore::Cancel() noexcept {
    if (statement_) {
        // Cancelling the data-at-execution sequence means the statement never runs. FreeTDS cannot
        // cancel one that still waits for its value, and the statement would stay in that state,
        // keeping the connection from any other call: the value as far as it came ends the
        // sequence instead, and the store's transaction undoes what the statement did.
        if (!statement_->Cancel() && streaming_ && begun_) {
            SQLPOINTER token = nullptr;
            statement_->SetAwaitingData(false);
            while (statement_->ParamData(&token) == SQL_NEED_DATA)
                if (!SQL_SUCCEEDED(statement_->PutData("", 0))) break;
        }
        streaming_ = false;
        statement_.reset();
    }
    RollBack();
}

// psqlODBC escapes a bytea parameter as text: a piece of 1 MiB takes a few MiB in the driver.
constexpr qint64 kStagedPiece = 1024 * 1024;

qint64 StagedStore::Small(const QString& sql, std::initializer_list<qint64> values, const QByteArray* bytes) {
    Statement s(table_.SessionPtr());
    s.Prepare(sql);
    int index = 1;
    for (const qint64 value : values) s.BindInt64(index++, value);
    if (bytes) s.Bind(index, QVariant(*bytes), ValueClass::Binary);
    s.Execute();
    if (!s.Fetch()) return 0;
    return s.GetSmall(1, ValueClass::Integer).toLongLong();
}

void StagedStore::Begin() {
    OdbcSession& session = *table_.SessionPtr();
    session.Execute(postgresql::BeginStore());
    begun_ = true;
    object_ = Small(postgresql::CreateLargeObject(), {});
    descriptor_ = Small(postgresql::OpenLargeObjectForWriting(), {object_});
}

void StagedStore::Put(const char* data, qint64 size) {
    if (done_) FailIllegal("The value has been written already.");
    try {
        if (!begun_) Begin();
        for (qint64 offset = 0; offset < size; offset += kStagedPiece) {
            const QByteArray piece(data + offset, static_cast<qsizetype>(std::min(kStagedPiece, size - offset)));
            Small(postgresql::WriteLargeObject(), {descriptor_}, &piece);
        }
    } catch (...) {
        Cancel();
        throw;
    }
}

qint64 StagedStore::Finish(std::optional<Key>* newKey) {
    if (done_) FailIllegal("The value has been written already.");
    try {
        if (!begun_) Begin();
        Small(postgresql::CloseLargeObject(), {descriptor_});
        parameters_.at(static_cast<std::size_t>(stagedIndex_ - 1)) = {QVariant::fromValue(object_), ValueClass::Integer};
        const qint64 previous = previousObject_ ? previousObject_() : 0;
        OdbcStore statement(table_, sql_, std::move(parameters_), 0, ValueClass::Binary, -1, knownKey_, isInsert_, answersKey_);
        const qint64 rows = statement.Finish(newKey);
        if (!keepsObject_)
            Small(postgresql::RemoveLargeObject(), {object_});
        else if (rows > 0 && previous != 0 && previous != object_)
            Small(postgresql::RemoveLargeObject(), {previous});
        // A Cancel that came while the server wrote is honoured up to the commit.
        if (table_.SessionPtr()->CancelMarked()) Fail(hr::Fail, "The store was cancelled; nothing was written.");
        table_.SessionPtr()->Execute(postgresql::CommitStore());
        begun_ = false;
        done_ = true;
        return rows;
    } catch (...) {
        Cancel();
        throw;
    }
}

void StagedStore::Cancel() noexcept {
    if (!begun_) return;
    begun_ = false;
    table_.SessionPtr()->ExecuteQuietly(postgresql::RollBackStore());
}

std::unique_ptr<Table> OdbcSession::OpenTable(const QString& name) {
    RequireOpen();
    return std::make_unique<OdbcTable>(shared_from_this(), name);
}

}  // namespace

std::shared_ptr<Backend> OpenOdbcBackendRefusing(const ConnectionTarget& target, const ConnectionSettings& settings,
                                                 std::shared_ptr<Errors> errors, long commandTimeout, OdbcRefusal refusal) {
    const QString driver = target.dialect == Dialect::MySql        ? settings.mySqlDriver
                           : target.dialect == Dialect::PostgreSql ? settings.postgreSqlDriver
                                                                   : settings.sqlServerDriver;
    std::shared_ptr<OdbcCalls> calls = OdbcCalls::FromEnvironment();
    calls->Refuse(std::move(refusal));
    // "host\instance" is named by the driver in either part as well as whole.
    calls->Conceal({target.login, target.server, target.server.section(QLatin1Char('\\'), 0, 0),
                    target.server.section(QLatin1Char('\\'), 1), target.port});
    auto session = std::make_shared<OdbcSession>(target.dialect, driver, std::move(errors), commandTimeout, std::move(calls));
    QString connectionString = DriverConnectionString(target, settings, commandTimeout);
    // The string holds the password; it does not outlive the connect, whatever its outcome.
    const auto forget = qScopeGuard([&connectionString] { ForgetSecret(connectionString); });
    const bool freeTds = target.dialect == Dialect::SqlServer && IsFreeTdsDriver(settings.sqlServerDriver);
    session->Connect(connectionString, freeTds, settings.loginTimeoutSeconds);
    session->SetProtection(target.encryption);
    if (target.dialect == Dialect::PostgreSql) session->KeepForReconnect(target, settings, commandTimeout);
    return session;
}

std::shared_ptr<Backend> OpenOdbcBackend(const ConnectionTarget& target, const ConnectionSettings& settings,
                                         std::shared_ptr<Errors> errors, long commandTimeout) {
    return OpenOdbcBackendRefusing(target, settings, std::move(errors), commandTimeout, OdbcRefusal{});
}

bool RefuseOdbcCall(Backend& backend, OdbcRefusal refusal) {
    auto* session = dynamic_cast<OdbcSession*>(&backend);
    if (!session) return false;
    session->Calls().Refuse(std::move(refusal));
    return true;
}

}  // namespace ado::detail
