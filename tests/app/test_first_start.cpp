// A user's first start, when GStreamer scans every installed plugin to make its registry: the
// window shows, and shows a picture, while the scan is held (by a plugin of the test's that waits
// for a latch); the first clip then waits for the scan without stopping the window, and plays.
#include "app/VideoSurface.h"
#include "app/ViewerDlg.h"
#include "media/player/MediaPlayer.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/ViewerFixture.h"
#include "tests/support/Watchdog.h"

#include <gst/gst.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

class FirstStartTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A registry that is not there yet: GStreamer scans every plugin, ours among them. Both
        // files are in this run's own temp folder, so a second copy of the suite has its own.
        const QString temp = qEnvironmentVariable("TMPDIR", QDir::tempPath());
        qputenv("GST_REGISTRY", QFile::encodeName(QDir(temp).filePath(QStringLiteral("fresh-registry.bin"))));
        qputenv("TIRVASSO_SCAN_LATCH", QFile::encodeName(QDir(temp).filePath(QStringLiteral("scan-latch"))));
        QFile::remove(qEnvironmentVariable("GST_REGISTRY"));
        QFile::remove(qEnvironmentVariable("TIRVASSO_SCAN_LATCH"));
    }

    void theScanDoesNotHoldTheWindow() {
        const Watchdog watchdog("the first start with the plugin scan held", std::chrono::seconds(120));
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        // Whatever fails below, the scan is let go before the window (whose player waits for the
        // start-up thread) goes.
        struct LetGoAtTheEnd {
            ~LetGoAtTheEnd() { QFile(qEnvironmentVariable("TIRVASSO_SCAN_LATCH")).open(QIODevice::WriteOnly); }
        } letGoAtTheEnd;
        QVERIFY(window.OnInitDialog());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ViewFile(MediaFixturePath("sample.jpg"));
        VideoSurface* surface = window.findChild<VideoSurface*>();
        QVERIFY(surface && surface->isVisible() && !surface->Frame().isNull());
        // Nothing so far waited for GStreamer: its scan is still held (the registry is written
        // at its end).
        QVERIFY(!QFile::exists(qEnvironmentVariable("GST_REGISTRY")));
        QVERIFY(driver.boxes.isEmpty());

        // The first clip waits for the scan with the window's events running: the latch is let go
        // from inside that wait.
        bool letGo = false;
        QTimer::singleShot(0, [&letGo] {
            QFile latch(qEnvironmentVariable("TIRVASSO_SCAN_LATCH"));
            letGo = latch.open(QIODevice::WriteOnly);
        });
        window.ViewFile(MediaFixturePath("sample.wav"));
        QVERIFY(letGo);
        QVERIFY(gst_is_initialized());
        QVERIFY(QFile::exists(qEnvironmentVariable("GST_REGISTRY")));
        QCOMPARE(window.Player().playState, std::int32_t(Paused));
        QVERIFY(window.Player().HasGraph());
        QVERIFY(driver.boxes.isEmpty());
    }
};

QTEST_MAIN(FirstStartTest)
#include "test_first_start.moc"
