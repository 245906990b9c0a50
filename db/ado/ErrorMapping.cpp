#include "db/ado/ErrorMapping.h"

#include <sqlite3.h>

namespace ado {
namespace {

// psqlODBC passes the server's SQLSTATE through for statements; a failed connect is 08001 with
// the server's message ("FATAL:  password authentication failed ..."). The server writes its
// messages in English unless its lc_messages says otherwise; the codes of the statements do not
// depend on it.
HRESULT MapPostgreSqlDiagnostic(const QString& sqlState, const QString& message) {
    if (sqlState == QLatin1String("28P01") || sqlState == QLatin1String("28000")) return hr::DbLoginFailed;
    if (sqlState == QLatin1String("42P01")) return hr::DbNoSuchTable;
    // unknown database, syntax error, unknown column, unknown function
    if (sqlState == QLatin1String("3D000") || sqlState == QLatin1String("42601") || sqlState == QLatin1String("42703") ||
        sqlState == QLatin1String("42883"))
        return hr::DbSyntaxError;
    if (sqlState == QLatin1String("08001")) {
        if (message.contains(QLatin1String("password authentication failed")) ||
            message.contains(QLatin1String("no password supplied")) || message.contains(QLatin1String("no pg_hba.conf entry")) ||
            (message.contains(QLatin1String("FATAL:  role \"")) && message.contains(QLatin1String("does not exist"))))
            return hr::DbLoginFailed;
        if (message.contains(QLatin1String("FATAL:  database \"")) && message.contains(QLatin1String("does not exist")))
            return hr::DbSyntaxError;
    }
    return hr::Fail;
}

}  // namespace

HRESULT MapOdbcDiagnostic(Dialect dialect, const QString& sqlState, long nativeError, const QString& message) {
    if (dialect == Dialect::PostgreSql) return MapPostgreSqlDiagnostic(sqlState, message);
    return MapOdbcDiagnostic(dialect, sqlState, nativeError);
}

HRESULT MapOdbcDiagnostic(Dialect dialect, const QString& sqlState, long nativeError) {
    // The native code comes first: FreeTDS reports a refused login as 42000, the syntax-error class.
    if (dialect == Dialect::MySql) {
        switch (nativeError) {
        case 1045:  // access denied for the user
        case 1698:  // access denied (no password given)
            return hr::DbLoginFailed;
        case 1146:  // table doesn't exist
            return hr::DbNoSuchTable;
        case 1049:  // unknown database
        case 1064:  // syntax error
        case 1054:  // unknown column
        case 1102:  // incorrect database name
        case 1103:  // incorrect table name
            return hr::DbSyntaxError;
        default: break;
        }
    } else if (dialect == Dialect::SqlServer) {
        switch (nativeError) {
        case 18456:  // login failed
        case 18452:  // login from an untrusted domain
            return hr::DbLoginFailed;
        case 208:  // invalid object name
            return hr::DbNoSuchTable;
        case 911:   // database does not exist
        case 4060:  // cannot open the database requested
        case 102:   // incorrect syntax
        case 156:   // incorrect syntax near a keyword
        case 207:   // invalid column name
            return hr::DbSyntaxError;
        default: break;
        }
    }
    if (sqlState == QLatin1String("28000")) return hr::DbLoginFailed;
    if (sqlState == QLatin1String("42S02")) return hr::DbNoSuchTable;
    if (sqlState == QLatin1String("42000") || sqlState == QLatin1String("37000") || sqlState == QLatin1String("42S22"))
        return hr::DbSyntaxError;
    return hr::Fail;
}

HRESULT MapSqliteError(int resultCode, const QString& message) {
    const int primary = resultCode & 0xFF;
    if (primary == SQLITE_AUTH) return hr::DbLoginFailed;
    if (primary == SQLITE_ERROR) {
        // A schema that is not there shows as its catalog table missing.
        if (message.startsWith(QLatin1String("no such table")) && message.endsWith(QLatin1String(".sqlite_master")))
            return hr::DbSyntaxError;
        if (message.startsWith(QLatin1String("no such table"))) return hr::DbNoSuchTable;
        if (message.contains(QLatin1String("syntax error")) || message.startsWith(QLatin1String("unknown database")) ||
            message.startsWith(QLatin1String("no such column")) || message.startsWith(QLatin1String("unrecognized token")) ||
            message.startsWith(QLatin1String("incomplete input")))
            return hr::DbSyntaxError;
    }
    return hr::Fail;
}

}  // namespace ado
