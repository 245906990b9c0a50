// Files into records and out of them: external files, insert, update, delete and save.
#include "app/ViewerDlg.h"

#include "app/ExternalFilePicker.h"
#include "app/ProgressWindow.h"
#include "app/VideoSurface.h"
#include "db/ComErrorReport.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/MediaField.h"
#include "db/StoreFile.h"
#include "media/player/MediaPlayer.h"
#include "platform/MessageBoxes.h"
#include "platform/TempFolder.h"
#include "db/ado/Recordset.h"
#include "skin/ModalDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextEdit>

namespace {

const QString kErrorOccured = QStringLiteral("Error occured - see Tirvasso log file for details");

// Database errors around a store are told as display errors are: status, log and box.
void ReportDisplayError(CViewerDlg& window, const ComError& error) {
    ReportComError(error);
    window.SetStatus(QStringLiteral("Error displaying data"));
    ShowMessageBox(kErrorOccured);
}

// Where the current record stands, when the table can tell (-1 otherwise).
std::int32_t CurrentPosition(ado::Recordset& table) {
    if (!table.Supports(ado::adApproxPosition)) return -1;
    return static_cast<std::int32_t>(table.AbsolutePosition());
}

}  // namespace

void CViewerDlg::OnLoadMediaFile() {
    ClearText();
    textViewer_->hide();
    QString path;
    if (!PickExternalFile(&path, this, FileFilter::Media)) return;
    repaint();
    if (path.isEmpty()) return;
    ShowMediaFile(path, true);
    showNormal();
    repaint();
    raise();
    activateWindow();
}

void CViewerDlg::OnLoadTextFile() {
    QString path;
    if (!PickExternalFile(&path, this, FileFilter::Text)) return;
    repaint();
    if (path.isEmpty()) return;
    ShowTextFile(path, true);
    showNormal();
    repaint();
    raise();
    activateWindow();
}

// Stores the file into the open table: a new record, or the current one. Large binary files show
// their progress and can be cancelled, which leaves the table as it was.
std::int32_t CViewerDlg::StoreFile(const QString& path, bool updateCurrent, bool* cancelled) {
    ado::Recordset& table = *DbSession().recordset;
    *cancelled = false;
    if (selection_.mediaKind != Multimedia)
        return StoreTextFile(table, selection_.column, path, updateCurrent ? 1 : 0);
    ProgressWindow progress(this, QStringLiteral("Storing %1").arg(QFileInfo(path).fileName()), QFileInfo(path).size());
    const std::int32_t stored = StoreMediaFile(table, selection_.column, path, updateCurrent ? 1 : 0,
                                               [&progress](qint64 done, qint64) { return progress.Report(done); });
    *cancelled = progress.Cancelled();
    return stored;
}

// After a store that did not happen the table is opened afresh, any pending record dropped.
void CViewerDlg::ReopenTable() {
    try {
        if (DbSession().recordset && DbSession().recordset->State() == ado::adStateOpen) DbSession().recordset->Close();
        OpenTable(selection_.table, selection_.database);
    } catch (const ComError& error) {
        ReportDisplayError(*this, error);
    }
}

void CViewerDlg::OnInsertRecord() {
    if (!IsTableOpen()) return;
    QString path;
    if (!PickExternalFile(&path, this, selection_.mediaKind == Multimedia ? FileFilter::Media : FileFilter::Text)) return;

    bool positions = false;
    std::int32_t position = -1;
    try {
        positions = DbSession().recordset->Supports(ado::adApproxPosition);
        if (positions) position = static_cast<std::int32_t>(DbSession().recordset->RecordCount()) + 1;
    } catch (const ComError& error) {
        ReportDisplayError(*this, error);
        return;
    }
    if (path.isEmpty()) return;

    bool cancelled = false;
    if (StoreFile(path, false, &cancelled)) {
        ShowInsertedRecord(positions, position);
        return;
    }
    SetStatus(cancelled ? QStringLiteral("insert cancelled") : QStringLiteral("error adding new record"));
    ReopenTable();
}

// Keys are walked in key order, so the new record need not be the last one: it is found again by
// its key. Only when its key could not be told is the end of the table taken for it.
void CViewerDlg::ShowInsertedRecord(bool positions, std::int32_t endPosition) {
    ado::Recordset& table = *DbSession().recordset;
    const QVariant added = positions ? table.LastAddedBookmark() : QVariant();
    if (added.isNull()) {
        ShowCurrentRecord(positions, endPosition);
    } else {
        try {
            OpenTable(selection_.table, selection_.database);
            table.SetBookmark(added);
        } catch (const ComError& error) {
            ReportDisplayError(*this, error);
            return;
        }
        ShowCurrentRecord(false, -1);
    }
    UpdateRecordCounter(true);
}

void CViewerDlg::OnUpdateRecord() {
    if (!IsTableOpen()) return;
    QString path;
    if (!PickExternalFile(&path, this, selection_.mediaKind == Multimedia ? FileFilter::Media : FileFilter::Text)) return;
    if (path.isEmpty()) return;

    std::int32_t position = -1;
    try {
        position = CurrentPosition(*DbSession().recordset);
    } catch (const ComError& error) {
        ReportDisplayError(*this, error);
        return;
    }
    bool cancelled = false;
    if (StoreFile(path, true, &cancelled)) {
        ShowCurrentRecord(position > 0, position);
        UpdateRecordCounter(true);
        return;
    }
    SetStatus(cancelled ? QStringLiteral("update cancelled") : QStringLiteral("error updating record"));
    ReopenTable();
}

void CViewerDlg::OnDeleteRecord() {
    if (!IsTableOpen()) return;
    ado::Recordset& table = *DbSession().recordset;
    std::int32_t position = -1;
    std::int32_t count = 0;
    try {
        position = CurrentPosition(table);
        count = static_cast<std::int32_t>(table.RecordCount());
    } catch (const ComError& error) {
        ReportDisplayError(*this, error);
        return;
    }
    const QString question = position > 0
                                 ? QStringLiteral("Delete record %1 of %2? This cannot be undone.").arg(position).arg(count)
                                 : QStringLiteral("Delete the current record? This cannot be undone.");
    if (AskYesNo(question) != MessageBoxAnswer::Yes) return;

    try {
        table.Delete();
        table.Close();
        OpenTable(selection_.table, selection_.database);
    } catch (const ComError& error) {
        ReportDisplayError(*this, error);
        return;
    }
    // The record now at that place, or the new last one; "empty data" when none is left.
    const std::int32_t left = count - 1;
    if (position > 0 && left > 0)
        ShowCurrentRecord(true, std::min(position, left));
    else
        ShowCurrentRecord(false, -1);
    UpdateRecordCounter(true);
    if (left <= 0) {
        ThePlayer().ResetGraph(true);
        videoSurface_->hide();
        ClearText();
    }
}

void CViewerDlg::OnSaveRecord() {
    if (!IsTableOpen()) return;
    QString fileName;
    std::int32_t result = 0;
    std::int32_t position = -1;
    try {
        ado::Recordset& table = *DbSession().recordset;
        position = CurrentPosition(table);
        // Text goes out as the save option says: ASCII, or UTF-16LE after FF FE.
        result = ReadMediaField(table, selection_.column, selection_.mediaKind, fileName, ado::adSaveCreateOverWrite,
                                textOptions_.saveAsUnicode ? 0 : 1);
    } catch (const ComError& error) {
        ReportDisplayError(*this, error);
        return;
    }
    if (result < 0) {
        SetStatus(QStringLiteral("empty data"));
        return;
    }
    if (fileName.isEmpty()) {
        SetStatus(QStringLiteral("unknown file format"));
        return;
    }
    const QString source = TempFilePath(fileName);
    const QString extension = QFileInfo(fileName).suffix();
    const QString suggested = (position > 0 ? QStringLiteral("record%1").arg(position) : QStringLiteral("record")) +
                              QLatin1Char('.') + extension;

    QFileDialog chooser(this, QStringLiteral("save record to file..."), lastSaveFolder_ + QLatin1Char('/') + suggested);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilters({QStringLiteral("*.%1 files (*.%1)").arg(extension), QStringLiteral("all files (*)")});
    chooser.setDefaultSuffix(extension);
    if (RunModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    const QString target = chooser.selectedFiles().constFirst();
    lastSaveFolder_ = QFileInfo(target).absolutePath();

    QFile input(source);
    QSaveFile output(target);
    if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly)) {
        ShowMessageBox(QStringLiteral("%1 could not be written: %2")
                           .arg(target, input.isOpen() ? output.errorString() : input.errorString()));
        return;
    }
    ProgressWindow progress(this, QStringLiteral("Saving %1").arg(QFileInfo(target).fileName()), input.size());
    qint64 done = 0;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kStoreChunkSize);
        if (chunk.isEmpty() || output.write(chunk) != chunk.size()) {
            output.cancelWriting();
            break;
        }
        done += chunk.size();
        if (!progress.Report(done)) output.cancelWriting();
        if (progress.Cancelled()) break;
    }
    // Until commit the target is untouched: a cancelled or failed save leaves what was there.
    if (progress.Cancelled()) {
        SetStatus(QStringLiteral("save cancelled"));
        return;
    }
    if (!output.commit()) {
        ShowMessageBox(QStringLiteral("%1 could not be written: %2").arg(target, output.errorString()));
        return;
    }
    SetStatus(QStringLiteral("record saved to %1").arg(QFileInfo(target).fileName()));
}
