// Cancel in the progress window, pressed as a user presses it (a click on the button or Escape,
// delivered to the window as the system delivers them), stops an insert at any moment before it
// has ended, and a read too; the table and the temp folder stay as they were. Each moment is made
// by the test, not waited for: a lock held on the table, or a proxy that holds back the client's
// bytes in the middle of the value.
#include "app/ExternalFilePicker.h"
#include "app/ViewerDlg.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/StoreFile.h"
#include "platform/log/RunLog.h"
#include "tests/db/DbTestSupport.h"
#include "tests/skin/DragBy.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/StallingProxy.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Large enough that the window shows and that the held half stays held (socket buffers hold far less).
constexpr qint64 kValueSize = 24 * kMiB;
const QString kWorking = QStringLiteral("working...");

// AfterTheStatement: the server has run the statement and its answer is on the way.
enum class Moment { Early, Midway, AfterLastByte, AfterTheStatement };
enum class Press { Mouse, Escape };

// The store's or read's own progress window while it shows.
QProgressDialog* ShownProgress() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible()) return progress;
    return nullptr;
}

// As the system delivers them: to the window, which passes them on to the control.
void PressCancel(QProgressDialog& progress, Press how) {
    QWindow* handle = progress.windowHandle();
    if (how == Press::Escape) {
        QTest::keyClick(handle, Qt::Key_Escape);
        return;
    }
    const QPushButton* button = progress.findChild<QPushButton*>();
    QVERIFY(button);
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, button->mapTo(&progress, button->rect().center()));
}

// Watches for the progress window and presses Cancel once `ready` says the moment has come; then
// lets the held work go on. That happens on a thread of its own as soon as the press has reached
// the connection, since stopping a statement may itself need the server's answer (held too).
class Canceller {
public:
    Canceller(const ado::Connection& connection, Press how, std::function<bool(QProgressDialog&)> ready,
              std::function<void()> release)
        : connection_(connection), how_(how), ready_(std::move(ready)), release_(std::move(release)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QProgressDialog* progress = ShownProgress();
            if (pressed_ || !progress || !ready_(*progress)) return;
            pressed_ = true;
            shownText_ = progress->labelText();
            shownValue_ = progress->value();
            shownMaximum_ = progress->maximum();
            releaser_ = std::thread([this] {
                while (!connection_.CancelMarked() && !pressDone_.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (release_) release_();
            });
            PressCancel(*progress, how_);
            pressDone_.store(true);
        });
        timer_.start(5);
    }
    ~Canceller() {
        pressDone_.store(true);
        if (releaser_.joinable())
            releaser_.join();
        else if (release_)
            release_();
    }
    bool Pressed() const { return pressed_; }
    QString ShownText() const { return shownText_; }
    int ShownValue() const { return shownValue_; }
    int ShownMaximum() const { return shownMaximum_; }

private:
    const ado::Connection& connection_;
    QTimer timer_;
    Press how_;
    std::function<bool(QProgressDialog&)> ready_;
    std::function<void()> release_;
    bool pressed_ = false;
    QString shownText_;
    int shownValue_ = 0;
    int shownMaximum_ = 0;
    std::atomic<bool> pressDone_{false};
    std::thread releaser_;
};

// A connection of the test's own to the SQLite file, holding a lock while the store or read runs.
class SqliteLock {
public:
    // Writer: the file is reserved for writing (a store waits before its first byte). Reader: it
    // is read (a store's commit waits for the read to end). Exclusive: nobody else may even read.
    enum class Hold { Writer, Reader, Exclusive };
    SqliteLock(const QString& file, Hold hold) {
        sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        Exec(hold == Hold::Writer ? "BEGIN IMMEDIATE" : hold == Hold::Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN");
        if (hold == Hold::Reader) Exec("SELECT COUNT(*) FROM media");
    }
    ~SqliteLock() {
        Release();
        sqlite3_close(db_);
    }
    void Release() {
        if (reading_) sqlite3_finalize(reading_);
        reading_ = nullptr;
        if (held_) Exec("ROLLBACK");
        held_ = false;
    }
    bool Held() const { return held_; }

private:
    void Exec(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return;
        // A read keeps its lock while its statement stands: stepped once and left open.
        const int rc = sqlite3_step(statement);
        held_ = rc == SQLITE_DONE || rc == SQLITE_ROW;
        if (QByteArray(sql).startsWith("SELECT")) {
            reading_ = statement;
            return;
        }
        sqlite3_finalize(statement);
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* reading_ = nullptr;
    bool held_ = false;
};

QString ServerAddress(std::int32_t kind, quint16 port) {
    return QStringLiteral("127.0.0.1") + (kind == SqlServer ? QLatin1Char(',') : QLatin1Char(':')) + QString::number(port);
}

quint16 ServerPort(std::int32_t kind) {
    const QString address = kind == MySql        ? test_db::MySqlServer()
                            : kind == PostgreSql ? test_db::PostgreSqlServer()
                                                 : test_db::SqlServerServer();
    return address.section(QRegularExpression(QStringLiteral("[:,]")), -1).toUShort();
}

// The test program's own database on the server of that kind, made once.
bool Prepared(std::int32_t kind) {
    switch (kind) {
    case MySql: return db_test::PrepareMySqlDatabase();
    case PostgreSql: return db_test::PreparePostgreSqlDatabase();
    case SqlServer: return db_test::PrepareSqlServerDatabase();
    default: return true;
    }
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot);
}

const char* MomentName(Moment moment) {
    switch (moment) {
    case Moment::Early: return "early";
    case Moment::Midway: return "midway";
    case Moment::AfterLastByte: return "after the last byte";
    case Moment::AfterTheStatement: return "after the statement ended";
    }
    return "";
}

}  // namespace

class CancelTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString source_;

private slots:
    void initTestCase() {
        // A WAV file's start and then silence: a large sound file, as users insert them.
        source_ = dir_.filePath(QStringLiteral("long.wav"));
        QFile file(source_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("RIFF\xF8\xFF\xFF\x01WAVEfmt ", 16));
        QVERIFY(file.resize(kValueSize));
    }
    void init() { ResetExternalFilePicker(); }

    void cancelStopsTheInsert_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<Press>("press");
        QTest::addColumn<bool>("update");  // of the one record, instead of an insert
        const std::pair<const char*, std::int32_t> kinds[] = {
            {"SQLite", Sqlite}, {"MariaDB", MySql}, {"PostgreSQL", PostgreSql}, {"SQL Server", SqlServer}};
        for (const auto& [name, kind] : kinds) {
            for (const Moment moment : {Moment::Early, Moment::Midway, Moment::AfterLastByte})
                QTest::addRow("%s, %s, mouse", name, MomentName(moment)) << kind << moment << Press::Mouse << false;
            QTest::addRow("%s, midway, Escape", name) << kind << Moment::Midway << Press::Escape << false;
            QTest::addRow("%s, after the last byte, update", name) << kind << Moment::AfterLastByte << Press::Mouse << true;
            // A Cancel that reaches the server only once the statement has run there: the store's
            // own transaction undoes it.
            if (kind == SqlServer)
                for (const bool update : {false, true})
                    QTest::addRow("%s, %s, %s", name, MomentName(Moment::AfterTheStatement), update ? "update" : "mouse")
                        << kind << Moment::AfterTheStatement << Press::Mouse << update;
        }
    }
    void cancelStopsTheInsert() {
        QFETCH(int, kind);
        QFETCH(Moment, moment);
        QFETCH(Press, press);
        QFETCH(bool, update);
        SERVER_OR_SKIP(kind);
        QVERIFY(Prepared(kind));
        db_test::Server server(kind);
        const QByteArray jpeg = ReadWholeFile(MediaFixturePath(QStringLiteral("sample.jpg")));
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS media; CREATE TABLE media (id %1, content %2);"
                                           "INSERT INTO media (content) VALUES (%3);")
                                .arg(server.KeyType(), server.BlobType(), server.BytesLiteral(jpeg))));
        // A page cache that holds the whole value: SQLite then needs the file to itself only for
        // the commit, which a reader of the test's own holds back.
        if (kind == Sqlite) QVERIFY(server.Exec(QStringLiteral("PRAGMA default_cache_size = 40000;")));
        const auto count = [&] { return server.Scalar(QStringLiteral("SELECT COUNT(*) FROM media")); };

        // The moment, made: a lock on the table, or the client's bytes held in the middle.
        std::unique_ptr<SqliteLock> sqliteLock;
        std::unique_ptr<StallingProxy> proxy;
        std::unique_ptr<db_test::Server> locker;
        std::function<bool(QProgressDialog&)> ready;
        std::function<void()> release;
        QString address = server.SqliteFile();
        if (kind == Sqlite) {
            // Early: another writer holds the file, so not one byte is written. Later: a reader
            // holds it, so the commit waits whatever the store does before it.
            sqliteLock = std::make_unique<SqliteLock>(
                address, moment == Moment::Early ? SqliteLock::Hold::Writer : SqliteLock::Hold::Reader);
            QVERIFY(sqliteLock->Held());
            release = [&] { sqliteLock->Release(); };
        } else {
            proxy = std::make_unique<StallingProxy>(ServerPort(kind), std::chrono::seconds(600));
            QVERIFY(proxy->Port() != 0);
            address = ServerAddress(kind, proxy->Port());
            release = [&] { proxy->ReleaseUpload(); };
        }
        const auto shows = [](const QProgressDialog& progress, qint64 atLeast) {
            return progress.labelText() != kWorking && qint64(progress.value()) * 1024 >= atLeast;
        };
        switch (moment) {
        case Moment::Early:
            ready = [&](QProgressDialog& progress) { return shows(progress, 0) && (!proxy || proxy->UploadHeld()); };
            break;
        case Moment::Midway:
            // SQLite writes its pages into memory without a wait the test could make; held back at
            // its commit, it is somewhere between its first byte and its last when Cancel comes.
            ready = [&](QProgressDialog& progress) {
                return proxy ? proxy->UploadHeld() && shows(progress, 1) : shows(progress, 1);
            };
            break;
        case Moment::AfterLastByte:
            ready = [&](QProgressDialog& progress) {
                // SQL Server's driver sends the value only after the last piece: the bar is full
                // before the bytes travel, and the moment comes once they all have.
                return shows(progress, kValueSize) &&
                       progress.labelText().contains(QStringLiteral("the database is still writing...")) &&
                       (kind != SqlServer || proxy->FromClient() >= kValueSize);
            };
            break;
        case Moment::AfterTheStatement:
            ready = [&](QProgressDialog& progress) { return shows(progress, kValueSize) && proxy->Stalled(); };
            break;
        }

        GuiDriver driver;
        ViewerFixture viewer(driver, kind, address, server.Database(), QStringLiteral("media"), QStringLiteral("content"),
                             Multimedia);
        QCOMPARE(viewer.Counter(), QString("Record 1 of 1"));
        viewer.window.ReplaceRunLog(std::make_unique<CRunLog>(dir_.filePath(QStringLiteral("run.log")).toStdString()));
        const QString temp = viewer.window.Session().tempFolder.Path();
        const QStringList tempBefore = Entries(temp);
        // SQL Server's driver holds the whole value until the last piece has been handed to it, so
        // early there is the store's first request, before any of the value has gone.
        if (proxy) proxy->HoldUploadAfter(moment != Moment::Early ? kValueSize / 2 : kind == SqlServer ? 0 : 64 * 1024);
        if (moment == Moment::AfterTheStatement) {
            // The server's answers are held from the first byte after the whole value has gone.
            proxy->ReleaseUpload();
            proxy->StallAfterUpload(kValueSize);
            release = [&] { proxy->StallAfter(-1); };
        } else if (kind == SqlServer && moment == Moment::AfterLastByte) {
            // The TDS test server writes into the SQLite file behind the database: a writer of the
            // test's own there keeps the statement waiting once every byte has come.
            sqliteLock = std::make_unique<SqliteLock>(server.SqliteFile(), SqliteLock::Hold::Writer);
            QVERIFY(sqliteLock->Held());
            release = [&] { sqliteLock->Release(); };
            proxy->ReleaseUpload();
        } else if (kind != Sqlite && moment == Moment::AfterLastByte) {
            // Held by another session, the table keeps the statement waiting once every byte is sent.
            locker = std::make_unique<db_test::Server>(kind);
            QVERIFY(locker->Connect());
            try {
                locker->Session().connection->SetDefaultDatabase(server.Database());
                locker->Session().connection->Execute(kind == MySql
                                                          ? QStringLiteral("LOCK TABLES media WRITE")
                                                          : QStringLiteral("BEGIN; LOCK TABLE media IN ACCESS EXCLUSIVE MODE"));
            } catch (const ComError& error) {
                QFAIL(error.what());
            }
            release = [&] {
                locker->Session().connection->Execute(kind == MySql ? QStringLiteral("UNLOCK TABLES")
                                                                    : QStringLiteral("ROLLBACK"));
            };
            proxy->ReleaseUpload();
        }

        driver.Expect(GuiDriver::PickFile(source_));
        {
            Canceller cancel(*viewer.window.Session().connection, press, ready, release);
            viewer.window.RunCommand(update ? menu_ids::UpdateRecord : menu_ids::InsertRecord);
            QVERIFY2(cancel.Pressed(), "the moment never came");
            if (moment == Moment::Midway) {
                QVERIFY2(cancel.ShownValue() > 0, qPrintable(cancel.ShownText()));
                // SQL Server's driver sends the value once it has all of it: midway there the bar is
                // full while the proxy holds the second half of the bytes.
                if (proxy && kind != SqlServer)
                    QVERIFY2(cancel.ShownValue() < cancel.ShownMaximum(), qPrintable(cancel.ShownText()));
            }
        }
        QCOMPARE(viewer.Status(), update ? QString("update cancelled") : QString("insert cancelled"));
        QCOMPARE(driver.boxes, QStringList());
        QVERIFY(IsTableOpen(viewer.window.Session()));
        // Seen from outside: the one record, as it was.
        QCOMPARE(count().value_or(QStringLiteral("(no answer)")), QStringLiteral("1"));
        QCOMPARE(server.Blob(QStringLiteral("SELECT content FROM media")), std::optional<QByteArray>(jpeg));
        QCOMPARE(Entries(temp), tempBefore);
        // And the session goes on: the same insert, not cancelled, is stored.
        if (proxy) proxy->ReleaseUpload();
        driver.Expect(GuiDriver::PickFile(MediaFixturePath(QStringLiteral("sample.bmp"))));
        viewer.window.RunCommand(menu_ids::InsertRecord);
        QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.boxes.join(QLatin1Char('|')) + viewer.Status() +
                                                    QString::fromUtf8(ReadWholeFile(dir_.filePath(QStringLiteral("run.log"))))));
        QCOMPARE(viewer.Status(), QString());
        QCOMPARE(count().value_or(QStringLiteral("(no answer)")), QStringLiteral("2"));
    }

    // Cancel while the pieces are still being handed to the driver, pressed between two of them
    // from another thread as the progress window's button is: the store stops, the table stays as
    // it was, and the session goes on (FreeTDS cannot cancel a statement that waits for its value,
    // which stayed waiting and kept the connection from any other call).
    void cancelBetweenPieces_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("SQLite") << int(Sqlite);
        QTest::newRow("MariaDB") << int(MySql);
        QTest::newRow("PostgreSQL") << int(PostgreSql);
        QTest::newRow("SQL Server") << int(SqlServer);
    }
    void cancelBetweenPieces() {
        QFETCH(int, kind);
        SERVER_OR_SKIP(kind);
        QVERIFY(Prepared(kind));
        db_test::Server server(kind);
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS media; CREATE TABLE media (id %1, content %2);"
                                           "INSERT INTO media (content) VALUES (%3);")
                                .arg(server.KeyType(), server.BlobType(), server.BytesLiteral("one"))));
        QVERIFY(server.Connect());
        QCOMPARE(OpenTable(server.Session(), QStringLiteral("media"), server.Database()), 1);
        ado::Connection& connection = *server.Session().connection;
        connection.ClearCancel();
        const StoreProgress progress = [&](qint64 done, qint64) {
            if (done < 2 * kStoreChunkSize) return true;
            std::thread([&] { connection.Cancel(); }).join();
            return false;
        };
        StoreFailure failure = StoreFailure::None;
        QCOMPARE(StoreMediaFile(nullptr, *server.Session().recordset, QStringLiteral("content"), source_, 0, progress, &failure),
                 0);
        QCOMPARE(failure, StoreFailure::Stopped);
        const auto count = [&] { return server.Scalar(QStringLiteral("SELECT COUNT(*) FROM media")).value_or(QString()); };
        QCOMPARE(count(), QStringLiteral("1"));
        connection.ClearCancel();
        QCOMPARE(OpenTable(server.Session(), QStringLiteral("media"), server.Database()), 1);
        QCOMPARE(StoreMediaFile(nullptr, *server.Session().recordset, QStringLiteral("content"),
                                MediaFixturePath(QStringLiteral("sample.bmp")), 0),
                 1);
        QCOMPARE(count(), QStringLiteral("2"));
    }

    // The store's transaction on SQL Server is only as good as the test server's: what it wrote
    // stays out of the file until the last COMMIT, and a ROLLBACK undoes it.
    void theTdsServerKeepsTransactions() {
        SERVER_OR_SKIP(SqlServer);
        QVERIFY(Prepared(SqlServer));
        db_test::Server server(SqlServer);
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS media; CREATE TABLE media (id %1, content %2);")
                                .arg(server.KeyType(), server.BlobType())));
        QVERIFY(server.Connect());
        ado::Connection& connection = *server.Session().connection;
        const auto count = [&] { return server.Scalar(QStringLiteral("SELECT COUNT(*) FROM media")).value_or(QString()); };
        const auto run = [&](const char* sql) { connection.Execute(QString::fromLatin1(sql)); };
        try {
            connection.SetDefaultDatabase(server.Database());
            run("BEGIN TRANSACTION");
            run("INSERT INTO media (content) VALUES (0x01)");
            QCOMPARE(count(), QStringLiteral("0"));
            run("ROLLBACK TRANSACTION");
            QCOMPARE(count(), QStringLiteral("0"));
            run("BEGIN TRANSACTION");
            run("BEGIN TRANSACTION");
            run("INSERT INTO media (content) VALUES (0x02)");
            run("COMMIT TRANSACTION");
            QCOMPARE(count(), QStringLiteral("0"));
            run("COMMIT TRANSACTION");
            QCOMPARE(count(), QStringLiteral("1"));
            run("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
        } catch (const ComError& error) {
            QFAIL(error.what());
        }
        QVERIFY_THROWS_EXCEPTION(ComError, run("COMMIT TRANSACTION"));
        QCOMPARE(count(), QStringLiteral("1"));
    }

    // While a store runs, the progress window moves by its background as every skinned window does,
    // and then still cancels.
    void progressWindowMovesWhileTheStoreRuns() {
        db_test::Server server(Sqlite);
        QVERIFY(server.Exec(QStringLiteral("CREATE TABLE media (id INTEGER PRIMARY KEY, content BLOB);")));
        SqliteLock lock(server.SqliteFile(), SqliteLock::Hold::Writer);  // the store waits before its first byte
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, server.SqliteFile(), server.Database(), QStringLiteral("media"),
                             QStringLiteral("content"), Multimedia);
        driver.Expect(GuiDriver::PickFile(source_));
        QPoint moved;
        {
            Canceller cancel(
                *viewer.window.Session().connection, Press::Mouse,
                [&](QProgressDialog& progress) {
                    if (progress.labelText() == kWorking) return false;
                    moved = DragBy(progress, QPoint(12, 12), QPoint(40, 30));
                    return true;
                },
                [&] { lock.Release(); });
            viewer.window.RunCommand(menu_ids::InsertRecord);
            QVERIFY(cancel.Pressed());
        }
        QCOMPARE(moved, QPoint(40, 30));
        QCOMPARE(viewer.Status(), QString("insert cancelled"));
        QCOMPARE(server.Scalar(QStringLiteral("SELECT COUNT(*) FROM media")), std::optional<QString>(QStringLiteral("0")));
    }

    // A text store shows no bytes, only the wait window; its Cancel stops it as well, here while
    // another writer holds the file.
    void cancelStopsATextStore_data() {
        QTest::addColumn<bool>("update");
        QTest::newRow("insert") << false;
        QTest::newRow("update") << true;
    }
    void cancelStopsATextStore() {
        QFETCH(bool, update);
        db_test::Server server(Sqlite);
        QVERIFY(server.Exec(
            QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, note TEXT); INSERT INTO notes (note) VALUES ('one');")));
        const QString text = dir_.filePath(QStringLiteral("note.txt"));
        {
            QFile file(text);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("two");
        }
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, server.SqliteFile(), server.Database(), QStringLiteral("notes"),
                             QStringLiteral("note"), Text);
        SqliteLock lock(server.SqliteFile(), SqliteLock::Hold::Writer);
        driver.Expect(GuiDriver::PickFile(text));
        {
            Canceller cancel(
                *viewer.window.Session().connection, Press::Mouse,
                [](QProgressDialog& progress) { return progress.labelText() == kWorking; }, [&] { lock.Release(); });
            viewer.window.RunCommand(update ? menu_ids::UpdateRecord : menu_ids::InsertRecord);
            QVERIFY(cancel.Pressed());
        }
        QCOMPARE(viewer.Status(), update ? QString("update cancelled") : QString("insert cancelled"));
        QCOMPARE(driver.boxes, QStringList());
        QCOMPARE(server.Scalar(QStringLiteral("SELECT group_concat(note) FROM notes")),
                 std::optional<QString>(QStringLiteral("one")));
    }

    // Cancel while the value is read, on its way to the display or to a file: the read stops, the
    // record stays where it was, and a save opens no file chooser.
    void cancelStopsTheRead_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("save");
        const std::pair<const char*, std::int32_t> kinds[] = {
            {"SQLite", Sqlite}, {"MariaDB", MySql}, {"PostgreSQL", PostgreSql}, {"SQL Server", SqlServer}};
        for (const auto& [name, kind] : kinds) {
            QTest::addRow("%s, display", name) << kind << false;
            QTest::addRow("%s, save", name) << kind << true;
        }
    }
    void cancelStopsTheRead() {
        QFETCH(int, kind);
        QFETCH(bool, save);
        SERVER_OR_SKIP(kind);
        QVERIFY(Prepared(kind));
        db_test::Server server(kind);
        QByteArray value(int(kValueSize), 'z');
        value.replace(0, 3, "\xFF\xD8\xFF");
        const QByteArray jpeg = ReadWholeFile(MediaFixturePath(QStringLiteral("sample.jpg")));
        const QString valueFile = dir_.filePath(QStringLiteral("value.jpg"));
        {
            QFile file(valueFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(value);
        }
        QVERIFY(server.Exec(QStringLiteral("DROP TABLE IF EXISTS media; CREATE TABLE media (id %1, content %2);"
                                           "INSERT INTO media (content) VALUES (%3);")
                                .arg(server.KeyType(), server.BlobType(), server.BytesLiteral(jpeg))));
        // The servers' answers pass a proxy that can hold them back; SQLite is held by a lock.
        std::unique_ptr<StallingProxy> proxy;
        if (kind != Sqlite) {
            proxy = std::make_unique<StallingProxy>(ServerPort(kind), std::chrono::seconds(600));
            QVERIFY(proxy->Port() != 0);
        }
        GuiDriver driver;
        ViewerFixture viewer(driver, kind, proxy ? ServerAddress(kind, proxy->Port()) : server.SqliteFile(), server.Database(),
                             QStringLiteral("media"), QStringLiteral("content"), Multimedia);
        // The large record is stored through the viewer, then read back as the second record.
        driver.Expect(GuiDriver::PickFile(valueFile));
        viewer.window.RunCommand(menu_ids::InsertRecord);
        QCOMPARE(viewer.Counter(), QString("Record 2 of 2"));
        // A save reads the record shown; the display reads the next one.
        if (!save) viewer.window.OnPrev();
        const QString counter = viewer.Counter();
        const QString temp = viewer.window.Session().tempFolder.Path();
        const QStringList tempBefore = Entries(temp);
        const qsizetype dialogs = driver.dialogsRun.size();

        // Half of the value comes, then the server's bytes are held until Cancel has been pressed;
        // SQLite's file is not to be read until then.
        std::unique_ptr<SqliteLock> lock;
        if (proxy)
            proxy->StallAfter(kValueSize / 2);
        else
            lock = std::make_unique<SqliteLock>(server.SqliteFile(), SqliteLock::Hold::Exclusive);
        {
            Canceller cancel(
                *viewer.window.Session().connection, Press::Mouse, [&](QProgressDialog&) { return !proxy || proxy->Stalled(); },
                [&] {
                    if (proxy) proxy->StallAfter(-1);
                    if (lock) lock->Release();
                });
            if (save)
                viewer.window.RunCommand(menu_ids::SaveRecord);
            else
                viewer.window.OnNext();
            QVERIFY(cancel.Pressed());
        }
        QCOMPARE(viewer.Status(), save ? QString("save cancelled") : QString("read cancelled"));
        QCOMPARE(driver.UnusedSteps(), 0);
        QVERIFY2(driver.dialogsRun.size() == dialogs, "the file chooser opened after the cancelled read");
        QCOMPARE(driver.boxes, QStringList());
        QCOMPARE(viewer.Counter(), counter);
        QCOMPARE(Entries(temp), tempBefore);
    }
};

QTEST_MAIN(CancelTest)
#include "test_cancel.moc"
