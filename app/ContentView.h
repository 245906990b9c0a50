#pragma once
// The viewer's display area: the frame, the picture or video over it, the text view, the sound
// pane, and the media player behind them. The controls are the window's own children, laid over
// one another on the area; this object shows files in them (a record's value written to the temp
// folder, or an external file) and tells what became of them as a status line.

#include "app/navigator/RecordNavigator.h"
#include "platform/MessageBoxes.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <memory>

class MediaPlayer;
class QFrame;
class QLabel;
class QTextEdit;
class QWidget;
class VideoSurface;

class ContentView : public QObject {
    Q_OBJECT
public:
    // The controls go into window, on area. The text options are the window's; reading a
    // record's text in raw mode marks it Unicode.
    ContentView(TextOptions& options, MessageBoxPresenter presenter, QWidget* window, const QRect& area);
    ~ContentView() override;

    // Moves the area (the frame, the picture, the text and the sound pane cover it).
    void SetArea(const QRect& area);

    // Names relative to this folder (ending in "/") are temp files; absolute names external ones.
    void UseTempFolder(const QString& folder) { tempFolder_ = folder; }

    MediaPlayer& Player() { return *player_; }
    QFrame* Frame() const { return frame_; }
    VideoSurface* Surface() const { return surface_; }
    QTextEdit* TextViewer() const { return textViewer_; }

    // The player's first graph, and its release at shut-down (the player itself goes with
    // ReleasePlayer, before the window's closing log entry).
    void CreateFirstGraph();
    void ReleaseGraph();
    void ReleasePlayer();

    // Before a record of a media column is read: the picture goes and a new graph is made; false
    // when the player could not start.
    bool PrepareMediaRead();
    // A media file through the player; recreate first makes a new graph (an external file).
    void ShowMediaFile(const QString& path, bool recreate);
    // A text file in the text view, raw or as RTF as the options say.
    void ShowTextFile(const QString& path, bool fromExternalFile);
    void ClearText();
    void HideText();
    // Nothing is left to show (the last record was deleted).
    void ShowNothing();
    void PlayPause();
    void Stop();

    // What is known of the media file shown: its format (the sniffed extension, as "JPG"), a
    // picture's size in pixels as stored, a clip's length. Empty, invalid or 0 when not (yet) known.
    QString Format() const { return format_; }
    QSize PicturePixels() const { return picturePixels_; }
    qint64 ClipLengthMs() const { return clipLengthMs_; }
    // Sound without a picture: what is loaded and where it plays, shown in the display area.
    QLabel* SoundPane() const { return soundPane_; }
    // "m:ss.t" for a time line's milliseconds.
    static QString ClipTime(qint64 ms);

signals:
    // What a file shown left to say on the status line (empty: nothing).
    void StatusChanged(const QString& text);
    // Format, picture size or clip length changed (a file shown, gone, or a clip's length found).
    void DetailsChanged();
    // A double click on the picture, the clip or the sound pane (the text view keeps its own).
    void DoubleClicked();

protected:
    // Double clicks on the frame (the picture and the sound pane let them through to it).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString Resolve(const QString& path) const;
    // The media file is gone from the display (another comes, or text): so is what was known of it.
    void ForgetMedia();
    // A media file was rendered from file: what it is, and for sound the pane that says so.
    void LearnMedia(const QString& file);
    // The clip's length, once found, and the sound pane's place; while a clip is loaded.
    void FollowClip();

    TextOptions& options_;
    MessageBoxPresenter presenter_;
    QString tempFolder_;
    std::unique_ptr<MediaPlayer> player_;
    QFrame* frame_ = nullptr;
    VideoSurface* surface_ = nullptr;
    QTextEdit* textViewer_ = nullptr;
    QLabel* soundPane_ = nullptr;
    QTimer clipClock_;
    QString format_;
    QSize picturePixels_;
    qint64 clipLengthMs_ = 0;
};
