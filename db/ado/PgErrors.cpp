#include "db/ado/PgErrors.h"

#include "db/ado/ErrorMapping.h"

#include <QString>

namespace ado::detail {
namespace {

// libpq ends its messages with a line break, sometimes two lines of them.
std::string Trimmed(const char* text) {
    std::string out = text ? text : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

PgDiagnostic DiagnosticOf(const PGresult* result, PGconn* connection) {
    PgDiagnostic d;
    if (result) {
        if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE)) d.state = state;
        d.message = Trimmed(PQresultErrorMessage(result));
    }
    if (d.message.empty() && connection) d.message = Trimmed(PQerrorMessage(connection));
    // A connection that broke answers no SQLSTATE: it is one of the connection-failure class.
    if (d.state.empty() && connection && PQstatus(connection) == CONNECTION_BAD) d.state = "08006";
    return d;
}

PgDiagnostic ConnectDiagnosticOf(PGconn* connection) {
    PgDiagnostic d;
    d.state = "08001";
    d.message = connection ? Trimmed(PQerrorMessage(connection)) : std::string();
    return d;
}

void RaisePg(Errors& errors, const PgDiagnostic& diagnostic, const char* fallback) {
    const std::string message = diagnostic.message.empty() ? std::string(fallback) : diagnostic.message;
    const HRESULT code =
        MapOdbcDiagnostic(Dialect::PostgreSql, QString::fromStdString(diagnostic.state), 0, QString::fromStdString(message));
    errors.Clear();
    Error item;
    item.Number = code;
    item.Description = message;
    item.Source = kPgSource;
    item.SQLState = diagnostic.state;
    errors.Append(std::move(item));
    throw ComError(code, kPgSource, message);
}

void RaisePgRefusal(Errors& errors, HRESULT code, const std::string& state, const std::string& message) {
    errors.Clear();
    Error item;
    item.Number = code;
    item.Description = message;
    item.Source = kPgSource;
    item.SQLState = state;
    errors.Append(std::move(item));
    throw ComError(code, kPgSource, message);
}

}  // namespace ado::detail
