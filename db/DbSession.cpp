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
    CloseDbSession(*this);
    ReleaseDbSession(*this);
}
