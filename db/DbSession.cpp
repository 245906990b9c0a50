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
    // A call still under way (a connect given up on) ends first.
    worker_.reset();
    CloseDbSession(*this);
    ReleaseDbSession(*this);
}

DbWorker& DbSession::Worker() {
    if (!worker_) {
        worker_ = std::make_unique<DbWorker>();
        worker_->SetCancelHook([this] {
            if (const std::shared_ptr<ado::Connection> running = connection) running->Cancel();
        });
    }
    return *worker_;
}

bool DbSession::Run(const std::function<void()>& work, WaitKind kind, bool abandonOnCancel) {
    return Worker().Run(work, kind, abandonOnCancel);
}

void DbSession::Cancel() {
    if (worker_) worker_->Cancel();
}
