#pragma once
// Inside the ODBC backend: every driver call goes through TIRVASSO_ODBC, which hands back the
// call's return code, writes the call to the trace when one is switched on, and lets a test make
// the driver refuse a chosen call. Checking the code stays with the caller, who knows which
// failure it may shrug off.

#include "platform/OdbcLibrary.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <string>
#include <vector>

namespace ado::detail {

// One diagnostic record of a handle: SQLSTATE, native code and text belong together.
struct OdbcDiagnostic {
    QString state;
    long native = 0;
    QString message;
};

// The handle's diagnostic records, each text read at its real length.
std::vector<OdbcDiagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// SQL_SUCCESS, SQL_ERROR, ... for the trace.
const char* ReturnCodeName(SQLRETURN rc);

// A driver connection string with every value masked ("Driver=***;Server=***;Pwd=***;"): the
// trace may say which attributes were given, never what they held. freeTdsBraces: the values are
// braced as FreeTDS reads them (up to the first "};"), else by the ODBC rule ("}" doubled).
QString MaskedConnectionString(QStringView connectionString, bool freeTdsBraces);

// The text with every value of the connect (the login, the server as typed, its host and port, the
// instance) and every account or address a driver names in its messages ('user'@'host', user
// "name", an IPv4 address) replaced by "***": a driver's diagnostic repeats them, and the trace is
// a file handed on in support cases. Values match whole words, in any case, as servers fold them.
QString ConcealedText(const QString& text, const QStringList& values);

// Makes a test's chosen driver call fail: instead of the call, an attribute is set on the same
// handle that the driver (or the driver manager) refuses, so that the failure carries a real
// diagnostic.
struct OdbcRefusal {
    std::string function;  // as written in the code, e.g. "SQLNumResultCols"
    int occurrence = 1;    // the first, second, ... call of it from now on
};

// The environment variable that names the trace file. Each line is one driver call: the time, the
// function, the handle, the return code, for statements their text (for a connect the connection
// string with its values masked) and, when the call did not simply succeed, its diagnostics.
inline constexpr const char* kOdbcTraceVariable = "TIRVASSO_ODBC_TRACE";

// The trace and the fault seam of one ODBC session. Used by one thread at a time, as the session is.
class OdbcCalls {
public:
    // With the trace that TIRVASSO_ODBC_TRACE names; none when the variable is unset or empty, or
    // when the file cannot be opened for appending. The file is opened as the run log is: never
    // through a symbolic link or into a hard-linked, non-regular or foreign file (that refusal is
    // told on standard error), and made readable by this user alone.
    static std::shared_ptr<OdbcCalls> FromEnvironment();

    // The connect's values that no trace line may hold (see ConcealedText).
    void Conceal(QStringList values);

    void Refuse(OdbcRefusal refusal) { refusal_ = std::move(refusal); }

    // True when this call is the one to refuse (it is counted).
    bool Refuses(const char* function);
    SQLRETURN Refused(const char* function, SQLSMALLINT handleType, SQLHANDLE handle, QStringView detail);
    SQLRETURN Traced(const char* function, SQLSMALLINT handleType, SQLHANDLE handle, QStringView detail, SQLRETURN rc);

private:
    void Write(const char* function, SQLHANDLE handle, QStringView detail, SQLRETURN rc, SQLSMALLINT handleType);

    std::unique_ptr<QFile> trace_;
    QStringList concealed_;
    OdbcRefusal refusal_;
};

}  // namespace ado::detail

// rc = function(arguments...), through the session's calls: traced, and refused when a test asks.
// handleType/handle name where the call leaves its diagnostics (the parent handle for
// SQLAllocHandle); detail is the statement text or the masked connection string, else {}.
#define TIRVASSO_ODBC(calls, detail, handleType, handle, function, ...) \
    ((calls).Refuses(#function)                                         \
         ? (calls).Refused(#function, (handleType), (handle), detail)   \
         : (calls).Traced(#function, (handleType), (handle), detail, platform_runtime::Odbc().function(__VA_ARGS__)))
