// Files into records and out of them: external files, insert, update, delete and save.
#include "app/ViewerDlg.h"
#include "dialogs/FailureBox.h"

#include "app/ExternalFilePicker.h"
#include "app/ProgressWindow.h"
#include "app/VideoSurface.h"
#include "db/ComErrorReport.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/MediaField.h"
#include "db/StoreFile.h"
#include "media/player/MediaPlayer.h"
#include "platform/TempFolder.h"
#include "db/ado/Recordset.h"
#include "db/ado/Stream.h"
#include "db/ado/TargetFile.h"
#include "skin/ModalDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextEdit>

namespace {

const QString kErrorOccured = QStringLiteral("Error occured - see Tirvasso log file for details");

// Database errors around a store are told as display errors are: status, log and box.
void ReportDisplayError(CViewerDlg& window, const ComError& error) {
    ReportComError(window.Log(), error);
    window.SetStatus(QStringLiteral("Error displaying data"));
    ShowFailure(window.Presenter(), kErrorOccured, window.Log());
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
    ShowExternalFile(path, Multimedia);
}

void CViewerDlg::OnLoadTextFile() {
    QString path;
    if (!PickExternalFile(&path, this, FileFilter::Text)) return;
    repaint();
    if (path.isEmpty()) return;
    ShowExternalFile(path, Text);
}

void CViewerDlg::ViewFile(const QString& path) {
    // Only the name can tell a text from a media file before it is read: the text viewer shows any
    // bytes, so sniffing the content would call everything unknown to the player text.
    static const QStringList kTextSuffixes = {QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("rtf")};
    const bool text = kTextSuffixes.contains(QFileInfo(path).suffix().toLower());
    if (!text) {
        ClearText();
        textViewer_->hide();
    }
    // Absolute: a relative name would be taken as one in the temp folder.
    ShowExternalFile(QFileInfo(path).absoluteFilePath(), text ? Text : Multimedia);
}

void CViewerDlg::ShowExternalFile(const QString& path, std::int32_t kind) {
    if (kind == Text)
        ShowTextFile(path, true);
    else
        ShowMediaFile(path, true);
    showNormal();
    repaint();
    raise();
    activateWindow();
}

// Stores the file into the open table: a new record, or the current one. Large binary files show
// their progress and can be cancelled, which leaves the table as it was.
std::int32_t CViewerDlg::StoreFile(const QString& path, bool updateCurrent, bool* cancelled) {
    ado::Recordset& table = *session_.recordset;
    *cancelled = false;
    StoreFailure failure = StoreFailure::None;
    std::int32_t stored = 0;
    if (selection_.mediaKind != Multimedia) {
        const bool done = session_.Run(
            [&] { stored = StoreTextFile(runLog_.get(), table, selection_.column, path, updateCurrent ? 1 : 0, &failure); },
            WaitKind::Transfer);
        // Cancelled in the wait window: what the database said then is no error to show.
        *cancelled = !done && !stored;
    } else {
        ProgressWindow progress(
            this, QStringLiteral("Storing %1").arg(QFileInfo(path).fileName()), QFileInfo(path).size(),
            [this] { session_.Cancel(); }, QStringLiteral("the database is still writing..."));
        const DbWorker& worker = session_.Worker();
        session_.Run(
            [&] {
                stored = StoreMediaFile(runLog_.get(), table, selection_.column, path, updateCurrent ? 1 : 0,
                                        [&](qint64 done, qint64) {
                                            progress.ReportFromWorker(done);
                                            return !worker.CancelRequested();
                                        },
                                        &failure);
            },
            WaitKind::Transfer);
        *cancelled = failure == StoreFailure::Stopped;
    }
    if (failure == StoreFailure::Database && !*cancelled) ShowFailure(presenter_, kErrorOccured, runLog_.get());
    return stored;
}

// After a store that did not happen the table is opened afresh, any pending record dropped.
void CViewerDlg::ReopenTable() {
    try {
        session_.Run([this] {
            if (session_.recordset && session_.recordset->State() == ado::adStateOpen) session_.recordset->Close();
            OpenTable(session_, selection_.table, selection_.database);
        });
    } catch (const ComError& error) {
        ReportDisplayError(*this, error);
    }
}

void CViewerDlg::OnInsertRecord() {
    if (!IsTableOpen(session_)) return;
    QString path;
    if (!PickExternalFile(&path, this, selection_.mediaKind == Multimedia ? FileFilter::Media : FileFilter::Text)) return;

    bool positions = false;
    std::int32_t position = -1;
    try {
        session_.Run([&] {
            positions = session_.recordset->Supports(ado::adApproxPosition);
            if (positions) position = static_cast<std::int32_t>(session_.recordset->RecordCount()) + 1;
        });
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
    ado::Recordset& table = *session_.recordset;
    QVariant added;
    session_.Run([&] { added = positions ? table.LastAddedBookmark() : QVariant(); });
    if (added.isNull()) {
        ShowCurrentRecord(positions, endPosition);
    } else {
        try {
            session_.Run([&] {
                OpenTable(session_, selection_.table, selection_.database);
                table.SetBookmark(added);
            });
        } catch (const ComError& error) {
            ReportDisplayError(*this, error);
            return;
        }
        ShowCurrentRecord(false, -1);
    }
    UpdateRecordCounter(true);
}

void CViewerDlg::OnUpdateRecord() {
    if (!IsTableOpen(session_)) return;
    QString path;
    if (!PickExternalFile(&path, this, selection_.mediaKind == Multimedia ? FileFilter::Media : FileFilter::Text)) return;
    if (path.isEmpty()) return;

    std::int32_t position = -1;
    try {
        session_.Run([&] { position = CurrentPosition(*session_.recordset); });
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
    if (!IsTableOpen(session_)) return;
    ado::Recordset& table = *session_.recordset;
    std::int32_t position = -1;
    std::int32_t count = 0;
    try {
        session_.Run([&] {
            position = CurrentPosition(table);
            count = static_cast<std::int32_t>(table.RecordCount());
        });
    } catch (const ComError& error) {
        ReportDisplayError(*this, error);
        return;
    }
    const QString question = position > 0
                                 ? QStringLiteral("Delete record %1 of %2? This cannot be undone.").arg(position).arg(count)
                                 : QStringLiteral("Delete the current record? This cannot be undone.");
    if (presenter_.AskYesNo(question) != MessageBoxAnswer::Yes) return;

    try {
        session_.Run([&] {
            table.Delete();
            table.Close();
            OpenTable(session_, selection_.table, selection_.database);
        });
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
        player_->ResetGraph(true);
        videoSurface_->hide();
        ClearText();
    }
}

void CViewerDlg::OnSaveRecord() {
    if (!IsTableOpen(session_)) return;
    QString extension;
    std::int32_t result = 0;
    std::int32_t position = -1;
    // The value is read once into the stream (its spill file in the private temp folder) and
    // copied once from there into the target.
    ado::Stream value(session_.tempFolder);
    try {
        const bool done = session_.Run(
            [&] {
                ado::Recordset& table = *session_.recordset;
                position = CurrentPosition(table);
                // Text goes out as the save option says: ASCII, or UTF-16LE after FF FE.
                result = ReadMediaValue(runLog_.get(), table, selection_.column, selection_.mediaKind, value, extension,
                                        textOptions_.saveAsUnicode ? 0 : 1);
            },
            WaitKind::Transfer);
        if (!done) {
            SetStatus(QStringLiteral("save cancelled"));
            return;
        }
    } catch (const ComError& error) {
        ReportDisplayError(*this, error);
        return;
    }
    // Text is never changed silently: a text that ASCII cannot hold is read again as UTF-8 when the
    // user agrees, else nothing is saved.
    if (const std::optional<NonAsciiCharacter> found = FirstNonAscii(value)) {
        const QString question = QStringLiteral(
                                     "The text cannot be saved as ASCII: %1 has no ASCII code. "
                                     "Save it as UTF-8 instead? No saves nothing.")
                                     .arg(DescribeNonAscii(*found));
        bool again = false;
        try {
            again = presenter_.AskYesNo(question) == MessageBoxAnswer::Yes &&
                    session_.Run(
                        [&] {
                            value.Close();
                            result = ReadMediaValue(runLog_.get(), *session_.recordset, selection_.column, selection_.mediaKind,
                                                    value, extension, kTextCharsetUtf8);
                        },
                        WaitKind::Transfer);
        } catch (const ComError& error) {
            ReportDisplayError(*this, error);
            return;
        }
        if (!again) {
            SetStatus(QStringLiteral("save cancelled"));
            return;
        }
    }
    if (result < 0) {
        SetStatus(QStringLiteral("empty data"));
        return;
    }
    if (extension.isEmpty()) {
        SetStatus(QStringLiteral("unknown file format"));
        return;
    }
    const QString suffix = extension.mid(1);
    const QString suggested =
        (position > 0 ? QStringLiteral("record%1").arg(position) : QStringLiteral("record")) + QLatin1Char('.') + suffix;

    QFileDialog chooser(this, QStringLiteral("save record to file..."), lastSaveFolder_ + QLatin1Char('/') + suggested);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilters({QStringLiteral("*.%1 files (*.%1)").arg(suffix), QStringLiteral("all files (*)")});
    chooser.setDefaultSuffix(suffix);
    if (RunModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    const QString target = chooser.selectedFiles().constFirst();
    lastSaveFolder_ = QFileInfo(target).absolutePath();

    ado::TargetFile output;
    if (!output.Create(target, ado::TargetFile::Access::AsSaved)) {
        presenter_.Show(QStringLiteral("%1 could not be written: %2").arg(target, output.ErrorString()));
        return;
    }
    const qint64 total = value.Size();
    ProgressWindow progress(this, QStringLiteral("Saving %1").arg(QFileInfo(target).fileName()), total,
                            [this] { session_.Cancel(); });
    // The copy runs on the worker too, so that the window goes on painting while it writes.
    const DbWorker& worker = session_.Worker();
    bool written = true;
    session_.Run(
        [&] {
            try {
                value.SetType(ado::adTypeBinary);
                value.SetPosition(0);
                for (qint64 done = 0; written && done < total && !worker.CancelRequested();) {
                    const QByteArray chunk = value.Read(kStoreChunkSize);
                    written = !chunk.isEmpty() && output.WriteAt(done, chunk.constData(), chunk.size());
                    done += chunk.size();
                    progress.ReportFromWorker(done);
                }
            } catch (const ComError&) {
                written = false;  // the spill file could not be read back
            }
            value.Close();
        },
        WaitKind::Transfer);
    // Until the file is named the target is untouched: a cancelled or failed save leaves what was
    // there, and nothing else.
    if (progress.Cancelled()) {
        output.Discard();
        SetStatus(QStringLiteral("save cancelled"));
        return;
    }
    if (!written || !output.Commit(target, true, true)) {
        const QString why =
            output.ErrorString().isEmpty() ? QStringLiteral("the value could not be read back") : output.ErrorString();
        output.Discard();
        presenter_.Show(QStringLiteral("%1 could not be written: %2").arg(target, why));
        return;
    }
    SetStatus(QStringLiteral("record saved to %1").arg(QFileInfo(target).fileName()));
}
