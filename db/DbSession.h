#pragma once
// The one process-wide database session: the connection to the server and the recordset of the
// open user table, whose position is the current record.

#include "db/ado/Connection.h"
#include "db/ado/Recordset.h"
#include "db/ado/ServerKind.h"

#include <QString>

#include <cstdint>
#include <memory>

enum MediaKind : std::int32_t { Multimedia = 1, Text = 2 };
inline constexpr std::int32_t kNoMediaKind = -1;

struct DbSessionState {
    std::shared_ptr<ado::Connection> connection;  // absent until the first connect
    std::shared_ptr<ado::Recordset> recordset;    // absent until the first OpenTable
    std::int32_t serverKind = SqlServer;
    QString serverName;                           // as typed in the connection dialog
};

DbSessionState& DbSession();

// The recordset exists and is open.
bool IsTableOpen();

// Shut-down: closes an open recordset, then an open connection; failures are ignored.
void CloseDbSession();
// Shut-down: drops both objects.
void ReleaseDbSession();
