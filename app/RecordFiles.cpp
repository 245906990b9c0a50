// Files into records and out of them: external files, insert, update, delete and save.
#include "app/ViewerDlg.h"
#include "dialogs/FailureBox.h"

#include "app/ContentView.h"

#include "app/ExternalFilePicker.h"
#include "app/ProgressWindow.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/MediaField.h"
#include "db/StoreFile.h"
#include "db/ado/Recordset.h"
#include "db/ado/Stream.h"
#include "db/ado/TargetFile.h"
#include "platform/ComError.h"
#include "platform/TempFolder.h"
#include "skin/ModalDialog.h"
#include "skin/TransparentStatic.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

void CViewerDlg::OnLoadMediaFile() {
    ClearText();
    content_->HideText();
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
        content_->HideText();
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
    const ViewerSelection selection = Selection();
    *cancelled = false;
    StoreFailure failure = StoreFailure::None;
    std::int32_t stored = 0;
    if (selection.mediaKind != Multimedia) {
        const bool done = session_.Run(
            [&] {
                stored =
                    StoreTextFile(runLog_.get(), *session_.recordset, selection.column, path, updateCurrent ? 1 : 0, &failure);
            },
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
                stored = StoreMediaFile(
                    runLog_.get(), *session_.recordset, selection.column, path, updateCurrent ? 1 : 0,
                    [&](qint64 done, qint64) {
                        progress.ReportFromWorker(done);
                        return !worker.CancelRequested();
                    },
                    &failure);
            },
            WaitKind::Transfer);
        *cancelled = failure == StoreFailure::Stopped;
    }
    if (failure == StoreFailure::Database && !*cancelled) TellDatabaseFailure();
    return stored;
}

// After a store that did not happen the table is opened afresh, any pending record dropped.
void CViewerDlg::ReopenTable() {
    const ViewerSelection selection = Selection();
    try {
        session_.Run([this, &selection] {
            if (session_.recordset && session_.recordset->State() == ado::adStateOpen) session_.recordset->Close();
            OpenTable(session_, selection.table, selection.database);
        });
    } catch (const ComError& error) {
        ReportDisplayError(error);
    }
}

void CViewerDlg::OnInsertRecord() {
    if (!navigator_.TableOpen()) return;
    QString path;
    if (!PickExternalFile(&path, this, Selection().mediaKind == Multimedia ? FileFilter::Media : FileFilter::Text)) return;

    RecordPlace place;
    try {
        place = navigator_.Place(RecordNavigator::Count::WherePositioned);
    } catch (const ComError& error) {
        ReportDisplayError(error);
        return;
    }
    if (path.isEmpty()) return;

    bool cancelled = false;
    if (StoreFile(path, false, &cancelled)) {
        // Keys are walked in key order, so the new record need not be the last one.
        navigator_.ShowAddedRecord(place.positions, place.positions ? place.count + 1 : -1);
        return;
    }
    SetStatus(cancelled ? QStringLiteral("insert cancelled") : QStringLiteral("error adding new record"));
    ReopenTable();
}

void CViewerDlg::OnUpdateRecord() {
    if (!navigator_.TableOpen()) return;
    QString path;
    if (!PickExternalFile(&path, this, Selection().mediaKind == Multimedia ? FileFilter::Media : FileFilter::Text)) return;
    if (path.isEmpty()) return;

    std::int32_t position = -1;
    try {
        position = navigator_.Place(RecordNavigator::Count::No).position;
    } catch (const ComError& error) {
        ReportDisplayError(error);
        return;
    }
    bool cancelled = false;
    if (StoreFile(path, true, &cancelled)) {
        ShowCurrentRecord(position > 0, position);
        UpdateRecordCounter(true);
        // What the record now shows says more, when it has something to say ("empty data").
        if (Label(viewer_ids::Status)->text().isEmpty())
            SetStatus(position > 0 ? QStringLiteral("record %1 updated").arg(position) : QStringLiteral("record updated"));
        return;
    }
    SetStatus(cancelled ? QStringLiteral("update cancelled") : QStringLiteral("error updating record"));
    ReopenTable();
}

void CViewerDlg::OnDeleteRecord() {
    if (!navigator_.TableOpen()) return;
    RecordPlace place;
    try {
        place = navigator_.Place(RecordNavigator::Count::Yes);
    } catch (const ComError& error) {
        ReportDisplayError(error);
        return;
    }
    const QString question =
        place.position > 0 ? QStringLiteral("Delete record %1 of %2? This cannot be undone.").arg(place.position).arg(place.count)
                           : QStringLiteral("Delete the current record? This cannot be undone.");
    if (presenter_.AskYesNo(question) != MessageBoxAnswer::Yes) return;

    std::int32_t left = 0;
    if (!navigator_.DeleteCurrent(place, &left)) return;
    if (left <= 0) content_->ShowNothing();
    // What the record now shown says comes first ("empty data": none is left).
    if (Label(viewer_ids::Status)->text().isEmpty())
        SetStatus(place.position > 0 ? QStringLiteral("record %1 deleted").arg(place.position)
                                     : QStringLiteral("record deleted"));
}

void CViewerDlg::OnSaveRecord() {
    if (!navigator_.TableOpen()) return;
    const ViewerSelection selection = Selection();
    QString extension;
    std::int32_t result = 0;
    std::int32_t position = -1;
    // The value is read once into the stream (its spill file in the private temp folder) and
    // copied once from there into the target.
    ado::Stream value{TempFolderRef(TempFolderPath())};
    try {
        const bool done = session_.Run(
            [&] {
                ado::Recordset& table = *session_.recordset;
                position = table.Supports(ado::adApproxPosition) ? static_cast<std::int32_t>(table.AbsolutePosition()) : -1;
                // Text goes out as the save option says: ASCII, or UTF-16LE after FF FE.
                result = ReadMediaValue(runLog_.get(), table, selection.column, selection.mediaKind, value, extension,
                                        textOptions_.saveAsUnicode ? 0 : 1);
            },
            WaitKind::Transfer);
        if (!done) {
            SetStatus(QStringLiteral("save cancelled"));
            return;
        }
    } catch (const ComError& error) {
        ReportDisplayError(error);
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
                            result = ReadMediaValue(runLog_.get(), *session_.recordset, selection.column, selection.mediaKind,
                                                    value, extension, kTextCharsetUtf8);
                        },
                        WaitKind::Transfer);
        } catch (const ComError& error) {
            ReportDisplayError(error);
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
