// Showing a file in the display area: media through the player, text through the text viewer.
#include "app/ViewerDlg.h"

#include "app/VideoSurface.h"
#include "app/ViewerViews.h"
#include "db/DbSession.h"
#include "media/player/MediaPlayer.h"
#include "media/player/PluginSets.h"
#include "media/rtf/LayoutLimits.h"
#include "media/rtf/RtfReader.h"
#include "platform/TempFolder.h"
#include "platform/TextDecoding.h"
#include "skin/BackgroundDrag.h"
#include "skin/TextOptionsDlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextEdit>

namespace {
// A name relative to the window's temp folder names a temp file; an absolute one an external file.
QString ResolveAgainstTempFolder(const QString& folder, const QString& path) {
    return QFileInfo(path).isAbsolute() ? path : TempFilePath(folder, path);
}

// How much of a text file is read to show it: as UTF-16 after its mark, as many characters as the
// view lays out; RTF may spend far more of its bytes on markup and pictures.
constexpr qint64 kPlainTextBytes = 2 * MaxDocumentCharacters + 2;
constexpr qint64 kRtfBytes = 8 * 1024 * 1024;

// setPlainText gives the whole text the format at the view's cursor, which after an RTF is that of
// the RTF's first character (its heading, say). Plain text starts from the view's own format.
void ShowPlainText(QTextEdit& view, const QString& text) {
    view.setCurrentCharFormat(QTextCharFormat());
    view.setPlainText(text);
}
}  // namespace

void CViewerDlg::CreateFirstGraph() {
    connect(player_.get(), &MediaPlayer::FrameChanged, this, [this] { videoSurface_->SetFrame(player_->CurrentFrame()); });
    // While a clip cues the window can still be dragged by its background; its buttons wait.
    player_->LetInputPassDuringWaits(&IsBackgroundDrag);
    player_->ResetGraph(true);
}

void CViewerDlg::ReleaseGraph() {
    player_->ResetGraph(false);
    disconnect(player_.get(), nullptr, this, nullptr);
}

void CViewerDlg::ShowMediaFile(const QString& path, bool recreate) {
    if (views_) views_->ContentShown(path, Multimedia);
    try {
        if (recreate) {
            videoSurface_->hide();
            if (!player_->ResetGraph(true)) return;
        }
        QString why;
        // A picture is decoded for the pixels the display frame has, no more.
        player_->SetPictureSize(displayFrame_->size() * displayFrame_->devicePixelRatioF());
        const RenderResult result = player_->RenderFile(ResolveAgainstTempFolder(TempFolderPath(), path), &why);
        if (result == RenderResult::Unsupported) {
            SetStatus(UnsupportedFormatText());
            return;
        }
        if (result != RenderResult::Rendered) {
            SetStatus(QStringLiteral("Error displaying data"));
            return;
        }
        // The picture covers exactly the display frame, whatever its proportions.
        videoSurface_->setGeometry(displayFrame_->geometry());
        videoSurface_->SetFrame(player_->CurrentFrame());
        videoSurface_->setVisible(player_->HasVideo());
        videoSurface_->raise();
        SetStatus(QString());
    } catch (const std::exception&) {
        SetStatus(QStringLiteral("Error displaying data"));
    }
}

void CViewerDlg::ShowTextFile(const QString& path, bool fromExternalFile) {
    const QString file = ResolveAgainstTempFolder(TempFolderPath(), path);
    player_->ResetGraph(false);
    videoSurface_->hide();

    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        presenter_.Show(QStringLiteral("%1 could not be opened: %2").arg(QDir::toNativeSeparators(file), input.errorString()));
        return;
    }
    if (!fromExternalFile && textOptions_.rawText) textOptions_.unicode = 1;
    // Only the first part of a long text is read, and the status says so.
    const qint64 limit = textOptions_.rawText ? kPlainTextBytes : kRtfBytes;
    const bool whole = input.size() <= limit;
    const QByteArray bytes = input.read(limit);
    input.close();

    // The content's own mark, not the option, says how it is encoded: a record's text arrives
    // marked in raw mode and unmarked 8-bit in RTF mode, whatever the option was left at, and an
    // external file says for itself whether it is UTF-16. RTF that arrives as UTF-16 is decoded
    // first and then read as RTF. Text taller than the layout can take is shown up to where it fits.
    bool leftOut = false;
    bool tooDeep = false;
    const QFont& font = textViewer_->document()->defaultFont();
    auto showPlain = [&](const QByteArray& start, bool isWhole) {
        ShowPlainText(*textViewer_, FitPlainTextToLayout(DecodeTextFileStart(start, isWhole), font, &leftOut));
        leftOut = leftOut || !isWhole;
    };
    if (textOptions_.rawText) {
        showPlain(bytes, whole);
    } else {
        QTextDocument* document = textViewer_->document();
        const bool isRtf = HasUtf16Mark(bytes) ? ReadRtf(DecodeTextFileStart(bytes, whole), *document, &leftOut, &tooDeep)
                                               : ReadRtf(bytes, *document, &leftOut, &tooDeep);
        // Content that is not RTF shows as it is.
        if (!isRtf)
            showPlain(bytes.left(kPlainTextBytes), whole && bytes.size() <= kPlainTextBytes);
        else
            leftOut = leftOut || !whole;
    }
    // The reader writes through a cursor of its own, which drags the view's cursor to the end.
    textViewer_->moveCursor(QTextCursor::Start);
    textViewer_->show();
    textViewer_->raise();
    textViewer_->setReadOnly(true);
    if (views_) views_->ContentShown(path, Text);
    if (leftOut)
        SetStatus(QStringLiteral("text too long - only the first part is shown"));
    else
        SetStatus(tooDeep ? QStringLiteral("text nested too deeply - the innermost parts are not shown") : QString());
}

void CViewerDlg::ClearText() { textViewer_->clear(); }

void CViewerDlg::OnPlayPause() { player_->PlayPause(); }

void CViewerDlg::OnStop() { player_->Stop(); }

void CViewerDlg::OnTextOptions() {
    CTextOptionsDlg dialog(this);
    dialog.unicodeFlag = textOptions_.unicode;
    dialog.displayChoice = textOptions_.rawText ? 0 : 1;
    dialog.saveChoice = textOptions_.saveAsUnicode;
    if (dialog.DoModal() == QDialog::Accepted) {
        textOptions_.unicode = dialog.unicodeFlag;
        textOptions_.rawText = dialog.displayChoice == 0 ? 1 : 0;
        textOptions_.saveAsUnicode = dialog.saveChoice;
        // The redisplay's own status ("empty data", "Error displaying data", ...) is the one to keep.
        if (selection_.mediaKind == Text) {
            ShowCurrentRecord(false, -1);
            return;
        }
    }
    SetStatus(QString());
}
