// The real viewer process, shown on an X server of the test's own and closed with a click on its
// Close button: the process ends, the run log's last entry is the closing one, the instance's temp
// folder is gone and the table is as it was. With a server that has stopped answering (a proxy in
// front of the test server holds back its bytes) it ends while the server still stalls, long
// before any time-out would end the call: the worker is not waited for without bound.

#include "db/ado/ServerKind.h"
#include "platform/DialogUnits.h"
#include "tests/support/StallingProxy.h"
#include "tests/support/TestDatabases.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Far past a close that does not wait for the server, far short of the call's own time-outs
// (30 s for a statement, 15 s for the KILL that cancels it on MariaDB) and of the proxy's cut.
constexpr int kExitWaitMs = 12000;
constexpr std::chrono::seconds kCutAfter{120};
constexpr qint64 kLargeChars = 8 * 1024 * 1024;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> LogMessages(const QByteArray& log) {
    QList<QByteArray> messages;
    for (const QByteArray& entry : log.split('\n'))
        if (entry.contains("-->   ")) messages << entry.mid(entry.indexOf("-->   ") + 6);
    return messages;
}

// What a SQLite table holds, its records' ids and lengths in order, as the next opener of the file
// finds it (after SQLite has rolled back what a process that ended in a write left).
QString SqliteContent(const QString& file) {
    sqlite3* db = nullptr;
    QString content;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, length(note) FROM t ORDER BY id", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                content += QString("%1:%2 ").arg(sqlite3_column_int64(statement, 0)).arg(sqlite3_column_int64(statement, 1));
            sqlite3_finalize(statement);
        } else {
            content = QString::fromUtf8(sqlite3_errmsg(db));
        }
    }
    sqlite3_close(db);
    return content;
}

// An X server for the viewer alone, on a display it picks itself.
class XServer {
public:
    XServer() {
        process_.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!process_.waitForStarted(10000)) return;
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && waited.elapsed() < 30000) process_.waitForReadyRead(1000);
        const QByteArray line = process_.readLine().trimmed();
        if (!line.isEmpty()) display_ = QStringLiteral(":") + QString::fromLatin1(line);
    }
    ~XServer() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(10000);
    }
    QString Display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// What a window manager sends when the user closes a window from it (the task bar, Alt+F4): the
// one close that reaches the window while a database call holds its input.
bool SendWindowManagerClose(const QString& display, quint32 window) {
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    bool sent = false;
    if (!xcb_connection_has_error(connection)) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // Answered only once the server has taken the event.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        sent = event.type != XCB_ATOM_NONE && event.data.data32[0] != XCB_ATOM_NONE;
    }
    xcb_disconnect(connection);
    return sent;
}

}  // namespace

class ShutdownTest : public QObject {
    Q_OBJECT

    std::unique_ptr<XServer> x_;
    QTemporaryDir home_;
    QString window_;  // the viewer's window id, as xdotool gives it

    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), x_->Display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("TIRVASSO_REGISTRY"), home_.filePath(QStringLiteral("registry.ini")));
        environment.insert(QStringLiteral("TMPDIR"), home_.filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
        return environment;
    }

    QString Xdo(const QStringList& arguments) const {
        QProcess xdotool;
        xdotool.setProcessEnvironment(Environment());
        xdotool.start(QStringLiteral("xdotool"), arguments);
        if (!xdotool.waitForFinished(60000)) {
            xdotool.kill();
            xdotool.waitForFinished();
        }
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    }

    // The top left corner on the screen of the viewer's window, once it is shown.
    // The window found may be gone by the time its geometry is asked for (a window shown while
    // the viewer starts can be replaced by its final one), so the search is made again until the
    // window it finds answers, as long as the viewer runs.
    QPoint WindowOrigin(const QProcess& viewer) {
        for (int attempt = 0; attempt < 10 && viewer.state() == QProcess::Running; ++attempt) {
            window_ =
                Xdo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(viewer.processId()), QStringLiteral("--name"), QStringLiteral("^Tirvasso$")})
                    .section(QLatin1Char('\n'), 0, 0);
            const QString geometry = Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window_});
            const QRegularExpressionMatch x = QRegularExpression(QStringLiteral("X=(\\d+)")).match(geometry);
            const QRegularExpressionMatch y = QRegularExpression(QStringLiteral("Y=(\\d+)")).match(geometry);
            if (!window_.isEmpty() && x.hasMatch() && y.hasMatch()) return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
        }
        return QPoint(-1, -1);
    }

    // The windows the viewer shows (a popup menu counts): polled by the tests, rather than
    // guessing how long the viewer takes to open one.
    int VisibleWindows(const QProcess& viewer) const {
        return int(Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(viewer.processId()), QStringLiteral(".*")})
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       .size());
    }

    void Click(QPoint at) const {
        Xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
    }

    // The instance folders in the user's private temp folder.
    QStringList InstanceFolders() const {
        QStringList folders;
        const QDir temp(home_.filePath(QStringLiteral("tmp")));
        for (const QString& privateFolder : temp.entryList({QStringLiteral("tirvasso-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& instance : QDir(temp.filePath(privateFolder))
                                               .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                folders << privateFolder + QLatin1Char('/') + instance;
        return folders;
    }

    // Starts the viewer on the table t, column note, waits for its window and returns its origin.
    QPoint StartViewer(QProcess& viewer, const QStringList& target, const QString& password = QString()) {
        QProcessEnvironment environment = Environment();
        if (!password.isEmpty()) environment.insert(QStringLiteral("TIRVASSO_PASSWORD"), password);
        // Under the sanitizers the viewer is checked like the suite's other programs with windows:
        // for everything but leaks (the desktop's libraries keep theirs to the end).
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS"))
                                   .replace(QStringLiteral("detect_leaks=1"), QStringLiteral("detect_leaks=0")));
        viewer.setProcessEnvironment(environment);
        viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        viewer.start(QStringLiteral(TIRVASSO_VIEWER), target + QStringList{QStringLiteral("--table"), QStringLiteral("t"),
                                                                           QStringLiteral("--column"), QStringLiteral("note")});
        if (!viewer.waitForStarted(30000)) return {-1, -1};
        return WindowOrigin(viewer);
    }

    // Closes the window (a click on Close, else as the window manager does) and waits for the
    // process to end; the time from the close to the end, or -1 when it did not end.
    qint64 CloseAndWait(QProcess& viewer, QPoint origin, bool byWindowManager = false) {
        const QRect close = dlu::Rect(343, 4, 11, 11).translated(origin);
        if (!byWindowManager)
            Xdo({QStringLiteral("mousemove"), QString::number(close.center().x()), QString::number(close.center().y()),
                 QStringLiteral("mousedown"), QStringLiteral("1")});
        QElapsedTimer sinceClose;
        sinceClose.start();
        if (byWindowManager) {
            if (!SendWindowManagerClose(x_->Display(), window_.toUInt())) return -2;
        } else {
            Xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        }
        return WaitForEnd(viewer, sinceClose);
    }

    // Asks the program to stop as the session or a service manager does (SIGTERM); the time to its
    // end, or -1 when it did not end.
    qint64 TerminateAndWait(QProcess& viewer) {
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        viewer.terminate();
        return WaitForEnd(viewer, sinceAsked);
    }

    // The time since the request when the viewer ended, or -1 when it did not (it is killed then).
    static qint64 WaitForEnd(QProcess& viewer, const QElapsedTimer& sinceAsked) {
        const bool ended = viewer.waitForFinished(kExitWaitMs);
        const qint64 took = sinceAsked.elapsed();
        if (!ended) {
            viewer.kill();
            viewer.waitForFinished();
            return -1;
        }
        return took;
    }

    void VerifyEndedWhole(const QProcess& viewer) {
        QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(viewer.exitCode(), 0);
        const QByteArray log = ReadAll(home_.filePath(QStringLiteral("app/TirvassoLog.log")));
        const QList<QByteArray> messages = LogMessages(log);
        QVERIFY2(!messages.isEmpty() && messages.first() == "Application started...", log.constData());
        QCOMPARE(messages.last(), QByteArray("Application closing..."));
        QVERIFY(!log.endsWith('\n'));
        QCOMPARE(InstanceFolders(), QStringList());
    }

private slots:
    void initTestCase() {
        x_ = std::make_unique<XServer>();
        QVERIFY2(!x_->Display().isEmpty(), "Xvfb did not start (scripts/debian-packages.txt lists xvfb and xdotool)");
        QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("tmp")));
        QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("app")));
        QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("run")));
        QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess setAppDir;
        setAppDir.setProcessEnvironment(Environment());
        setAppDir.start(QStringLiteral(TIRVASSO_VIEWER),
                        {QStringLiteral("--set-app-dir"), home_.filePath(QStringLiteral("app"))});
        QVERIFY(setAppDir.waitForFinished(30000));
        QCOMPARE(setAppDir.exitCode(), 0);
    }
    void init() { QFile::remove(home_.filePath(QStringLiteral("app/TirvassoLog.log"))); }
    void cleanupTestCase() { x_.reset(); }

    void closingOnASqliteFileEndsWhole() {
        const QString file = home_.filePath(QStringLiteral("shutdown.db"));
        QFile::remove(file);
        QString why;
        QVERIFY2(test_db::SqliteExec(file,
                                     QString("CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT);"
                                             "INSERT INTO t (note) VALUES ('one'), (replace(hex(zeroblob(%1)), '0', 'x'));")
                                         .arg(kLargeChars / 2),
                                     &why),
                 qPrintable(why));
        const QString before = SqliteContent(file);

        QProcess viewer;
        const QPoint origin = StartViewer(viewer, {QStringLiteral("--kind"), QStringLiteral("sqlite"), QStringLiteral("--server"),
                                                   file, QStringLiteral("--database"), QStringLiteral("main")});
        QVERIFY(origin.x() >= 0);
        QCOMPARE(InstanceFolders().size(), 1);
        const qint64 took = CloseAndWait(viewer, origin);
        QVERIFY2(took >= 0, "the viewer did not end after its window was closed");
        qInfo("SQLite: the process ended %lld ms after the click on Close", took);
        VerifyEndedWhole(viewer);
        QCOMPARE(SqliteContent(file), before);
    }

    // A store under way when the program is told to stop: SQLite has begun writing (its journal is
    // there) and waits for the lock of a reader, the test's own read transaction, to write into
    // the file. The store must not end half-done: the table reads as it was when the file is next
    // opened. The request is SIGTERM, as a session's end sends it: a close from the window manager
    // does not reach a window that the modal progress window blocks, which it is once the store
    // has run for a moment.
    void closingDuringAStoreLeavesTheTableAsItWas() {
        const QString file = home_.filePath(QStringLiteral("store.db"));
        QFile::remove(file);
        QFile::remove(file + QStringLiteral("-journal"));
        QString why;
        QVERIFY2(
            test_db::SqliteExec(
                file, "CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT); INSERT INTO t (note) VALUES ('one'), ('two');", &why),
            qPrintable(why));
        const QString before = SqliteContent(file);
        // Larger than SQLite's page cache, so that it must write into the file before the end.
        const QString text = home_.filePath(QStringLiteral("large.txt"));
        {
            QFile large(text);
            QVERIFY(large.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QByteArray block(1024 * 1024, 'x');
            for (int i = 0; i < 32; ++i) QCOMPARE(large.write(block), block.size());
        }

        QProcess viewer;
        const QPoint origin = StartViewer(viewer, {QStringLiteral("--kind"), QStringLiteral("sqlite"), QStringLiteral("--server"),
                                                   file, QStringLiteral("--database"), QStringLiteral("main")});
        QVERIFY(origin.x() >= 0);

        sqlite3* reader = nullptr;
        QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
        const int shownBefore = VisibleWindows(viewer);
        // The context menu on the window's background, its "insert record with file ..." by its
        // key, the file typed into the file dialog.
        Xdo({QStringLiteral("mousemove"), QString::number(origin.x() + dlu::X(10)), QString::number(origin.y() + dlu::Y(230)),
             QStringLiteral("click"), QStringLiteral("3")});
        QVERIFY2(QTest::qWaitFor([&] { return VisibleWindows(viewer) > shownBefore; }, 60000), "the context menu did not open");
        Xdo({QStringLiteral("key"), QStringLiteral("i")});
        // Typed only once the chooser has taken the keyboard.
        const auto focusName = [&] { return Xdo({QStringLiteral("getwindowname"), Xdo({QStringLiteral("getwindowfocus")})}); };
        QVERIFY2(QTest::qWaitFor([&] { return focusName().startsWith(QStringLiteral("select external file")); }, 60000),
                 "the file chooser did not open");
        Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text});
        Xdo({QStringLiteral("key"), QStringLiteral("Return")});
        const bool storing = QTest::qWaitFor([&] { return QFile::exists(file + QStringLiteral("-journal")); }, 60000);
        const qint64 took = storing ? TerminateAndWait(viewer) : -3;
        sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        QVERIFY2(took != -3, "the store did not begin");
        QVERIFY2(took >= 0, "the viewer did not end when told to stop during a store");
        qInfo("SQLite, storing: the process ended %lld ms after SIGTERM", took);
        VerifyEndedWhole(viewer);
        QCOMPARE(SqliteContent(file), before);
    }

    // The server falls silent while the window waits for nothing (idle) or while it lists the
    // server's databases for "Select Database" (a call without a progress window: while one is up,
    // the window cannot be closed at all, Qt drops a close of a window that a modal one blocks), on
    // every server kind.
    void closingOnAStalledServerEndsWhole_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("listing");
        for (const auto& [name, kind] :
             {std::pair{"mysql", int(MySql)}, {"sqlserver", int(SqlServer)}, {"postgresql", int(PostgreSql)}}) {
            QTest::newRow(qPrintable(QString("%1 idle").arg(name))) << kind << false;
            QTest::newRow(qPrintable(QString("%1 listing").arg(name))) << kind << true;
        }
    }
    void closingOnAStalledServerEndsWhole() {
        QFETCH(int, kind);
        QFETCH(bool, listing);
        quint16 serverPort = 0;
        QString login, password, why;
        std::function<QString()> content;
        if (kind == MySql) {
            MYSQL_OR_SKIP();
            QVERIFY(test_db::MySqlAdmin(QString("DROP DATABASE IF EXISTS tv_shutdown; CREATE DATABASE tv_shutdown;"
                                                "CREATE TABLE tv_shutdown.t (id INT AUTO_INCREMENT PRIMARY KEY, note LONGTEXT);"
                                                "INSERT INTO tv_shutdown.t (note) VALUES ('one'), (REPEAT('x', %1));")
                                            .arg(kLargeChars)));
            serverPort = quint16(qEnvironmentVariableIntValue("TIRVASSO_TEST_MYSQL_PORT"));
            login = test_db::MySqlUser();
            password = test_db::MySqlPassword();
            content = [] {
                QString output;
                return test_db::MySqlAdmin("SELECT id, LENGTH(note) FROM tv_shutdown.t ORDER BY id;", &output)
                           ? output.simplified()
                           : QString("unreadable");
            };
        } else if (kind == PostgreSql) {
            POSTGRESQL_OR_SKIP();
            QVERIFY(test_db::PostgreSqlFreshDatabase(
                "tv_shutdown", QString("CREATE TABLE t (id INT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, note TEXT);"
                                       "INSERT INTO t (note) VALUES ('one'), (repeat('x', %1));")
                                   .arg(kLargeChars)));
            serverPort = quint16(qEnvironmentVariableIntValue("TIRVASSO_TEST_PG_PORT"));
            login = test_db::PostgreSqlUser();
            password = test_db::PostgreSqlPassword();
            content = [] {
                QString output;
                return test_db::PostgreSqlAdmin("tv_shutdown", "SELECT id, length(note) FROM t ORDER BY id;", &output)
                           ? output.simplified()
                           : QString("unreadable");
            };
        } else {
            SQLSERVER_OR_SKIP();
            QVERIFY2(test_db::SqlServerAdmin("DROP DATABASE IF EXISTS tv_shutdown; CREATE DATABASE tv_shutdown; USE tv_shutdown;"
                                             "CREATE TABLE t (id INT IDENTITY(1,1) PRIMARY KEY, note NVARCHAR(MAX));"
                                             "INSERT INTO t (note) VALUES (N'one'); INSERT INTO t (note) VALUES (N'two');",
                                             &why),
                     qPrintable(why));
            // The large value goes into the server's file directly: a batch that long would only
            // test the server's parser.
            QVERIFY2(
                test_db::SqliteExec(
                    test_db::SqlServerDatabaseFile("tv_shutdown"),
                    QString("UPDATE t SET note = replace(hex(zeroblob(%1)), '0', 'x') WHERE id = 2;").arg(kLargeChars / 2), &why),
                qPrintable(why));
            serverPort = test_db::SqlServerPort();
            login = test_db::SqlServerUser();
            password = test_db::SqlServerPassword();
            content = [] { return SqliteContent(test_db::SqlServerDatabaseFile("tv_shutdown")); };
        }
        const QString before = content();
        StallingProxy proxy(serverPort, kCutAfter);
        QVERIFY(proxy.Port() > 0);

        QProcess viewer;
        const QString server =
            kind == SqlServer ? QString("127.0.0.1,%1").arg(proxy.Port()) : QString("127.0.0.1:%1").arg(proxy.Port());
        const QString kindName = kind == MySql ? "mysql" : kind == SqlServer ? "sqlserver" : "postgresql";
        const QPoint origin =
            StartViewer(viewer,
                        {QStringLiteral("--kind"), kindName, QStringLiteral("--server"), server, QStringLiteral("--login"), login,
                         QStringLiteral("--database"), QStringLiteral("tv_shutdown")},
                        password);
        QVERIFY(origin.x() >= 0);
        QCOMPARE(InstanceFolders().size(), 1);
        proxy.StallAfter(0);
        if (listing) {
            Click(dlu::Rect(7, 73, 59, 38).translated(origin).center());
            // The wait the test needs is the proxy's: the server's answer is held back.
            QVERIFY(QTest::qWaitFor([&] { return proxy.Stalled(); }, 60000));
        }
        // A click on Close is held like all input while a call waits: the window manager's close
        // is the one that reaches the window then.
        const qint64 took = CloseAndWait(viewer, origin, listing);
        QVERIFY2(took != -2, "the window manager's close could not be sent");
        QVERIFY2(took >= 0, "the viewer did not end after its window was closed while the server stalled");
        qInfo("%s, %s: the process ended %lld ms after the close", qPrintable(kindName), listing ? "listing" : "idle", took);
        // It ended while the server still stalled, not because the proxy gave up on it.
        QCOMPARE(proxy.Cut(), 0);
        VerifyEndedWhole(viewer);
        proxy.StallAfter(-1);
        QCOMPARE(content(), before);
    }

    // A connect to a server that takes the connection and never answers, with a login time-out
    // of 0 (wait for ever): stopped as the session does, the process still ends, within its
    // bound, while the server still stalls.
    void stoppingDuringAStalledConnectEndsWhole_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("mysql") << int(MySql);
        QTest::newRow("sqlserver") << int(SqlServer);
        QTest::newRow("postgresql") << int(PostgreSql);
    }
    void stoppingDuringAStalledConnectEndsWhole() {
        QFETCH(int, kind);
        if (kind == MySql) MYSQL_OR_SKIP();
        if (kind == SqlServer) SQLSERVER_OR_SKIP();
        if (kind == PostgreSql) POSTGRESQL_OR_SKIP();
        const quint16 serverPort = kind == MySql       ? quint16(qEnvironmentVariableIntValue("TIRVASSO_TEST_MYSQL_PORT"))
                                   : kind == SqlServer ? test_db::SqlServerPort()
                                                       : quint16(qEnvironmentVariableIntValue("TIRVASSO_TEST_PG_PORT"));
        StallingProxy proxy(serverPort, kCutAfter);
        QVERIFY(proxy.Port() > 0);
        proxy.StallAfter(0);
        // The viewer's registry (an ini file under TIRVASSO_REGISTRY), as its own RegistryKey keeps it.
        const auto loginTimeout = [this](const QVariant& value) {
            QSettings settings(home_.filePath(QStringLiteral("registry.ini")), QSettings::IniFormat);
            if (value.isValid())
                settings.setValue(QStringLiteral("Software/Tirvasso/LoginTimeout"), value);
            else
                settings.remove(QStringLiteral("Software/Tirvasso/LoginTimeout"));
        };
        loginTimeout(QStringLiteral("0"));
        const auto restore = qScopeGuard([&] { loginTimeout(QVariant()); });
        QProcess viewer;
        const QString server =
            kind == SqlServer ? QString("127.0.0.1,%1").arg(proxy.Port()) : QString("127.0.0.1:%1").arg(proxy.Port());
        const QString kindName = kind == MySql ? "mysql" : kind == SqlServer ? "sqlserver" : "postgresql";
        QProcessEnvironment environment = Environment();
        environment.insert(QStringLiteral("TIRVASSO_PASSWORD"), QStringLiteral("unused"));
        viewer.setProcessEnvironment(environment);
        viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        viewer.start(QStringLiteral(TIRVASSO_VIEWER), {QStringLiteral("--kind"), kindName, QStringLiteral("--server"), server,
                                                       QStringLiteral("--login"), QStringLiteral("nobody")});
        QVERIFY(viewer.waitForStarted(30000));
        // The wait the test needs is the proxy's: the connect has reached it and waits.
        QVERIFY(QTest::qWaitFor([&] { return proxy.Stalled() || proxy.FromClient() > 0; }, 60000));
        const qint64 took = TerminateAndWait(viewer);
        QVERIFY2(took >= 0, "the viewer did not end while its connect waited for a server that never answers");
        qInfo("%s: the process ended %lld ms after it was asked to stop", qPrintable(kindName), took);
        QCOMPARE(proxy.Cut(), 0);
        VerifyEndedWhole(viewer);
    }
};

QTEST_GUILESS_MAIN(ShutdownTest)
#include "test_shutdown.moc"
