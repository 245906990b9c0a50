#include "db/ado/PgErrors.h"

#include "db/ado/ErrorMapping.h"

#include <QString>

namespace ado::detail {
namespace {

// libpq ends its messages with a line break, and may give several lines (the server's message,
// then its own about the broken connection): one line, each line break and the indent after it a
// space, so that a record reads as one line wherever it is shown.
std::string OneLine(const char* text) {
    std::string out;
    bool breaking = false;
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '\n' || *c == '\r' || (breaking && (*c == '\t' || *c == ' '))) {
            breaking = true;
            continue;
        }
        if (breaking && !out.empty()) out += ' ';
        breaking = false;
        out += *c;
    }
    return out;
}

}  // namespace

PgDiagnostic DiagnosticOf(const PGresult* result, PGconn* connection) {
    PgDiagnostic d;
    if (result) {
        if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE)) d.state = state;
        // The severity and the primary message, as libpq writes them first (its own text goes on
        // with the statement's position and context lines).
        const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        if (primary)
            d.message = OneLine((std::string(severity ? severity : "ERROR") + ":  " + primary).c_str());
        else
            d.message = OneLine(PQresultErrorMessage(result));
    }
    if (d.message.empty() && connection) d.message = OneLine(PQerrorMessage(connection));
    // A connection that broke answers no SQLSTATE: it is one of the connection-failure class.
    if (d.state.empty() && connection && PQstatus(connection) == CONNECTION_BAD) d.state = "08006";
    return d;
}

PgDiagnostic ConnectDiagnosticOf(PGconn* connection) {
    PgDiagnostic d;
    d.state = "08001";
    d.message = connection ? OneLine(PQerrorMessage(connection)) : std::string();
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
