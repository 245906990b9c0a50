#pragma once
// Turns what libpq reports (the server's SQLSTATE and message of a failed statement, the library's
// text of a failed connect) into the connection's error records and the COM error that stands for
// them, with the same codes the ODBC route gave for the same server errors.

#include "db/ado/Errors.h"
#include "platform/ComError.h"

#include <libpq-fe.h>

#include <string>

namespace ado::detail {

// Names the library in error records and the run log.
inline const std::string kPgSource = "PostgreSQL libpq";

struct PgDiagnostic {
    std::string state;  // empty when the server sent none
    std::string message;
};

// The diagnostic of a failed statement: the server's SQLSTATE and primary message when it sent
// them, else the connection's message.
PgDiagnostic DiagnosticOf(const PGresult* result, PGconn* connection);
// A connect that failed: libpq reports no SQLSTATE for it, so 08001 (as ODBC drivers do).
PgDiagnostic ConnectDiagnosticOf(PGconn* connection);

// Replaces the records with this one and throws; fallback is the text when libpq gave none.
[[noreturn]] void RaisePg(Errors& errors, const PgDiagnostic& diagnostic, const char* fallback);
// A failure the layer finds itself (a time-out, a refused login method), recorded like the server's.
[[noreturn]] void RaisePgRefusal(Errors& errors, HRESULT code, const std::string& state, const std::string& message);

}  // namespace ado::detail
