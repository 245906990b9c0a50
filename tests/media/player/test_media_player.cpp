#include "media/player/GstErrorMap.h"
#include "media/player/MediaPlayer.h"
#include "media/player/SoundEffect.h"
#include "tests/support/LoopProbe.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/StallingDecoder.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gst/gst.h>

#include <memory>
#include <vector>

namespace {

enum class Kind { Picture, Animation, Sound, Video };

// A sample of the fixtures by its name; a file made by the test by its absolute path.
QString Sample(const QString& name) {
    if (QFileInfo(name).isAbsolute()) return name;
    return QDir(qEnvironmentVariable("TIRVASSO_SOURCE_DIR")).filePath("tests/fixtures/media/" + name);
}

// Every sample a user could meet, with what it must show.
void AddEverySample() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("jpeg") << "sample.jpg" << Kind::Picture;
    QTest::newRow("bmp") << "sample.bmp" << Kind::Picture;
    QTest::newRow("gif still") << "sample.gif" << Kind::Picture;
    QTest::newRow("tga") << "sample.tga" << Kind::Picture;
    QTest::newRow("gif animated") << "animated.gif" << Kind::Animation;
    QTest::newRow("wav") << "sample.wav" << Kind::Sound;
    QTest::newRow("mpeg audio layer 2") << "sample.mpa" << Kind::Sound;
    QTest::newRow("mp3 id3v2") << "sample.mp3" << Kind::Sound;
    QTest::newRow("mp3 id3v1") << "sample-id3v1.mp3" << Kind::Sound;
    QTest::newRow("au") << "sample.au" << Kind::Sound;
    QTest::newRow("aiff") << "sample.aif" << Kind::Sound;
    QTest::newRow("midi") << "sample.mid" << Kind::Sound;
    QTest::newRow("avi") << "sample.avi" << Kind::Video;
    QTest::newRow("quicktime") << "sample.mov" << Kind::Video;
    QTest::newRow("mpeg program stream") << "sample.mpg" << Kind::Video;
}

void AddClips() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("wav") << "sample.wav" << Kind::Sound;
    QTest::newRow("mpeg audio layer 2") << "sample.mpa" << Kind::Sound;
    QTest::newRow("mp3 id3v2") << "sample.mp3" << Kind::Sound;
    QTest::newRow("mp3 id3v1") << "sample-id3v1.mp3" << Kind::Sound;
    QTest::newRow("au") << "sample.au" << Kind::Sound;
    QTest::newRow("aiff") << "sample.aif" << Kind::Sound;
    QTest::newRow("midi") << "sample.mid" << Kind::Sound;
    QTest::newRow("avi") << "sample.avi" << Kind::Video;
    QTest::newRow("quicktime") << "sample.mov" << Kind::Video;
    QTest::newRow("mpeg program stream") << "sample.mpg" << Kind::Video;
}

// Takes every decoder for the given caps out of autoplugging while it lives, as if its plug-in
// were not installed.
class HiddenDecoders {
public:
    explicit HiddenDecoders(const char* capsText) {
        GstCaps* caps = gst_caps_from_string(capsText);
        GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
        for (GList* item = factories; item; item = item->next) {
            auto* factory = GST_ELEMENT_FACTORY(item->data);
            if (!gst_element_factory_can_sink_any_caps(factory, caps)) continue;
            auto* feature = GST_PLUGIN_FEATURE(factory);
            hidden_.emplace_back(GST_PLUGIN_FEATURE(gst_object_ref(feature)), gst_plugin_feature_get_rank(feature));
            gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
        }
        gst_plugin_feature_list_free(factories);
        gst_caps_unref(caps);
    }
    ~HiddenDecoders() {
        for (auto& [feature, rank] : hidden_) {
            gst_plugin_feature_set_rank(feature, rank);
            gst_object_unref(feature);
        }
    }
    HiddenDecoders(const HiddenDecoders&) = delete;
    HiddenDecoders& operator=(const HiddenDecoders&) = delete;
    bool Any() const { return !hidden_.empty(); }

private:
    std::vector<std::pair<GstPluginFeature*, guint>> hidden_;
};

// The GStreamer elements, pads and buses made since Start() that are still alive, as the leaks
// tracer of initTestCase tells them (by type name and address; it never hands out the objects).
class MadeAndAlive {
public:
    MadeAndAlive() {
        GList* tracers = gst_tracing_get_active_tracers();
        for (GList* item = tracers; item; item = item->next) {
            auto* tracer = static_cast<GstObject*>(item->data);
            if (!tracer_ && qstrcmp(GST_OBJECT_NAME(tracer), "clips") == 0) tracer_ = GST_OBJECT(gst_object_ref(tracer));
        }
        g_list_free_full(tracers, gst_object_unref);
        if (tracer_) g_signal_emit_by_name(tracer_, "activity-start-tracking");
    }
    ~MadeAndAlive() {
        if (!tracer_) return;
        g_signal_emit_by_name(tracer_, "activity-stop-tracking");
        gst_object_unref(tracer_);
    }
    MadeAndAlive(const MadeAndAlive&) = delete;
    MadeAndAlive& operator=(const MadeAndAlive&) = delete;

    bool Tracing() const { return tracer_ != nullptr; }

    QStringList Now() {
        if (!tracer_) return {QStringLiteral("no tracer")};
        GstStructure* checkpoint = nullptr;
        g_signal_emit_by_name(tracer_, "activity-get-checkpoint", &checkpoint);
        if (checkpoint) {
            ForEach(checkpoint, "objects-created-list",
                    [this](const QString& address, const QString& type) { alive_.insert(address, type); });
            ForEach(checkpoint, "objects-removed-list",
                    [this](const QString& address, const QString&) { alive_.remove(address); });
            gst_structure_free(checkpoint);
        }
        QStringList names = alive_.values();
        names.sort();
        return names;
    }

private:
    template <typename F>
    static void ForEach(const GstStructure* checkpoint, const char* field, F take) {
        const GValue* list = gst_structure_get_value(checkpoint, field);
        for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
            const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(list, i));
            take(QString::fromUtf8(gst_structure_get_string(entry, "address")),
                 QString::fromUtf8(gst_structure_get_string(entry, "type-name")));
        }
    }

    GstObject* tracer_ = nullptr;
    QMap<QString, QString> alive_;
};

// A window that counts the input and the close requests it is given.
class CountingWindow : public QWindow {
public:
    int input = 0;
    int closes = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++input; }
    void mouseReleaseEvent(QMouseEvent*) override { ++input; }
    void keyPressEvent(QKeyEvent*) override { ++input; }
    void keyReleaseEvent(QKeyEvent*) override { ++input; }
    void closeEvent(QCloseEvent*) override { ++closes; }
};

}  // namespace

// Renders a sample and ends the test function when it does not render.
#define QVERIFY_RENDERS(file)                                                                 \
    do {                                                                                      \
        QString why_;                                                                         \
        const RenderResult result_ = player->RenderFile(Sample(file), &why_);                 \
        QVERIFY2(result_ == RenderResult::Rendered, qPrintable(QString(file) + ": " + why_)); \
    } while (false)

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(RenderResult)

class MediaPlayerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MediaPlayer> player;
    QTemporaryDir stalling_;
    QString StallingClipPath(bool cuesOnce) const {
        return stalling_.filePath(cuesOnce ? "cues-once.stall" : "never-cues.stall");
    }
    // Threads of the process before any clip: the test's own and whatever GStreamer starts up.
    int idleThreads_ = 0;

private slots:
    void initTestCase() {
        // Counts every element, pad and bus alive, so that a test can tell whether a released
        // clip left any behind. Set first: the first player starts GStreamer.
        qputenv("GST_TRACERS", "leaks(name=clips,filters=\"GstElement,GstPad,GstBus\")");
        {
            // The player starts GStreamer itself, off this thread. Before any graph the buttons do
            // nothing at all; a still picture needs no GStreamer, and the first clip waits for it.
            MediaPlayer early;
            early.PlayPause();
            QCOMPARE(early.playState, Stopped);
            early.Stop();
            QCOMPARE(early.playState, Stopped);
            QCOMPARE(early.RenderFile(Sample("sample.jpg")), RenderResult::Failed);  // no graph yet
            QVERIFY(early.ResetGraph(true));
            QCOMPARE(early.RenderFile(Sample("sample.jpg")), RenderResult::Rendered);
            QCOMPARE(early.RenderFile(Sample("sample.wav")), RenderResult::Rendered);
            QVERIFY(gst_is_initialized());
        }
        GError* error = nullptr;
        QVERIFY2(gst_init_check(nullptr, nullptr, &error), error ? error->message : "");
        QCOMPARE(qgetenv("TIRVASSO_AUDIO_SINK"), QByteArray("fakesink"));
        QVERIFY(RegisterStallingDecoder());
        QVERIFY(stalling_.isValid());
        for (const bool cuesOnce : {false, true}) {
            QFile clip(StallingClipPath(cuesOnce));
            QVERIFY(clip.open(QIODevice::WriteOnly));
            clip.write(StallingClip(cuesOnce));
        }
        idleThreads_ = ProcessUsage::Settled().threads;
    }

    void init() {
        player = std::make_unique<MediaPlayer>();
        QVERIFY(player->ResetGraph(true));
    }

    void cleanup() { player.reset(); }

    void rendersCuedOnFirstFrame_data() { AddEverySample(); }
    void rendersCuedOnFirstFrame() {
        QFETCH(QString, file);
        QFETCH(Kind, kind);
        QSignalSpy frames(player.get(), &MediaPlayer::FrameChanged);
        QVERIFY_RENDERS(file);
        QCOMPARE(player->playState, Paused);
        QCOMPARE(player->PositionMs(), 0);
        QCOMPARE(player->ClipEnded(), false);
        if (kind == Kind::Sound) {
            QVERIFY(!player->HasVideo());
            QVERIFY(player->CurrentFrame().isNull());
            // MPEG audio without a Xing header knows its length only once a few frames are parsed.
            QTRY_VERIFY(player->DurationMs() > 0);
            return;
        }
        QVERIFY(player->HasVideo());
        const QImage frame = player->CurrentFrame();
        QCOMPARE(frame.size(), QSize(64, 48));
        QVERIFY(frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32);
        QVERIFY(frames.count() >= 1);
        if (kind == Kind::Video) QVERIFY(player->DurationMs() > 0);
    }

    // Today's formats, as the viewer names them: each picture shows at its size, each clip is cued
    // on its first frame (video) or silent (sound), plays on Play and goes back to its start on Stop.
    void todaysFormatsShowAndPlay_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QSize>("size");
        const QSize picture(16, 12), film(32, 24);
        QTest::newRow("png") << "sample.png" << Kind::Picture << picture;
        QTest::newRow("webp") << "sample.webp" << Kind::Picture << picture;
        QTest::newRow("tiff") << "sample.tif" << Kind::Picture << picture;
        QTest::newRow("ico") << "sample.ico" << Kind::Picture << QSize(16, 16);
        QTest::newRow("svg") << "sample.svg" << Kind::Picture << picture;
        QTest::newRow("heic") << "sample.heic" << Kind::Picture << picture;
        QTest::newRow("avif") << "sample.avif" << Kind::Picture << picture;
        QTest::newRow("pdf first page") << "sample.pdf" << Kind::Picture << QSize(80, 60);
        QTest::newRow("flac") << "sample.flac" << Kind::Sound << QSize();
        QTest::newRow("opus") << "sample.opus" << Kind::Sound << QSize();
        QTest::newRow("vorbis") << "sample.ogg" << Kind::Sound << QSize();
        QTest::newRow("aac adts") << "sample.aac" << Kind::Sound << QSize();
        QTest::newRow("mp3 without tags") << "sample-bare.mp3" << Kind::Sound << QSize();
        QTest::newRow("mpeg audio layer 1") << "sample-layer1.mpa" << Kind::Sound << QSize();
        QTest::newRow("theora") << "sample.ogv" << Kind::Video << film;
        QTest::newRow("webm vp8 and opus") << "sample.webm" << Kind::Video << film;
        QTest::newRow("webm vp9") << "sample-vp9.webm" << Kind::Video << film;
        QTest::newRow("matroska") << "sample.mkv" << Kind::Video << film;
    }
    void todaysFormatsShowAndPlay() {
        QFETCH(QString, file);
        QFETCH(Kind, kind);
        QFETCH(QSize, size);
        QVERIFY_RENDERS(file);
        QCOMPARE(player->playState, Paused);
        QCOMPARE(player->PositionMs(), 0);
        if (kind == Kind::Sound) {
            QVERIFY(!player->HasVideo());
            QVERIFY(player->CurrentFrame().isNull());
        } else {
            QVERIFY(player->HasVideo());
            QCOMPARE(player->CurrentFrame().size(), size);
        }
        if (kind == Kind::Picture) return;
        const QImage first = player->CurrentFrame();
        player->PlayPause();
        QCOMPARE(player->playState, Running);
        QTRY_VERIFY(player->PositionMs() > 0);
        player->Stop();
        QCOMPARE(player->playState, Paused);
        QCOMPARE(player->PositionMs(), 0);
        QCOMPARE(player->CurrentFrame(), first);
    }

    // The samples show the same test pattern; the first frame of each clip must be that pattern
    // at time zero, not a frame from later on.
    void firstFrameIsTheStartOfTheClip_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("avi") << "sample.avi";
        QTest::newRow("quicktime") << "sample.mov";
        QTest::newRow("mpeg program stream") << "sample.mpg";
        QTest::newRow("gif animated") << "animated.gif";
    }
    void firstFrameIsTheStartOfTheClip() {
        QFETCH(QString, file);
        QVERIFY_RENDERS("sample.bmp");
        const QImage reference = player->CurrentFrame();
        QVERIFY_RENDERS(file);
        const QImage first = player->CurrentFrame();
        QCOMPARE(first.size(), reference.size());
        qint64 difference = 0;
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                const QRgb a = first.pixel(x, y), b = reference.pixel(x, y);
                difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            }
        }
        const double perChannel = double(difference) / (first.width() * first.height() * 3);
        QVERIFY2(perChannel < 20, qPrintable(QString::number(perChannel)));
    }

    void playPauseAndStopRewind_data() { AddClips(); }
    void playPauseAndStopRewind() {
        QFETCH(QString, file);
        QFETCH(Kind, kind);
        QVERIFY_RENDERS(file);
        const QImage first = player->CurrentFrame();

        player->PlayPause();
        QCOMPARE(player->playState, Running);
        QTRY_VERIFY(player->PositionMs() > 0);
        if (kind == Kind::Video) QTRY_VERIFY(player->CurrentFrame() != first);

        player->PlayPause();
        QCOMPARE(player->playState, Paused);
        const qint64 pausedAt = player->PositionMs();

        player->PlayPause();  // resumes where it paused, not from the start
        QCOMPARE(player->playState, Running);
        QVERIFY(player->PositionMs() >= pausedAt);

        player->Stop();
        QCOMPARE(player->playState, Paused);
        QCOMPARE(player->PositionMs(), 0);
        QCOMPARE(player->CurrentFrame(), first);

        player->PlayPause();  // from the beginning again
        QCOMPARE(player->playState, Running);
        QTRY_VERIFY(player->PositionMs() > 0);
    }

    // The end of a clip changes nothing by itself: the buttons go on from where they were.
    void clipEndIsNotObserved_data() { AddClips(); }
    void clipEndIsNotObserved() {
        QFETCH(QString, file);
        QVERIFY_RENDERS(file);
        const QImage first = player->CurrentFrame();
        player->PlayPause();
        QTRY_VERIFY_WITH_TIMEOUT(player->ClipEnded(), 15000);
        QCOMPARE(player->playState, Running);

        player->PlayPause();
        QCOMPARE(player->playState, Paused);
        player->PlayPause();
        QCOMPARE(player->playState, Running);
        QVERIFY(player->PositionMs() > 0);  // still at the end: nothing rewound it

        player->Stop();
        QCOMPARE(player->playState, Paused);
        QVERIFY(!player->ClipEnded());
        QCOMPARE(player->PositionMs(), 0);
        QCOMPARE(player->CurrentFrame(), first);
        player->PlayPause();
        QTRY_VERIFY(player->PositionMs() > 0);
    }

    void stillPictureStaysOnPlay_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("jpeg") << "sample.jpg";
        QTest::newRow("tga") << "sample.tga";
    }
    void stillPictureStaysOnPlay() {
        QFETCH(QString, file);
        QVERIFY_RENDERS(file);
        const QImage picture = player->CurrentFrame();
        player->PlayPause();
        QCOMPARE(player->playState, Running);
        QCOMPARE(player->CurrentFrame(), picture);
        player->Stop();
        QCOMPARE(player->playState, Paused);
        QCOMPARE(player->CurrentFrame(), picture);
    }

    void animatedGifPlaysAndStopGoesToFrameOne() {
        QVERIFY_RENDERS("animated.gif");
        const QImage first = player->CurrentFrame();
        QSignalSpy frames(player.get(), &MediaPlayer::FrameChanged);
        player->PlayPause();
        QTRY_VERIFY(player->CurrentFrame() != first);
        QTRY_VERIFY(frames.count() >= 1);
        QVERIFY(player->PositionMs() > 0);

        player->PlayPause();
        QCOMPARE(player->playState, Paused);
        player->Stop();
        QCOMPARE(player->playState, Paused);
        QCOMPARE(player->CurrentFrame(), first);
        QCOMPARE(player->PositionMs(), 0);

        player->PlayPause();
        QTRY_VERIFY(player->CurrentFrame() != first);
        player->Stop();
        QCOMPARE(player->CurrentFrame(), first);
    }

    void resetGraphDropsTheClip() {
        QVERIFY_RENDERS("sample.avi");
        player->PlayPause();
        QTRY_VERIFY(player->PositionMs() > 0);
        QSignalSpy frames(player.get(), &MediaPlayer::FrameChanged);

        QVERIFY(player->ResetGraph(true));
        QVERIFY(player->HasGraph());
        QCOMPARE(player->playState, Paused);
        QVERIFY(!player->HasVideo());
        QVERIFY(player->CurrentFrame().isNull());
        QCOMPARE(player->PositionMs(), 0);
        QVERIFY(frames.count() >= 1);  // the display learns that the frame is gone

        QVERIFY(player->ResetGraph(false));
        QVERIFY(!player->HasGraph());
        QCOMPARE(player->playState, Paused);  // survives the release
        player->PlayPause();
        QCOMPARE(player->playState, Paused);
        QCOMPARE(player->RenderFile(Sample("sample.jpg")), RenderResult::Failed);
    }

    // A file rendered into a graph that still holds a clip replaces it; the old one does not go on
    // playing behind the new one.
    void renderingReplacesTheHeldClip() {
        QVERIFY_RENDERS("sample.mov");
        player->PlayPause();
        QTRY_VERIFY(player->PositionMs() > 0);
        QVERIFY_RENDERS("sample.wav");
        QCOMPARE(player->playState, Paused);
        QVERIFY(!player->HasVideo());
        QVERIFY(player->CurrentFrame().isNull());
        QCOMPARE(player->PositionMs(), 0);
        QVERIFY_RENDERS("sample.jpg");
        QCOMPARE(player->CurrentFrame().size(), QSize(64, 48));
    }

    // Cueing right after another clip played used to race in the AIFF parser and never finish.
    void cueAfterPlaybackFinishes() {
        for (int round = 0; round < 12; ++round) {
            QVERIFY_RENDERS("sample.aif");
            player->PlayPause();
            QTRY_VERIFY(player->PositionMs() > 0);
        }
    }

    void emptyGraphButtonsDoNoHarm() {
        QVERIFY(!player->HasVideo());
        player->PlayPause();
        QCOMPARE(player->playState, Running);
        player->PlayPause();
        QCOMPARE(player->playState, Paused);
        player->PlayPause();
        player->Stop();
        QCOMPARE(player->playState, Paused);
        QVERIFY(player->CurrentFrame().isNull());
        QCOMPARE(player->PositionMs(), 0);
        QCOMPARE(player->DurationMs(), 0);
        QVERIFY_RENDERS("sample.bmp");  // the graph is still good for a file
    }

    void failuresAreClassified_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<RenderResult>("expected");
        QTest::newRow("unknown binary") << Sample("unsupported.dat") << RenderResult::Unsupported;
        QTest::newRow("truncated avi") << Sample("damaged.avi") << RenderResult::Failed;
        QTest::newRow("missing file") << Sample("no-such-file.avi") << RenderResult::Failed;
        QTest::newRow("folder") << Sample("") << RenderResult::Failed;
        QTest::newRow("empty file") << QStringLiteral("empty") << RenderResult::Failed;
        QTest::newRow("plain text") << QStringLiteral("text") << RenderResult::Unsupported;
        QTest::newRow("truncated jpeg") << QStringLiteral("jpeg") << RenderResult::Failed;
    }
    void failuresAreClassified() {
        QFETCH(QString, path);
        QFETCH(RenderResult, expected);
        QTemporaryDir folder;
        const auto write = [&](const QString& name, const QByteArray& content) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            path = file.fileName();
        };
        if (path == "empty") write("temp.avi", {});
        if (path == "text") write("temp.dat", "Nothing here is a picture or a sound.\nJust text.\n");
        if (path == "jpeg") {
            QFile sample(Sample("sample.jpg"));
            QVERIFY(sample.open(QIODevice::ReadOnly));
            write("temp.jpg", sample.read(200));
        }

        QVERIFY_RENDERS("sample.avi");
        player->PlayPause();
        QString why;
        QCOMPARE(player->RenderFile(path, &why), expected);
        QVERIFY(!why.isEmpty());
        QVERIFY(player->HasGraph());
        QVERIFY(!player->HasVideo());
        QVERIFY(player->CurrentFrame().isNull());
        player->PlayPause();  // the graph left behind is an empty one
        player->Stop();
        QVERIFY_RENDERS("sample.wav");
    }

    // Broken content must be told as broken at once, also right after another clip played, when
    // the demuxer's thread starts fast enough to fail while decodebin still plugs it in.
    void brokenContentFailsWithoutWaiting_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("keptBytes");
        QTest::newRow("avi cut in its header list") << "damaged.avi" << 4096;
        QTest::newRow("avi cut in its first chunk") << "sample.avi" << 100;
        QTest::newRow("mpeg program stream cut early") << "sample.mpg" << 2000;
    }
    void brokenContentFailsWithoutWaiting() {
        QFETCH(QString, file);
        QFETCH(int, keptBytes);
        QTemporaryDir folder;
        QFile sample(Sample(file));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        QFile broken(folder.filePath("temp." + QFileInfo(file).suffix()));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(sample.read(keptBytes));
        broken.close();
        for (int round = 0; round < 8; ++round) {
            QVERIFY_RENDERS("sample.wav");
            player->PlayPause();
            QTRY_VERIFY(player->PositionMs() > 0);
            QString why;
            QCOMPARE(player->RenderFile(broken.fileName(), &why), RenderResult::Failed);
            QVERIFY2(!why.contains("in time"), qPrintable(why));
        }
    }

    // One stream without a decoder makes the file one we do not play, even when another stream
    // could be decoded; so do files whose only stream has none.
    void missingDecoderIsUnsupported_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("caps");
        QTest::newRow("quicktime without h264") << "sample.mov"
                                                << "video/x-h264";
        QTest::newRow("avi without mjpeg") << "sample.avi"
                                           << "image/jpeg";
        QTest::newRow("au without mu-law") << "sample.au"
                                           << "audio/x-mulaw";
        QTest::newRow("midi without synthesizer") << "sample.mid"
                                                  << "audio/x-midi-event";
    }
    void missingDecoderIsUnsupported() {
        QFETCH(QString, file);
        QFETCH(QString, caps);
        {
            HiddenDecoders hidden(caps.toUtf8().constData());
            QVERIFY(hidden.Any());
            QString why;
            QCOMPARE(player->RenderFile(Sample(file), &why), RenderResult::Unsupported);
            QVERIFY(!why.isEmpty());
        }
        QVERIFY_RENDERS(file);  // with the decoders back it plays
    }

    // A button's sound plays through GStreamer (to the test's fake sink); a file that is not
    // there plays nothing and harms nothing.
    void soundEffectPlays() {
        QTemporaryDir folder;
        const QString wave = folder.filePath("hover.wav");
        {
            const int samples = 8000;  // one second of 8 kHz, 8-bit mono silence
            QByteArray data("RIFF");
            const auto put32 = [&data](quint32 v) {
                for (int i = 0; i < 4; ++i) data.append(char((v >> (8 * i)) & 0xFF));
            };
            const auto put16 = [&data](quint16 v) { data.append(char(v & 0xFF)).append(char(v >> 8)); };
            put32(36 + samples);
            data.append("WAVEfmt ");
            put32(16), put16(1), put16(1), put32(8000), put32(8000), put16(1), put16(8);
            data.append("data");
            put32(samples);
            data.append(QByteArray(samples, char(0x80)));
            QFile file(wave);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(data);
        }
        SoundEffect sound(wave);
        sound.Play();
        QVERIFY(QTest::qWaitFor([&] { return sound.IsPlaying(); }));
        SoundEffect missing(folder.filePath("no such sound.wav"));
        missing.Play();
        QTest::qWait(100);
        QVERIFY(!missing.IsPlaying());
    }

    void errorMapping_data() {
        QTest::addColumn<quint32>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("emptyStream");
        QTest::addColumn<RenderResult>("expected");
        const quint32 core = GST_CORE_ERROR, stream = GST_STREAM_ERROR, resource = GST_RESOURCE_ERROR;
        QTest::newRow("missing plugin") << core << int(GST_CORE_ERROR_MISSING_PLUGIN) << false << RenderResult::Unsupported;
        QTest::newRow("core failure") << core << int(GST_CORE_ERROR_FAILED) << false << RenderResult::Failed;
        QTest::newRow("type not found") << stream << int(GST_STREAM_ERROR_TYPE_NOT_FOUND) << false << RenderResult::Unsupported;
        QTest::newRow("empty stream") << stream << int(GST_STREAM_ERROR_TYPE_NOT_FOUND) << true << RenderResult::Failed;
        QTest::newRow("codec not found") << stream << int(GST_STREAM_ERROR_CODEC_NOT_FOUND) << false << RenderResult::Unsupported;
        QTest::newRow("wrong type") << stream << int(GST_STREAM_ERROR_WRONG_TYPE) << false << RenderResult::Unsupported;
        QTest::newRow("not implemented") << stream << int(GST_STREAM_ERROR_NOT_IMPLEMENTED) << false << RenderResult::Unsupported;
        QTest::newRow("demux") << stream << int(GST_STREAM_ERROR_DEMUX) << false << RenderResult::Failed;
        QTest::newRow("decode") << stream << int(GST_STREAM_ERROR_DECODE) << false << RenderResult::Failed;
        QTest::newRow("format") << stream << int(GST_STREAM_ERROR_FORMAT) << false << RenderResult::Failed;
        QTest::newRow("stream failure") << stream << int(GST_STREAM_ERROR_FAILED) << false << RenderResult::Failed;
        QTest::newRow("file not found") << resource << int(GST_RESOURCE_ERROR_NOT_FOUND) << false << RenderResult::Failed;
        QTest::newRow("read") << resource << int(GST_RESOURCE_ERROR_READ) << false << RenderResult::Failed;
    }
    void errorMapping() {
        QFETCH(quint32, domain);
        QFETCH(int, code);
        QFETCH(bool, emptyStream);
        QFETCH(RenderResult, expected);
        QCOMPARE(ClassifyPrerollError(domain, code, emptyStream), expected);

        // The same through a bus message; the type finder tells an empty stream in its debug text.
        GError* error = g_error_new_literal(domain, code, "boom");
        GstMessage* message = gst_message_new_error(nullptr, error, emptyStream ? "Can't typefind empty stream" : "details");
        QString why;
        QCOMPARE(ClassifyPrerollError(message, &why), expected);
        QCOMPARE(why, QStringLiteral("boom"));
        gst_message_unref(message);
        g_error_free(error);
    }

    void framesAreAnnouncedOnTheGuiThread() {
        int announced = 0;
        bool elsewhere = false;
        connect(player.get(), &MediaPlayer::FrameChanged, this, [&] {
            ++announced;
            if (QThread::currentThread() != qApp->thread()) elsewhere = true;
        });
        QVERIFY_RENDERS("sample.avi");
        player->PlayPause();
        QTRY_VERIFY(announced >= 3);
        QVERIFY(!elsewhere);
    }

    // Releasing a graph gives back everything it made: the pipeline, its bus with the bus's wakeup
    // sockets, and every thread it started, the sound font loader's helpers included. Clips shown
    // one after another, some of them played, leave the process as the first few left it.
    void releasedClipsLeaveNothingBehind_data() { AddEverySample(); }
    void releasedClipsLeaveNothingBehind() {
        QFETCH(QString, file);
        QFETCH(Kind, kind);
        // The first clips of a kind load plug-ins, the sound font and the allocator's arenas.
        for (int round = 0; round < 3; ++round) QVERIFY_RENDERS(file);
        QVERIFY(player->ResetGraph(true));
        const ProcessUsage before = ProcessUsage::Settled();

        for (int round = 0; round < 20; ++round) {
            QVERIFY_RENDERS(file);
            if (round % 2 == 0) continue;
            player->PlayPause();
            if (kind == Kind::Sound || kind == Kind::Video) QTRY_VERIFY(player->PositionMs() > 0);
        }
        QVERIFY(player->ResetGraph(true));

        // No streaming thread outlives its clip (one more may be a clock thread GStreamer keeps).
        QTRY_VERIFY2(ProcessUsage::Now().threads <= idleThreads_ + 1, qPrintable(ProcessUsage::ThreadNames()));
        QTRY_VERIFY2(ProcessUsage::Now().fds <= before.fds,
                     qPrintable(ProcessUsage::Now().Describe() + " after, before " + before.Describe()));
#ifndef __SANITIZE_ADDRESS__
        // (Under AddressSanitizer freed memory waits in its quarantine, so the resident size tells nothing.)
        const ProcessUsage after = ProcessUsage::Now();
        QVERIFY2(after.rssKiB - before.rssKiB < 24 * 1024, qPrintable(after.Describe() + " after, before " + before.Describe()));
#endif
    }

    // The sound of a sink without a volume of its own (the fake sink here, alsasink) used to pass
    // a volume element that playbin never released; whatever a clip made goes with it.
    void releasedClipsLeaveNoGStreamerObjects_data() { AddClips(); }
    void releasedClipsLeaveNoGStreamerObjects() {
        QFETCH(QString, file);
        QVERIFY_RENDERS(file);
        MadeAndAlive made;
        QVERIFY(made.Tracing());
        for (int round = 0; round < 3; ++round) QVERIFY_RENDERS(file);
        QVERIFY(!made.Now().isEmpty());  // the clip shown now
        QVERIFY(player->ResetGraph(true));
        QTRY_COMPARE(made.Now(), QStringList());
    }

    // A clip whose decoder hangs before the first frame runs into the time-out; the window goes on
    // answering all the while, and the outcome is still the error the viewer shows.
    void cueThatNeverEndsKeepsTheWindowAnswering() {
        LoopProbe probe;
        QString why;
        QCOMPARE(player->RenderFile(StallingClipPath(false), &why), RenderResult::Failed);
        const qint64 took = probe.ElapsedMs(), gap = probe.LongestGapMs();
        QVERIFY2(why.contains("in time"), qPrintable(why));
        QVERIFY2(took >= 5000, qPrintable(QString::number(took)));  // it did wait for the cue
        QVERIFY2(gap < kAnswersWithinMs, qPrintable(QString("%1 ms without a turn in %2 ms").arg(gap).arg(took)));
        QVERIFY(player->HasGraph());
        QVERIFY(!player->HasVideo());
        QVERIFY_RENDERS("sample.wav");
    }

    // The same for Stop, whose rewind waits for the first frame again.
    void rewindThatNeverEndsKeepsTheWindowAnswering() {
        QVERIFY_RENDERS(StallingClipPath(true));
        QVERIFY(player->HasVideo());
        LoopProbe probe;
        player->Stop();
        const qint64 took = probe.ElapsedMs(), gap = probe.LongestGapMs();
        QVERIFY2(took >= 5000, qPrintable(QString::number(took)));
        QVERIFY2(gap < kAnswersWithinMs, qPrintable(QString("%1 ms without a turn in %2 ms").arg(gap).arg(took)));
        QCOMPARE(player->playState, Paused);
        QVERIFY(player->HasVideo());  // the frame shown before stays
        player->PlayPause();
        QCOMPARE(player->playState, Running);
        QVERIFY(player->ResetGraph(true));
    }

    // What the event loop runs while a cue waits must not re-enter: input to the windows is held,
    // a close request comes once the wait is over, and the player's own commands are refused.
    void commandsWhileACueWaitsAreHeld() {
        CountingWindow window;
        window.resize(120, 90);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int inputDuring = -1, closesDuring = -1;
        RenderResult second = RenderResult::Rendered;
        QString secondWhy;
        std::int32_t stateDuring = -1;
        QVERIFY_RENDERS("sample.avi");
        player->PlayPause();
        QTimer::singleShot(300, [&] {
            QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(10, 10));
            QTest::keyClick(&window, Qt::Key_Space);
            QCloseEvent close;
            QCoreApplication::sendEvent(&window, &close);
            inputDuring = window.input;
            closesDuring = window.closes;
            second = player->RenderFile(Sample("sample.wav"), &secondWhy);
            player->PlayPause();
            player->Stop();
            stateDuring = player->playState;
            QVERIFY(player->ResetGraph(true));  // ends the wait
        });
        QString why;
        QCOMPARE(player->RenderFile(StallingClipPath(false), &why), RenderResult::Failed);
        QCOMPARE(inputDuring, 0);
        QCOMPARE(closesDuring, 0);
        QCOMPARE(second, RenderResult::Failed);
        QVERIFY(!secondWhy.isEmpty());
        QCOMPARE(stateDuring, std::int32_t(Paused));  // as the release of the avi left it
        QVERIFY2(why.contains("given up"), qPrintable(why));

        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(window.input, 2);
        QTRY_COMPARE(window.closes, 1);
        QVERIFY_RENDERS("sample.wav");
    }

    // Released while it waits, a clip goes at once with everything it made.
    void releaseWhileWaitingFreesEverything_data() {
        QTest::addColumn<bool>("rewinding");
        QTest::newRow("cueing") << false;
        QTest::newRow("rewinding") << true;
    }
    void releaseWhileWaitingFreesEverything() {
        QFETCH(bool, rewinding);
        QVERIFY_RENDERS(StallingClipPath(true));  // the plug-ins are loaded before counting
        QVERIFY(player->ResetGraph(true));
        MadeAndAlive made;
        QVERIFY(made.Tracing());
        bool released = false;
        const auto releaseSoon = [&] {
            QTimer::singleShot(300, [&] {
                QVERIFY(player->ResetGraph(false));
                released = true;
            });
        };
        if (rewinding) {
            QVERIFY_RENDERS(StallingClipPath(true));
            releaseSoon();
            player->Stop();
        } else {
            releaseSoon();
            QString why;
            QCOMPARE(player->RenderFile(StallingClipPath(false), &why), RenderResult::Failed);
            QVERIFY2(why.contains("given up"), qPrintable(why));
        }
        QVERIFY(released);
        QVERIFY(!player->HasGraph());
        QVERIFY(!player->HasVideo());
        QTRY_COMPARE(made.Now(), QStringList());
        QVERIFY(player->ResetGraph(true));
        QVERIFY_RENDERS("sample.wav");
    }

    // The program told to end while a clip cues: the cue gives up rather than hold the window
    // open until its time-out.
    void quittingWhileACueWaitsEndsIt() {
        RenderResult result = RenderResult::Rendered;
        QString why;
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(300, [] { QCoreApplication::exit(3); });
            result = player->RenderFile(StallingClipPath(false), &why);
        });
        QCOMPARE(QCoreApplication::exec(), 3);
        QCOMPARE(result, RenderResult::Failed);
        QVERIFY2(why.contains("given up"), qPrintable(why));
        QVERIFY_RENDERS("sample.wav");  // and the next run of the loop cues as before
    }

    // Players are owned by their windows, not shared by the process: each has a graph of its own.
    void playersAreIndependent() {
        MediaPlayer first;
        MediaPlayer second;
        QVERIFY(first.ResetGraph(true));
        QVERIFY(!second.HasGraph());
        QVERIFY(second.ResetGraph(true));
        QVERIFY(first.ResetGraph(false));
        QVERIFY(second.HasGraph());
        QVERIFY(second.ResetGraph(false));
    }
};

QTEST_MAIN(MediaPlayerTest)
#include "test_media_player.moc"
