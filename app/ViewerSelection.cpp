// The four Select commands: server, database, table, column, and the reset of what depends on them.
#include "app/ViewerDlg.h"

#include "app/ViewerViews.h"
#include "db/DbSession.h"
#include "db/LinkSecurity.h"
#include "dialogs/CatalogListDlg.h"
#include "dialogs/ConnectDlg.h"
#include "platform/ControlIds.h"
#include "skin/SkinButton.h"

#include <QTextEdit>

namespace {

// "Connected to: SERVER" and how the link is protected, as the connect left it.
QString ConnectedToolTip(DbSession& session, const QString& server) {
    ado::LinkProtection protection = ado::LinkProtection::Plain;
    session.Run([&session, &protection] {
        if (session.connection) protection = session.connection->Protection();
    });
    return QStringLiteral("Connected to: ") + server + LinkProtectionText(session.serverKind, protection);
}

}  // namespace

void CViewerDlg::OnSelectServer() {
    CConnectDlg dialog(session_, presenter_, this);
    if (dialog.DoModal() == QDialog::Accepted && !session_.serverName.isEmpty()) {
        selection_.server = session_.serverName;
        session_.serverKind = dialog.serverKind;
        if (views_)
            views_->ServerConnected(dialog.serverKind, selection_.server, dialog.useWindowsAuth, dialog.login, dialog.password,
                                    dialog.linkSecurity);
        Button(viewer_ids::SelectServer)->SetToolTipText(ConnectedToolTip(session_, selection_.server));
        ResetSelection(0);
        SetStatus(QStringLiteral("Connected to server successfully"));
    } else {
        SetStatus(QString());
    }
}

void CViewerDlg::OnSelectDatabase() {
    CDatabaseListDlg dialog(session_, presenter_, this);
    if (dialog.DoModal() == QDialog::Accepted && !dialog.databaseName.isEmpty()) {
        selection_.database = dialog.databaseName;
        Button(viewer_ids::SelectDatabase)->SetToolTipText(QStringLiteral("Using database: ") + selection_.database);
        ResetSelection(1);
        SetStatus(QStringLiteral("Selected database successfully"));
    } else {
        SetStatus(QString());
    }
}

void CViewerDlg::OnSelectTable() {
    CTableListDlg dialog(session_, presenter_, selection_.database, this);
    if (dialog.DoModal() == QDialog::Accepted && !dialog.tableName.isEmpty()) {
        selection_.table = dialog.tableName;
        selection_.tableId = dialog.tableId;
        Button(viewer_ids::SelectTable)->SetToolTipText(QStringLiteral("Using table: ") + selection_.table);
        ResetSelection(2);
        SetStatus(QStringLiteral("Selected table successfully"));
    } else {
        SetStatus(QString());
    }
}

void CViewerDlg::OnSelectColumn() {
    CColumnListDlg dialog(session_, presenter_, selection_.database, selection_.tableId, selection_.table, this);
    if (dialog.DoModal() == QDialog::Accepted && !dialog.columnName.isEmpty()) {
        selection_.column = dialog.columnName;
        selection_.mediaKind = dialog.mediaKind;
        ResetSelection(3);
        Button(viewer_ids::SelectColumn)->SetToolTipText(QStringLiteral("Selected column: ") + selection_.column);
        ShowCurrentRecord(false, -1);
        UpdateRecordCounter(false);
    } else {
        SetStatus(QString());
    }
}

void CViewerDlg::ResetSelection(int level) {
    if (level <= 0) {
        Button(viewer_ids::SelectDatabase)->setText(QStringLiteral("Select Database"));
        selection_.database.clear();
    }
    if (level <= 1) {
        Button(viewer_ids::SelectTable)->setText(QStringLiteral("Select \nTable"));
        selection_.table.clear();
        selection_.tableId = -1;
    }
    if (level <= 2) {
        Button(viewer_ids::SelectColumn)->setText(QStringLiteral("Select Column"));
        selection_.column.clear();
        selection_.mediaKind = -1;
    }
    ClearText();
    textViewer_->hide();
    if (views_) views_->SelectionReset();
    session_.Run([this] {
        if (IsTableOpen(session_)) session_.recordset->Close();
    });
}

void CViewerDlg::Choose(const QString& server, const QString& database, std::int32_t tableId, const QString& table,
                        const QString& column, std::int32_t mediaKind) {
    selection_.server = server;
    Button(viewer_ids::SelectServer)->SetToolTipText(ConnectedToolTip(session_, server));
    ResetSelection(0);
    if (database.isEmpty()) return;
    selection_.database = database;
    Button(viewer_ids::SelectDatabase)->SetToolTipText(QStringLiteral("Using database: ") + database);
    ResetSelection(1);
    if (table.isEmpty()) return;
    selection_.table = table;
    selection_.tableId = tableId;
    Button(viewer_ids::SelectTable)->SetToolTipText(QStringLiteral("Using table: ") + table);
    ResetSelection(2);
    if (column.isEmpty()) return;
    selection_.column = column;
    selection_.mediaKind = mediaKind;
    ResetSelection(3);
    Button(viewer_ids::SelectColumn)->SetToolTipText(QStringLiteral("Selected column: ") + column);
    ShowCurrentRecord(false, -1);
    UpdateRecordCounter(false);
}
