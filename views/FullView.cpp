/*
 * Shows one record at a time in a window of its own: a still picture, a PDF page, a clip, a text
 * or a plain message. ShowMedia, ShowText and ShowNothing begin by stopping the clip, dropping the
 * PDF and raising decodeRound_; then they set mode_, which decides the buttons, the keys and the
 * text of the bar. Media files are opened through a link or copy in a temporary folder where one
 * can be made, and a file that cannot be shown ends in ShowNothing. Still pictures are decoded on
 * a worker thread, and the round number tells a late result from the one now wanted. Previous and
 * next leave as signals, so the choice of record is made outside this window.
 */
#include "views/FullView.h"

#include "media/image/StillPicture.h"
#include "media/player/MediaPlayer.h"
#include "platform/ControlIds.h"
#include "platform/InstanceTempFolder.h"
#include "views/PictureView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <unistd.h>
#include <algorithm>
#include <thread>

// A clip's frames, shown whole and centred with their proportions kept.
class ClipSurface : public QWidget {
public:
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first,
    // which avoids flicker between frames.
    explicit ClipSurface(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void SetFrame(const QImage& frame) {
        frame_ = frame;
        update();
    }
    // The note is seen only while there is no frame; a frame set later covers it without clearing
    // it.
    void SetNote(const QString& note) {
        note_ = note;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x20, 0x20, 0x20));
        if (frame_.isNull()) {
            painter.setPen(QColor(0xE0, 0xE0, 0xE0));
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, note_);
            return;
        }
        // A 1920 x 1080 frame in a 900 x 700 view becomes 900 x 506.25 and starts 96.875 down,
        // leaving dark bands above and below.
        QSizeF shown = QSizeF(frame_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame_);
    }

private:
    QImage frame_;
    QString note_;
};

namespace {

// Pages are drawn for a view up to this size, zoom included, on the longer side.
constexpr int kMostPageSide = 4096;

// The content is tried first, so a PDF under another suffix is found. The suffix alone is also
// enough: a damaged or unreadable .pdf then gets the PDF message instead of going to the player.
bool IsPdf(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-") return true;
    return QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

QPushButton* BarButton(const QString& text, int id, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    SetControlId(button, id);
    // The keys of the window stay with it: the bar is for the mouse.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

FullView::FullView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Tirvasso"));
    // Closing only hides the window, so the same object can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    folder_ = std::make_unique<InstanceTempFolder>(QDir::tempPath());
    player_ = std::make_unique<MediaPlayer>();
    // clip_ does not exist yet; the lambda reads it when a frame arrives, so no frame may be
    // announced before the constructor has made it.
    connect(player_.get(), &MediaPlayer::FrameChanged, this, [this] { clip_->SetFrame(player_->CurrentFrame()); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    picture_ = new PictureView(stack_);
    SetControlId(picture_, full_view_ids::Picture);
    clip_ = new ClipSurface(stack_);
    SetControlId(clip_, full_view_ids::Clip);
    clip_->setAccessibleName(tr("Clip"));
    text_ = new QTextEdit(stack_);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QTextEdit::WidgetWidth);
    text_->installEventFilter(this);
    SetControlId(text_, full_view_ids::Text);
    text_->setAccessibleName(tr("Text"));
    message_ = new QLabel(stack_);
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    SetControlId(message_, full_view_ids::Message);
    for (QWidget* page : {static_cast<QWidget*>(picture_), static_cast<QWidget*>(clip_), static_cast<QWidget*>(text_),
                          static_cast<QWidget*>(message_)})
        stack_->addWidget(page);
    layout->addWidget(stack_, 1);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 4, 6, 4);
    auto* prev = BarButton(tr("Prev"), full_view_ids::Prev, bar);
    auto* next = BarButton(tr("Next"), full_view_ids::Next, bar);
    fit_ = BarButton(tr("Fit"), full_view_ids::Fit, bar);
    actualSize_ = BarButton(tr("1:1"), full_view_ids::ActualSize, bar);
    playPause_ = BarButton(QStringLiteral("Play/Pause"), full_view_ids::PlayPause, bar);
    stop_ = BarButton(QStringLiteral("Stop"), full_view_ids::Stop, bar);
    where_ = new QLabel(bar);
    where_->setTextFormat(Qt::PlainText);
    SetControlId(where_, full_view_ids::Where);
    barLayout->addWidget(prev);
    barLayout->addWidget(next);
    barLayout->addSpacing(12);
    barLayout->addWidget(fit_);
    barLayout->addWidget(actualSize_);
    barLayout->addWidget(playPause_);
    barLayout->addWidget(stop_);
    barLayout->addSpacing(12);
    barLayout->addWidget(where_, 1);
    layout->addWidget(bar);

    connect(prev, &QPushButton::clicked, this, &FullView::PrevWanted);
    connect(next, &QPushButton::clicked, this, &FullView::NextWanted);
    connect(fit_, &QPushButton::clicked, picture_, &PictureView::Fit);
    connect(actualSize_, &QPushButton::clicked, picture_, &PictureView::ActualSize);
    connect(playPause_, &QPushButton::clicked, this, [this] { player_->PlayPause(); });
    connect(stop_, &QPushButton::clicked, this, [this] { player_->Stop(); });
    connect(picture_, &PictureView::ZoomChanged, this, &FullView::UpdateBar);

    resize(900, 700);
    // Must come last: it uses the player, the clip surface, the message label, the stack and the
    // bar's widgets.
    ShowNothing(QString());
}

FullView::~FullView() {
    // The graph lets go of its file before the folder goes.
    player_->ResetGraph(false);
}

// Zero when the record shown is not a PDF.
int FullView::PdfPages() const { return pdf_ ? pdf_->pageCount() : 0; }

void FullView::SetCaption(const QString& caption) {
    caption_ = caption;
    setWindowTitle(caption.isEmpty() ? QStringLiteral("Tirvasso") : caption + QStringLiteral(" - Tirvasso"));
}

// Clearing the frame as well keeps the last image of one clip from showing when the next one
// opens.
void FullView::StopClip() {
    player_->ResetGraph(false);
    clip_->SetFrame(QImage());
}

// Gives the record a name in this window's own folder, by hard link if possible and by copy
// otherwise. With no folder, or when both fail, the caller's path is used as it is. ShowMedia
// raises decodeRound_ before calling this, so the name belongs to the new round.
QString FullView::KeepOwnCopy(const QString& path) {
    if (folder_->Path().isEmpty()) return path;
    // Each record its own name, so that a picture still being decoded keeps its file.
    static constexpr int kNames = 4;
    // Four names are used in turn: round 5 gives shown-1, which round 9 takes again.
    QString own = folder_->Path() + QStringLiteral("shown-%1.%2").arg(decodeRound_ % kNames).arg(QFileInfo(path).suffix());
    // Neither link() nor QFile::copy replaces an existing file, so a name left from four rounds
    // ago has to go first.
    QFile::remove(own);
    // A second name for the same file costs nothing; the main window's next record then replaces
    // its own name without touching this one.
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(own).constData()) == 0) return own;
    // A hard link cannot cross file systems; the copy covers that case.
    if (QFile::copy(path, own)) return own;
    return path;
}

void FullView::ShowMedia(const QString& path) {
    // The player and the PDF document let go of the previous file before its name can be reused.
    StopClip();
    pdf_.reset();
    ++decodeRound_;
    ownFile_ = KeepOwnCopy(path);
    if (IsPdf(ownFile_)) {
        pdf_ = std::make_unique<QPdfDocument>();
        if (pdf_->load(ownFile_) == QPdfDocument::Error::None && pdf_->pageCount() > 0) {
            // The mode is set before the page is drawn, because ShowPdfPage ends in UpdateBar,
            // which reads it.
            mode_ = Mode::Pdf;
            stack_->setCurrentWidget(picture_);
            ShowPdfPage(0);
            return;
        }
        pdf_.reset();
        ShowNothing(tr("This PDF document cannot be shown."));
        return;
    }
    // An animated GIF is left to the player below, so that it moves.
    if (IsStillPictureFile(ownFile_) && !IsAnimatedGif(ownFile_)) {
        mode_ = Mode::Picture;
        stack_->setCurrentWidget(picture_);
        DecodePicture(ownFile_);
        UpdateBar();
        return;
    }
    mode_ = Mode::Clip;
    stack_->setCurrentWidget(clip_);
    // Clears the note of an earlier clip while this one is being opened.
    clip_->SetNote(QString());
    QString why;
    const RenderResult result = player_->ResetGraph(true) ? player_->RenderFile(ownFile_, &why) : RenderResult::Failed;
    if (result != RenderResult::Rendered) {
        ShowNothing(result == RenderResult::Unsupported ? QStringLiteral("The format is not supported")
                                                        : QStringLiteral("Error displaying data"));
        return;
    }
    // Sound alone brings no frame, so the surface shows this note in its place.
    clip_->SetNote(player_->HasVideo() ? QString() : tr("Sound: press Play/Pause to listen"));
    clip_->SetFrame(player_->CurrentFrame());
    UpdateBar();
}

// Returns at once with an empty view; the result comes back through the event queue.
// PictureArrived is emitted after a failed decode too, but not for a result that was dropped.
void FullView::DecodePicture(const QString& file) {
    // Decoded at its stored size (within the picture limits), off the user-interface thread: a
    // large photo takes longer than a frame of the window may.
    decoding_ = true;
    picture_->SetImage(QImage());
    const unsigned round = decodeRound_;
    // The window may be destroyed while the detached thread still runs. The worker only carries
    // this pointer along; it is tested and used on the user-interface thread.
    QPointer<FullView> self(this);
    std::thread([self, file, round] {
        QString why;
        bool unsupported = false;
        QImage image = LoadStillPicture(file, QSize(), &why, &unsupported);
        // Posted to the application object rather than to the window, which may no longer exist by
        // then.
        QMetaObject::invokeMethod(
            qApp,
            [self, round, image = std::move(image), why, unsupported] {
                // If round 7 is still decoding when the next record starts round 8, the result of
                // 7 ends here and leaves the newer view untouched.
                if (!self || self->decodeRound_ != round) return;
                self->decoding_ = false;
                if (image.isNull()) {
                    self->ShowNothing(unsupported ? QStringLiteral("The format is not supported") : why);
                } else {
                    self->picture_->SetImage(image);
                    self->UpdateBar();
                }
                emit self->PictureArrived();
            },
            Qt::QueuedConnection);
    }).detach();
}

// Takes any page number and brings it into range, so the key handler can ask for one page past
// either end and stay where it is. The clamp needs at least one page, which ShowMedia checks
// before it keeps the document.
void FullView::ShowPdfPage(int page) {
    if (!pdf_) return;
    pdfPage_ = std::clamp(page, 0, pdf_->pageCount() - 1);
    // Drawn at twice the page's size at 96 dots an inch (points are 1/72 inch), so that zooming in
    // a step or two stays sharp, within what a page may take.
    QSizeF points = pdf_->pagePointSize(pdfPage_);
    // A page that reports no size is drawn as 595 x 842 points.
    if (points.isEmpty()) points = QSizeF(595, 842);
    QSize pixels = (points * (96.0 / 72.0) * 2.0 * devicePixelRatioF()).toSize();
    // Only shrinks, and keeps the proportions. A page of 595 x 842 points gives 1587 x 2245 pixels
    // at a device ratio of 1 and is left alone; at 2 it would be 3173 x 4491 and comes down to
    // 2893 x 4096.
    pixels = pixels.scaled(pixels.boundedTo(QSize(kMostPageSide, kMostPageSide)), Qt::KeepAspectRatio);
    QImage image = pdf_->render(pdfPage_, pixels);
    if (!image.isNull()) {
        // Parts of the page that nothing is painted on come out transparent, so the page is laid
        // on white paper.
        QImage white(image.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        // The temporary painter ends with this statement, so painting is finished before the image
        // is handed on.
        QPainter(&white).drawImage(0, 0, image);
        image = white;
    }
    picture_->SetImage(image);
    UpdateBar();
}

// Shows a clone, so the caller keeps its document and may change or delete it afterwards.
void FullView::ShowText(const QTextDocument& document) {
    StopClip();
    pdf_.reset();
    ++decodeRound_;
    decoding_ = false;
    mode_ = Mode::Text;
    QTextDocument* copy = document.clone(text_);
    // The view's first document is its own and goes with setDocument; the copies are ours.
    QTextDocument* old = text_->document();
    // Worked out before setDocument, which may delete the view's first document; after that, old
    // could no longer be read. Earlier clones have text_ as parent and are deleted here once
    // replaced.
    const bool ours = old && old->parent() == text_;
    text_->setDocument(copy);
    if (ours) delete old;
    text_->moveCursor(QTextCursor::Start);
    stack_->setCurrentWidget(text_);
    UpdateBar();
}

// Also the way out for failed loads. Raising the round drops a decode still under way, so it
// cannot replace the message later.
void FullView::ShowNothing(const QString& why) {
    StopClip();
    pdf_.reset();
    ++decodeRound_;
    decoding_ = false;
    mode_ = Mode::Nothing;
    message_->setText(why.isEmpty() ? tr("Nothing is shown in the main window.") : why);
    stack_->setCurrentWidget(message_);
    UpdateBar();
}

// Derives the whole bar from the current state, so it has to run after each change of mode, page,
// image or zoom.
void FullView::UpdateBar() {
    const bool picture = mode_ == Mode::Picture || mode_ == Mode::Pdf;
    fit_->setVisible(picture);
    actualSize_->setVisible(picture);
    playPause_->setVisible(mode_ == Mode::Clip);
    stop_->setVisible(mode_ == Mode::Clip);
    QString where;
    // Mode::Pdf implies a loaded document here: code that drops pdf_ must change mode_ before the
    // bar is updated. Pages count from 0 inside and from 1 on screen.
    if (mode_ == Mode::Pdf) where = tr("Page %1 of %2 (Page Up / Page Down)").arg(pdfPage_ + 1).arg(pdf_->pageCount());
    // While a picture is still being decoded its image is null, and the size and zoom are left
    // out. For a PDF the size is that of the drawn page in pixels, and a zoom of 0.5 reads as 50%.
    if (picture && !picture_->Image().isNull()) {
        const QString zoom = tr("%1 x %2 pixels, %3%")
                                 .arg(picture_->Image().width())
                                 .arg(picture_->Image().height())
                                 .arg(qRound(picture_->Zoom() * 100));
        where = where.isEmpty() ? zoom : where + QStringLiteral(" - ") + zoom;
    }
    where_->setText(where);
}

void FullView::ToggleFullScreen() {
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

bool FullView::eventFilter(QObject* watched, QEvent* event) {
    // The text view keeps Page Up / Page Down and the arrows up and down for scrolling; the keys
    // of the window itself reach it from there too.
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Escape:
        // Returning true keeps the text view from acting on the same key a second time.
        case Qt::Key_F11: keyPressEvent(key); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FullView::keyPressEvent(QKeyEvent* event) {
    const bool picture = mode_ == Mode::Picture || mode_ == Mode::Pdf;
    switch (event->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_F11: ToggleFullScreen(); return;
    case Qt::Key_Right: emit NextWanted(); return;
    case Qt::Key_Left: emit PrevWanted(); return;
    case Qt::Key_PageDown:
        if (mode_ == Mode::Pdf) ShowPdfPage(pdfPage_ + 1);
        // Outside a PDF the key is still consumed and does nothing.
        return;
    case Qt::Key_PageUp:
        if (mode_ == Mode::Pdf) ShowPdfPage(pdfPage_ - 1);
        return;
    case Qt::Key_Plus:
    // On many keyboards plus is Shift with the equals key, so zooming in works without Shift.
    case Qt::Key_Equal:
        if (picture) picture_->ZoomIn();
        return;
    case Qt::Key_Minus:
        if (picture) picture_->ZoomOut();
        return;
    case Qt::Key_0:
        if (picture) picture_->Fit();
        return;
    case Qt::Key_Space:
        if (mode_ == Mode::Clip) player_->PlayPause();
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void FullView::closeEvent(QCloseEvent* event) {
    // A clip stops with the window; it starts again on the next record shown.
    StopClip();
    // Leaves full screen first, so the window comes back at its normal size when shown again.
    if (isFullScreen()) showNormal();
    QWidget::closeEvent(event);
}
