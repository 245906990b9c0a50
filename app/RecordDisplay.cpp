// Showing the current record and moving through the table.
#include "app/ViewerDlg.h"

#include "db/DbSession.h"
#include "platform/ado/Recordset.h"
#include "skin/TransparentStatic.h"

void CViewerDlg::SetStatus(const QString& text) {
    Label(viewer_ids::Status)->setText(text);
    update();
}

void CViewerDlg::UpdateRecordCounter(bool repaint) {
    QString text;
    if (IsTableOpen() && DbSession().recordset->Supports(ado::adApproxPosition)) {
        const long position = DbSession().recordset->AbsolutePosition();
        const long count = DbSession().recordset->RecordCount();
        if (position != ado::adPosUnknown && count != 0)
            text = QStringLiteral("Record %1 of %2").arg(position).arg(count);
    }
    Label(viewer_ids::RecordCounter)->setText(text);
    if (repaint) update();
}

// Record display comes with the media player and the text viewer.
void CViewerDlg::ShowCurrentRecord(bool, std::int32_t) {}
void CViewerDlg::OnNext() {}
void CViewerDlg::OnPrev() {}
void CViewerDlg::BeginJumpMode() {}
void CViewerDlg::EndJumpMode() {}
void CViewerDlg::ShowMediaFile(const QString&, bool) {}
void CViewerDlg::ShowTextFile(const QString&, bool) {}
void CViewerDlg::ClearText() {}
void CViewerDlg::OnPlayPause() {}
void CViewerDlg::OnStop() {}
void CViewerDlg::OnTextOptions() {}
void CViewerDlg::CreateFirstGraph() {}
void CViewerDlg::ReleaseGraph() {}
