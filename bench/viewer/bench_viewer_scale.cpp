// The viewer's window on a big table (not a test: run bench/viewer/viewer-scale.sh): how long the
// open, the Shift jumps to the last and first record and a go-to-position take, and the longest
// time the window's event loop went without a turn meanwhile (what the responsiveness tests bound).
//
//   bench_viewer_scale --kind mysql|sqlite --server S --database D --table T --column C
// MySQL logs in as the test login (TIRVASSO_TEST_MYSQL_USER and _PASSWORD).

#include "app/ViewerDlg.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "platform/ControlIds.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/LoopProbe.h"
#include "tests/support/TestDatabases.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

QString Counter(CViewerDlg& window) { return FindControl<QLabel>(&window, viewer_ids::RecordCounter)->text(); }

// One step of the user's, timed, with the longest gap of the window's loop meanwhile.
void Step(CViewerDlg& window, const char* what, const std::function<void()>& step) {
    LoopProbe probe;
    step();
    const qint64 took = probe.ElapsedMs();
    std::printf("| %s | %lld | %lld | %s |\n", what, static_cast<long long>(took), static_cast<long long>(probe.LongestGapMs()),
                qPrintable(Counter(window)));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    for (const char* name : {"kind", "server", "database", "table", "column"})
        parser.addOption({QString::fromLatin1(name), name, "value"});
    parser.process(app);
    const bool mysql = parser.value("kind") == QLatin1String("mysql");
    const QString server = parser.value("server");

    GuiDriver driver;
    CViewerDlg window(driver.Presenter());
    window.OnInitDialog();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    DbSession& session = window.Session();
    session.serverKind = mysql ? MySql : Sqlite;
    const std::int32_t connected = mysql ? ConnectMySql(session.runLog, session.connection, session.tempFolder, server,
                                                        test_db::MySqlUser(), test_db::MySqlPassword())
                                         : ConnectSqlite(session.runLog, session.connection, session.tempFolder, server);
    if (connected != 1) {
        std::fprintf(stderr, "cannot connect to %s\n", qPrintable(server));
        return 1;
    }
    std::printf("| step | took (ms) | longest gap of the window (ms) | counter after |\n|---|---|---|---|\n");
    Step(window, "open",
         [&] { window.Choose(server, parser.value("database"), -1, parser.value("table"), parser.value("column"), Text); });
    const QString counter = Counter(window);
    const long count = counter.section(QLatin1Char(' '), -1).toLong();
    QTest::keyPress(&window, Qt::Key_Shift);
    Step(window, "Shift + Next (to the last)", [&] { window.OnNext(); });
    Step(window, "Shift + Prev (to the first)", [&] { window.OnPrev(); });
    QTest::keyRelease(&window, Qt::Key_Shift);
    for (const long position : {count / 2, count - 1, 2L})
        Step(window, qPrintable(QStringLiteral("go to record %1").arg(position)), [&] {
            window.ShowCurrentRecord(true, static_cast<std::int32_t>(position));
            window.UpdateRecordCounter(true);
        });
    Step(window, "Next", [&] { window.OnNext(); });
    for (const QString& box : driver.boxes) std::fprintf(stderr, "box: %s\n", qPrintable(box));
    return 0;
}
