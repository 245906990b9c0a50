#include "db/DbSession.h"

#include "platform/ComError.h"

bool IsTableOpen(const DbSession& session) { return session.recordset && session.recordset->State() == ado::adStateOpen; }

void CloseDbSession(DbSession& session) {
    try {
        if (session.recordset && session.recordset->State() == ado::adStateOpen) session.recordset->Close();
    } catch (const ComError&) {
    }
    try {
        if (session.connection && session.connection->State() == ado::adStateOpen) session.connection->Close();
    } catch (const ComError&) {
    }
}

void ReleaseDbSession(DbSession& session) {
    session.recordset.reset();
    session.connection.reset();
}

DbSession::~DbSession() {
    if (worker_ && worker_->Abandoned()) {
        // The work the worker was left to may still use the connection and the recordset: they
        // stay, with the worker, for the rest of the process.
        (void)worker_.release();
        (void)new std::shared_ptr<ado::Connection>(std::move(connection));
        (void)new std::shared_ptr<ado::Recordset>(std::move(recordset));
        return;
    }
    // A call still under way (a connect given up on) ends first.
    worker_.reset();
    CloseDbSession(*this);
    ReleaseDbSession(*this);
}

DbWorker& DbSession::Worker() {
    if (!worker_) worker_ = std::make_unique<DbWorker>();
    return *worker_;
}

bool DbSession::Run(const std::function<void()>& work, WaitKind kind, bool abandonOnCancel) {
    DbWorker& worker = Worker();
    // The connection whose statement Cancel stops is taken here, before the call starts: the call
    // itself may replace the connection on the worker, so the waiting thread must not read it then.
    // A call queued behind a running one keeps the running one's target. A connection the call
    // makes (a connect on a fresh one) registers itself at the worker's cancel point instead.
    if (!worker.Running()) {
        // A Cancel of an earlier call stops nothing of this one.
        if (connection) connection->ClearCancel();
        worker.SetCancelHook([target = connection] {
            if (target) target->Cancel();
        });
    }
    return worker.Run(work, kind, abandonOnCancel);
}

bool DbSession::ShutDown(std::chrono::milliseconds bound) {
    // Without a worker (a command-line run) the calls have always run right here.
    if (!worker_) {
        CloseDbSession(*this);
        return true;
    }
    return worker_->Finish(bound, [this] { CloseDbSession(*this); });
}

void DbSession::Cancel() {
    if (worker_) worker_->Cancel();
}
