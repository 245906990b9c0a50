#pragma once
// The database session: the connection to the server and the recordset of the open user table,
// whose position is the current record. The viewer owns one (so does each command-line run and
// each test); the dialogs and the database operations are handed it.

#include "db/DbWorker.h"
#include "db/ado/Connection.h"
#include "db/ado/Recordset.h"
#include "db/ado/ServerKind.h"
#include "platform/TempFolderRef.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

class CRunLog;

enum MediaKind : std::int32_t { Multimedia = 1, Text = 2 };
inline constexpr std::int32_t kNoMediaKind = -1;

class DbSession {
public:
    DbSession() = default;
    // Whatever is still open is closed (failures ignored); after a ShutDown that gave up on its
    // worker, nothing is touched.
    ~DbSession();
    DbSession(const DbSession&) = delete;
    DbSession& operator=(const DbSession&) = delete;

    std::shared_ptr<ado::Connection> connection;  // absent until the first connect
    std::shared_ptr<ado::Recordset> recordset;    // absent until the first OpenTable
    std::int32_t serverKind = SqlServer;
    QString serverName;  // as typed in the connection dialog
    // The owner's temp folder (its InstanceTempFolder); none until the owner has one. Connections
    // made for the session keep values too large for memory there while they pass, and the record
    // content to show or save is written there.
    TempFolderRef tempFolder;
    // The owner's run log; none drops the entries. Read on the worker when an entry is written,
    // so that a connect given up on and ending after shut-down finds it gone.
    std::atomic<CRunLog*> runLog = nullptr;

    // Runs database calls on the session's worker thread (see DbWorker::Run). The command-line
    // tool calls the operations directly and never starts the thread.
    bool Run(const std::function<void()>& work, WaitKind kind = WaitKind::Plain, bool abandonOnCancel = false);
    // Cancels the running call: stops the statement under way on the connection.
    void Cancel();
    DbWorker& Worker();
    // Shut-down, once no call waits: closes the recordset and the connection on the worker thread
    // (a close may wait for the server) and ends the thread, all within bound. False when the
    // worker was still busy then (see DbWorker::Finish): the session must stay as it is until the
    // process ends, so the owner ends it without destroying the session.
    bool ShutDown(std::chrono::milliseconds bound);

private:
    std::unique_ptr<DbWorker> worker_;
};

// The recordset exists and is open.
bool IsTableOpen(const DbSession& session);

// Shut-down: closes an open recordset, then an open connection; failures are ignored.
void CloseDbSession(DbSession& session);
// Shut-down: drops both objects.
void ReleaseDbSession(DbSession& session);
