#include "app/ContentView.h"

#include "app/VideoSurface.h"
#include "app/ViewerIds.h"
#include "db/DbSession.h"
#include "media/player/MediaPlayer.h"
#include "media/player/PluginSets.h"
#include "media/rtf/LayoutLimits.h"
#include "media/rtf/RtfReader.h"
#include "platform/ControlIds.h"
#include "platform/TempFolder.h"
#include "platform/TextDecoding.h"
#include "skin/BackgroundDrag.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QTextEdit>

#include <algorithm>

namespace {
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

ContentView::ContentView(TextOptions& options, MessageBoxPresenter presenter, QWidget* window, const QRect& area)
    : QObject(window), options_(options), presenter_(std::move(presenter)), player_(std::make_unique<MediaPlayer>()) {
    frame_ = new QFrame(window);
    frame_->setFrameShape(QFrame::Box);
    SetControlId(frame_, viewer_ids::DisplayFrame);
    frame_->installEventFilter(this);

    surface_ = new VideoSurface(window);
    surface_->hide();

    textViewer_ = new QTextEdit(window);
    textViewer_->setReadOnly(true);
    // Lines run on past the edge (horizontal auto-scroll) without wrapping. QTextEdit::NoWrap does
    // that too, but once the view has shown text it lays each new document out at the width of its
    // own lines, so centred and right-aligned paragraphs end up at the left edge; without wrapping
    // by words the layout keeps the view's width.
    textViewer_->setWordWrapMode(QTextOption::NoWrap);
    SetControlId(textViewer_, viewer_ids::TextViewer);
    textViewer_->hide();

    // Drawn on the frame in the skin's own ink, whatever the palette: the frame is the skin's.
    soundPane_ = new QLabel(window);
    soundPane_->setTextFormat(Qt::PlainText);
    soundPane_->setAlignment(Qt::AlignCenter);
    soundPane_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette ink = soundPane_->palette();
    ink.setColor(QPalette::WindowText, Qt::black);
    soundPane_->setPalette(ink);
    soundPane_->hide();

    clipClock_.setInterval(250);
    connect(&clipClock_, &QTimer::timeout, this, &ContentView::FollowClip);
    SetArea(area);
}

ContentView::~ContentView() = default;

void ContentView::SetArea(const QRect& area) {
    for (QWidget* control : std::initializer_list<QWidget*>{frame_, surface_, textViewer_, soundPane_})
        control->setGeometry(area);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    // Left to the window as before: nothing of its own acts on it.
    if (watched == frame_ && event->type() == QEvent::MouseButtonDblClick) emit DoubleClicked();
    return QObject::eventFilter(watched, event);
}

QString ContentView::ClipTime(qint64 ms) {
    const qint64 tenths = std::max<qint64>(ms, 0) / 100;
    const qint64 seconds = tenths / 10;
    return QStringLiteral("%1:%2.%3").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
}

void ContentView::ForgetMedia() {
    clipClock_.stop();
    soundPane_->hide();
    const bool known = !format_.isEmpty() || picturePixels_.isValid() || clipLengthMs_ > 0;
    format_.clear();
    picturePixels_ = QSize();
    clipLengthMs_ = 0;
    if (known) emit DetailsChanged();
}

void ContentView::FollowClip() {
    if (!player_) return;
    const qint64 length = player_->DurationMs();
    if (length != clipLengthMs_) {
        clipLengthMs_ = length;
        emit DetailsChanged();
    }
    if (!soundPane_->isVisible()) return;
    const QString where = player_->playState == Running  ? QStringLiteral("playing at %1").arg(ClipTime(player_->PositionMs()))
                          : player_->playState == Paused ? QStringLiteral("paused at %1").arg(ClipTime(player_->PositionMs()))
                                                         : QStringLiteral("stopped");
    const QString lengthLine =
        clipLengthMs_ > 0 ? QStringLiteral("length %1").arg(ClipTime(clipLengthMs_)) : QStringLiteral("length not known");
    soundPane_->setText(QStringLiteral("%1 sound\n%2\n%3").arg(format_, lengthLine, where));
}

QString ContentView::Resolve(const QString& path) const {
    return QFileInfo(path).isAbsolute() ? path : TempFilePath(tempFolder_, path);
}

void ContentView::CreateFirstGraph() {
    connect(player_.get(), &MediaPlayer::FrameChanged, this, [this] { surface_->SetFrame(player_->CurrentFrame()); });
    // While a clip cues the window can still be dragged by its background; its buttons wait.
    player_->LetInputPassDuringWaits(&IsBackgroundDrag);
    player_->ResetGraph(true);
}

void ContentView::ReleaseGraph() {
    clipClock_.stop();
    if (!player_) return;
    player_->ResetGraph(false);
    disconnect(player_.get(), nullptr, this, nullptr);
}

void ContentView::ReleasePlayer() { player_.reset(); }

bool ContentView::PrepareMediaRead() {
    surface_->hide();
    ForgetMedia();
    return player_->ResetGraph(true);
}

void ContentView::ShowMediaFile(const QString& path, bool recreate) {
    try {
        if (recreate) {
            surface_->hide();
            ForgetMedia();
            if (!player_->ResetGraph(true)) return;
        }
        QString why;
        // A picture is decoded for the pixels the display frame has, no more.
        player_->SetPictureSize(frame_->size() * frame_->devicePixelRatioF());
        const RenderResult result = player_->RenderFile(Resolve(path), &why);
        if (result == RenderResult::Unsupported) {
            emit StatusChanged(UnsupportedFormatText());
            return;
        }
        if (result != RenderResult::Rendered) {
            emit StatusChanged(QStringLiteral("Error displaying data"));
            return;
        }
        // The picture covers exactly the display frame, whatever its proportions.
        surface_->setGeometry(frame_->geometry());
        surface_->SetFrame(player_->CurrentFrame());
        surface_->setVisible(player_->HasVideo());
        surface_->raise();
        LearnMedia(Resolve(path));
        emit StatusChanged(QString());
    } catch (const std::exception&) {
        emit StatusChanged(QStringLiteral("Error displaying data"));
    }
}

void ContentView::ShowTextFile(const QString& path, bool fromExternalFile) {
    const QString file = Resolve(path);
    ForgetMedia();
    player_->ResetGraph(false);
    surface_->hide();

    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        presenter_.Show(QStringLiteral("%1 could not be opened: %2").arg(QDir::toNativeSeparators(file), input.errorString()));
        return;
    }
    if (!fromExternalFile && options_.rawText) options_.unicode = 1;
    // Only the first part of a long text is read, and the status says so.
    const qint64 limit = options_.rawText ? kPlainTextBytes : kRtfBytes;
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
    if (options_.rawText) {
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
    if (leftOut)
        emit StatusChanged(QStringLiteral("text too long - only the first part is shown"));
    else
        emit StatusChanged(tooDeep ? QStringLiteral("text nested too deeply - the innermost parts are not shown") : QString());
}

void ContentView::ClearText() { textViewer_->clear(); }

void ContentView::HideText() { textViewer_->hide(); }

void ContentView::ShowNothing() {
    // The clock stops before the graph goes: nothing asks a graph on its way out where it plays.
    ForgetMedia();
    player_->ResetGraph(true);
    surface_->hide();
    ClearText();
}

void ContentView::PlayPause() {
    player_->PlayPause();
    FollowClip();
}

void ContentView::Stop() {
    player_->Stop();
    FollowClip();
}

void ContentView::LearnMedia(const QString& file) {
    format_ = QFileInfo(file).suffix().toUpper();
    // The stored size, from the file's header: the frame shown may have been decoded smaller.
    const QSize stored = QImageReader(file).size();
    picturePixels_ = stored.isValid() && player_->HasVideo() ? stored : QSize();
    clipLengthMs_ = player_->DurationMs();
    const bool sound = !player_->HasVideo();
    soundPane_->setVisible(sound);
    if (sound) soundPane_->raise();
    FollowClip();
    // A clip's length may be found only once it plays; a picture has none to wait for.
    if (sound || clipLengthMs_ > 0 || !picturePixels_.isValid()) clipClock_.start();
    emit DetailsChanged();
}
