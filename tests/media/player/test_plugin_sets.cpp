// A machine with only the base GStreamer plugins (the package's hard dependency): a format whose
// decoder lives in a recommended set is refused with the packages to install named.

#include "media/player/MediaPlayer.h"
#include "media/player/PluginSets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <gst/gst.h>

class PluginSetsTest : public QObject {
    Q_OBJECT

private slots:
    // GStreamer starts on a plugin folder holding the plugins of the core library and of the base
    // package alone (the package's dependencies), with a registry of its own.
    void initTestCase() {
        QVERIFY(folder_.isValid());
        QProcess dpkg;
        dpkg.start(QStringLiteral("dpkg"),
                   {QStringLiteral("-L"), QStringLiteral("libgstreamer1.0-0"), QStringLiteral("gstreamer1.0-plugins-base")});
        QVERIFY(dpkg.waitForFinished(30000) && dpkg.exitCode() == 0);
        const QDir plugins(folder_.filePath(QStringLiteral("plugins")));
        QVERIFY(QDir().mkpath(plugins.path()));
        int linked = 0;
        for (const QString& file : QString::fromLocal8Bit(dpkg.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (file.contains(QLatin1String("/gstreamer-1.0/libgst")) && file.endsWith(QLatin1String(".so")))
                linked += QFile::link(file, plugins.filePath(QFileInfo(file).fileName())) ? 1 : 0;
        QVERIFY(linked > 5);
        qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", QFile::encodeName(plugins.path()));
        qunsetenv("GST_PLUGIN_PATH_1_0");
        qunsetenv("GST_PLUGIN_PATH");
        qputenv("GST_REGISTRY_1_0", QFile::encodeName(folder_.filePath(QStringLiteral("registry.bin"))));
        GError* error = nullptr;
        QVERIFY2(gst_init_check(nullptr, nullptr, &error), error ? error->message : "");
    }

    void missingSetsAreNamed() {
        QCOMPARE(MissingPluginPackages(),
                 QStringList({"gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-libav"}));
        QCOMPARE(UnsupportedFormatText(), QStringLiteral("The format is not supported - install gstreamer1.0-plugins-good, "
                                                         "gstreamer1.0-plugins-bad, gstreamer1.0-libav"));
    }

    // The player itself still runs: what the base set decodes plays, the rest is unsupported.
    void formatsOfTheMissingSetsAreUnsupported_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<RenderResult>("expected");
        QTest::newRow("ogg vorbis, base") << "sample.ogg" << RenderResult::Rendered;
        QTest::newRow("flac, good") << "sample.flac" << RenderResult::Unsupported;
        QTest::newRow("matroska, good") << "sample.mkv" << RenderResult::Unsupported;
        QTest::newRow("aac, libav") << "sample.aac" << RenderResult::Unsupported;
    }
    void formatsOfTheMissingSetsAreUnsupported() {
        QFETCH(QString, file);
        QFETCH(RenderResult, expected);
        MediaPlayer player;
        QVERIFY(player.ResetGraph(true));
        QString why;
        const QString path = qEnvironmentVariable("TIRVASSO_SOURCE_DIR") + QStringLiteral("/tests/fixtures/media/") + file;
        QVERIFY2(player.RenderFile(path, &why) == expected, qPrintable(why));
    }

private:
    QTemporaryDir folder_;
};

QTEST_GUILESS_MAIN(PluginSetsTest)
#include "test_plugin_sets.moc"
