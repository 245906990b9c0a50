#include "db/DbSession.h"

#include "platform/ComError.h"

DbSessionState& DbSession() {
    static DbSessionState session;
    return session;
}

bool IsTableOpen() {
    const DbSessionState& session = DbSession();
    return session.recordset && session.recordset->State() == ado::adStateOpen;
}

void CloseDbSession() {
    DbSessionState& session = DbSession();
    try {
        if (session.recordset && session.recordset->State() == ado::adStateOpen) session.recordset->Close();
    } catch (const ComError&) {
    }
    try {
        if (session.connection && session.connection->State() == ado::adStateOpen) session.connection->Close();
    } catch (const ComError&) {
    }
}

void ReleaseDbSession() {
    DbSessionState& session = DbSession();
    session.recordset.reset();
    session.connection.reset();
}
