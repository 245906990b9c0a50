#pragma once
// The full view: the current record (or the external file shown) in a window of its own that
// can be made as large as the screen. Pictures at fit or 1:1 with zoom and pan, clips with
// Play/Pause and Stop, text in a view that wraps at its width, PDF documents page by page.
//
// It is a plain window, not a skinned one: the skin is artwork of fixed size cut to its outline,
// which cannot grow with the window or fill a screen, and a window that is meant to be resized,
// maximised and made full screen needs the window manager's own frame for that. Around the
// content it keeps the desktop's palette, so it reads under a dark one as under a light one.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class InstanceTempFolder;
class MediaPlayer;
class PictureView;
class QLabel;
class QPdfDocument;
class QPushButton;
class QStackedWidget;
class QTextDocument;
class QTextEdit;

namespace full_view_ids {
constexpr int Picture = 2201, Clip = 2202, Text = 2203, Message = 2204, PlayPause = 2205, Stop = 2206, Prev = 2207, Next = 2208,
              Fit = 2209, ActualSize = 2210, Where = 2211;
}

class FullView : public QWidget {
    Q_OBJECT
public:
    explicit FullView(QWidget* parent = nullptr);
    ~FullView() override;

    // What the main window shows now: a media file (absolute path), a text document (copied),
    // or nothing with the reason why.
    void ShowMedia(const QString& path);
    void ShowText(const QTextDocument& document);
    void ShowNothing(const QString& why);
    void SetCaption(const QString& caption);

    enum class Mode { Nothing, Picture, Pdf, Clip, Text };
    Mode CurrentMode() const { return mode_; }
    int PdfPage() const { return pdfPage_; }
    int PdfPages() const;
    PictureView* Picture() const { return picture_; }
    MediaPlayer* Player() const { return player_.get(); }
    // The picture being decoded off the GUI thread has arrived (tests wait for it).
    bool PictureReady() const { return !decoding_; }

signals:
    void NextWanted();
    void PrevWanted();
    void PictureArrived();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StopClip();
    void ShowPdfPage(int page);
    void DecodePicture(const QString& file);
    void UpdateBar();
    void ToggleFullScreen();
    // A name of its own for the file: the main window replaces its temp file with the next record.
    QString KeepOwnCopy(const QString& path);

    Mode mode_ = Mode::Nothing;
    QString caption_;
    QString ownFile_;
    std::unique_ptr<InstanceTempFolder> folder_;
    std::unique_ptr<MediaPlayer> player_;
    std::unique_ptr<QPdfDocument> pdf_;
    int pdfPage_ = 0;
    unsigned decodeRound_ = 0;
    bool decoding_ = false;
    QStackedWidget* stack_ = nullptr;
    PictureView* picture_ = nullptr;
    class ClipSurface* clip_ = nullptr;
    QTextEdit* text_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* where_ = nullptr;
    QPushButton* playPause_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* fit_ = nullptr;
    QPushButton* actualSize_ = nullptr;
};
