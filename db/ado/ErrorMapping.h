#pragma once
// Which HRESULT a driver diagnostic stands for, so callers can tell a refused login, a missing
// table and a rejected statement from other failures as they could with the OLE DB providers.

#include "db/ado/ConnectionText.h"
#include "platform/ComError.h"

#include <QString>

namespace ado {

// refused login 0x80040E4D; missing table 0x80040E37; syntax or unknown database 0x80040E14;
// anything else (nothing listening, a lost connection, ...) E_FAIL.
HRESULT MapOdbcDiagnostic(Dialect dialect, const QString& sqlState, long nativeError);
// The same with the diagnostic's message, which PostgreSQL's driver needs: a refused connect comes
// as 08001 for every reason, the server's own reason only in the message.
HRESULT MapOdbcDiagnostic(Dialect dialect, const QString& sqlState, long nativeError, const QString& message);

// The same choice for SQLite's result code and message.
HRESULT MapSqliteError(int resultCode, const QString& message);

}  // namespace ado
