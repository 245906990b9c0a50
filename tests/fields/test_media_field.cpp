// Reading a media field into its temp file and storing files into records, against the real
// MariaDB server and real SQLite files: the reader's results, byte-exact round trips, text in
// both forms, storing into a new or the current record, and failed stores leaving nothing.
#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/MediaField.h"
#include "db/StoreFile.h"
#include "platform/TempFolder.h"
#include "platform/ado/Recordset.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
QByteArray Utf16WithMark(const QString& text) {
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A fresh table of the test's own, opened in the session like the viewer opens it.
struct Table {
    Table(const db_test::Server& server, const QString& name) : server_(server), name_(name) {
        server_.Exec("DROP TABLE IF EXISTS " + server_.Quoted(name) + ";");
        server_.Exec("CREATE TABLE " + server_.Quoted(name) + " (id " + server_.KeyType() + ", content " +
                     server_.BlobType() + ", note " + server_.TextType() + ");");
    }
    void Insert(const QString& values) { server_.Exec("INSERT INTO " + server_.Quoted(name_) + " (content, note) VALUES " + values + ";"); }
    ado::Recordset& Open() {
        OpenTable(name_, server_.Database());
        return *DbSession().recordset;
    }
    qint64 Count() { return server_.Scalar("SELECT COUNT(*) FROM " + server_.Quoted(name_))->toLongLong(); }
    std::optional<QByteArray> LastContent() {
        return server_.Blob("SELECT content FROM " + server_.Quoted(name_) + " ORDER BY id DESC LIMIT 1");
    }
    const db_test::Server& server_;
    QString name_;
};

}  // namespace

class MediaFieldTest : public QObject {
    Q_OBJECT
    QTemporaryDir files_;

private slots:
    void initTestCase() {
        db_test::KeepRegistryPrivate();
        SetTempFolder(PrivateTempFolder(QDir::tempPath()));
        QVERIFY(!TempFolder().isEmpty());
    }
    void cleanup() {
        CloseDbSession();
        ReleaseDbSession();
    }

    void readerResults_data() { db_test::AddServerRows(); }
    void readerResults() {
        SERVER_FROM_DATA(server);
        QVERIFY(server.Connect());
        Table table(server, "fields_reader");
        const QString before = QDir::currentPath();

        QString name;
        QCOMPARE(ReadMediaField(table.Open(), "content", Multimedia, name, 2, 0), -1);  // empty table
        QCOMPARE(name, QString());

        table.Insert("(" + db_test::Server::HexLiteral("\xFF\xD8\xFF\xE0jpeg") + ", 'abc'), (" +
                     db_test::Server::HexLiteral("") + ", ''), (NULL, NULL), (" +
                     db_test::Server::HexLiteral("nothing known here") + ", 'Gr\xC3\xBC\xC3\x9F" "e')");
        ado::Recordset& records = table.Open();
        QCOMPARE(ReadMediaField(records, "content", Multimedia, name, 2, 0), 0);
        QCOMPARE(name, QString("temp.jpg"));
        QCOMPARE(ReadFile(TempFilePath("temp.jpg")), QByteArray("\xFF\xD8\xFF\xE0jpeg"));

        name.clear();
        QCOMPARE(ReadMediaField(records, "note", Text, name, 2, 1), 0);
        QCOMPARE(name, QString("temp.txt"));
        QCOMPARE(ReadFile(TempFilePath("temp.txt")), QByteArray("abc"));
        name.clear();
        QCOMPARE(ReadMediaField(records, "note", Text, name, 2, 0), 0);
        QCOMPARE(ReadFile(TempFilePath("temp.txt")), QByteArray("\xFF\xFE" "a\0b\0c\0", 8));

        records.MoveNext();  // empty values
        name.clear();
        QCOMPARE(ReadMediaField(records, "content", Multimedia, name, 2, 0), -1);
        QCOMPARE(ReadMediaField(records, "note", Text, name, 2, 0), -1);
        QCOMPARE(name, QString());
        records.MoveNext();  // NULL counts as empty
        QCOMPARE(ReadMediaField(records, "content", Multimedia, name, 2, 0), -1);
        QCOMPARE(ReadMediaField(records, "note", Text, name, 2, 1), -1);

        records.MoveNext();  // unknown kind: no file, the older temp.jpg stays
        QCOMPARE(ReadMediaField(records, "content", Multimedia, name, 2, 0), 0);
        QCOMPARE(name, QString());
        QCOMPARE(ReadFile(TempFilePath("temp.jpg")), QByteArray("\xFF\xD8\xFF\xE0jpeg"));
        name.clear();
        QCOMPARE(ReadMediaField(records, "note", Text, name, 2, 0), 0);
        QCOMPARE(ReadFile(TempFilePath("temp.txt")), Utf16WithMark(QString::fromUtf8("Grüße")));
        QCOMPARE(QDir::currentPath(), before);
    }

    void binaryRoundTrips_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("zeros");
        for (const auto& [kindName, kind] : {std::pair{"mariadb", int(MySql)}, std::pair{"sqlite", int(Sqlite)}})
            for (const auto& [sizeName, size] : std::initializer_list<std::pair<const char*, qint64>>{
                     {"1 byte", 1}, {"1 MiB - 1", 0x100000 - 1}, {"1 MiB", 0x100000}, {"2.5 MiB", 0x280000}})
                QTest::newRow(qPrintable(QString("%1, %2").arg(kindName, sizeName))) << kind << size << false;
        QTest::newRow("mariadb, zero bytes inside") << int(MySql) << qint64(70000) << true;
        QTest::newRow("sqlite, zero bytes inside") << int(Sqlite) << qint64(70000) << true;
    }
    void binaryRoundTrips() {
        QFETCH(qint64, size);
        QFETCH(bool, zeros);
        SERVER_FROM_DATA(server);
        QVERIFY(server.Connect());
        Table table(server, "fields_round_trip");
        QByteArray content = zeros ? QByteArray(size, '\0') : db_test::Pattern(size);
        if (size >= 3) content.replace(0, 3, "\xFF\xD8\xFF");  // read back as a JPEG
        const QString path = files_.filePath("content.bin");
        WriteFile(path, content);

        QCOMPARE(StoreMediaFile(table.Open(), "content", path, 0), 1);
        QCOMPARE(DbSession().recordset->State(), ado::adStateClosed);
        QCOMPARE(table.Count(), 1);
        QCOMPARE(table.LastContent().value_or("(null)"), content);
        if (size >= 3) {
            QString name;
            ado::Recordset& records = table.Open();
            QCOMPARE(ReadMediaField(records, "content", Multimedia, name, 2, 0), 0);
            QCOMPARE(name, QString("temp.jpg"));
            QCOMPARE(ReadFile(TempFilePath(name)), content);
        }
    }

    void emptyFileAddsARecordWithTheColumnUnset_data() { db_test::AddServerRows(); }
    void emptyFileAddsARecordWithTheColumnUnset() {
        SERVER_FROM_DATA(server);
        QVERIFY(server.Connect());
        Table table(server, "fields_empty_file");
        const QString path = files_.filePath("empty.bin");
        WriteFile(path, QByteArray());
        QCOMPARE(StoreMediaFile(table.Open(), "content", path, 0), 1);
        QCOMPARE(table.Count(), 1);
        QString name;
        QCOMPARE(ReadMediaField(table.Open(), "content", Multimedia, name, 2, 0), -1);
    }

    void textRoundTrips_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        const QString mixed = QString::fromUtf8("Grüße, Ελλάδα, 日本語 ✓");
        for (const auto& [kindName, kind] : {std::pair{"mariadb", int(MySql)}, std::pair{"sqlite", int(Sqlite)}}) {
            const QString k = QString::fromLatin1(kindName);
            QTest::newRow(qPrintable(k + ", 8-bit abc")) << kind << QByteArray("abc") << "abc";
            QTest::newRow(qPrintable(k + ", UTF-16 abc")) << kind << Utf16WithMark("abc") << "abc";
            QTest::newRow(qPrintable(k + ", 8-bit non-ASCII")) << kind << mixed.toUtf8() << mixed;
            QTest::newRow(qPrintable(k + ", UTF-16 non-ASCII")) << kind << Utf16WithMark(mixed) << mixed;
            QTest::newRow(qPrintable(k + ", 8-bit ends at a zero")) << kind << QByteArray("ab\0cd", 5) << "ab";
            QTest::newRow(qPrintable(k + ", one character")) << kind << QByteArray("x") << "x";
        }
    }
    void textRoundTrips() {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        SERVER_FROM_DATA(server);
        QVERIFY(server.Connect());
        Table table(server, "fields_text");
        const QString path = files_.filePath("text.txt");
        WriteFile(path, file);
        QCOMPARE(StoreTextFile(table.Open(), "note", path, 0), 1);
        QString name;
        QCOMPARE(ReadMediaField(table.Open(), "note", Text, name, 2, 0), 0);
        QCOMPARE(ReadFile(TempFilePath(name)), Utf16WithMark(text));
    }

    void updateCurrentBothWays_data() { db_test::AddServerRows(); }
    void updateCurrentBothWays() {
        SERVER_FROM_DATA(server);
        QVERIFY(server.Connect());
        GuiDriver driver;
        Table table(server, "fields_update");
        const QString picture = files_.filePath("picture.bin");
        WriteFile(picture, "\xFF\xD8\xFF" "new picture");
        const QString text = files_.filePath("note.txt");
        WriteFile(text, "new note");

        // An empty table: the media store adds a record, the text store none.
        QCOMPARE(StoreTextFile(table.Open(), "note", text, 1), 0);
        QCOMPARE(table.Count(), 0);
        QCOMPARE(StoreMediaFile(table.Open(), "content", picture, 1), 1);
        QCOMPARE(table.Count(), 1);

        table.Insert("(" + db_test::Server::HexLiteral("old") + ", 'old')");
        ado::Recordset& records = table.Open();
        records.MoveLast();
        QCOMPARE(StoreMediaFile(records, "content", picture, 1), 1);
        ado::Recordset& again = table.Open();
        again.MoveLast();
        QCOMPARE(StoreTextFile(again, "note", text, 1), 1);
        QCOMPARE(table.Count(), 2);
        QCOMPARE(table.LastContent().value(), QByteArray("\xFF\xD8\xFF" "new picture"));
        QCOMPARE(server.Scalar("SELECT note FROM " + server.Quoted("fields_update") + " ORDER BY id DESC LIMIT 1").value(),
                 QString("new note"));
    }

    void failedStoresLeaveNothing_data() { db_test::AddServerRows(); }
    void failedStoresLeaveNothing() {
        SERVER_FROM_DATA(server);
        QVERIFY(server.Connect());
        GuiDriver driver;
        Table table(server, "fields_failed");
        const QString missing = files_.filePath("no-such-file");
        // A file that cannot be opened: no record, no box for media; a box for text.
        QCOMPARE(StoreMediaFile(table.Open(), "content", missing, 0), 0);
        QCOMPARE(DbSession().recordset->State(), ado::adStateOpen);
        QCOMPARE(driver.boxes, QStringList());
        QCOMPARE(StoreTextFile(table.Open(), "note", missing, 0), 0);
        QCOMPARE(driver.boxes, QStringList{"Error occured - see Tirvasso log file for details"});
        // A column that does not exist fails inside the store.
        const QString path = files_.filePath("some.bin");
        WriteFile(path, db_test::Pattern(3 * 0x100000));
        driver.boxes.clear();
        QCOMPARE(StoreMediaFile(table.Open(), "no_such_column", path, 0), 0);
        QCOMPARE(driver.boxes, QStringList{"Error occured - see Tirvasso log file for details"});
        // Cancelled half way through: the table is as it was.
        QCOMPARE(StoreMediaFile(table.Open(), "content", path, 0, [](qint64 done, qint64) { return done < 0x200000; }), 0);
        QCOMPARE(table.Count(), 0);
    }

    // A file that shrinks while it is stored: no zeros that were never in it are stored.
    void shrinkingFileStoresOnlyWhatWasRead_data() { db_test::AddServerRows(); }
    void shrinkingFileStoresOnlyWhatWasRead() {
        SERVER_FROM_DATA(server);
        QVERIFY(server.Connect());
        GuiDriver driver;
        Table table(server, "fields_shrinking");
        const QString path = files_.filePath("shrinking.bin");
        QByteArray content = db_test::Pattern(3 * 0x100000);
        content.replace(0, 3, "\xFF\xD8\xFF");
        WriteFile(path, content);
        const qint64 keptSize = 0x100000 + 0x80000;
        const auto shrink = [&](qint64 done, qint64) {
            if (done == 0x100000) QFile::resize(path, keptSize);
            return true;
        };
        const std::int32_t stored = StoreMediaFile(table.Open(), "content", path, 0, shrink);
        if (server.IsMySql()) {
            QCOMPARE(stored, 1);
            QCOMPARE(table.LastContent().value(), content.left(keptSize));
        } else {
            // SQLite writes the announced size in place; a shorter file is refused whole.
            QCOMPARE(stored, 0);
            QCOMPARE(table.Count(), 0);
        }
    }

    void refusedValueLeavesNoPartialRecord() {
        MYSQL_OR_SKIP();
        QVERIFY(db_test::PrepareMySqlDatabase());
        const db_test::Server server(MySql);
        QVERIFY(server.Connect());
        GuiDriver driver;
        server.Exec("DROP TABLE IF EXISTS fields_small; CREATE TABLE fields_small (id INT AUTO_INCREMENT PRIMARY KEY, content BLOB);");
        const QString path = files_.filePath("too-big.bin");
        WriteFile(path, db_test::Pattern(2 * 0x100000 + 5));  // more than a BLOB holds
        OpenTable("fields_small", server.Database());
        QCOMPARE(StoreMediaFile(*DbSession().recordset, "content", path, 0), 0);
        QCOMPARE(driver.boxes, QStringList{"Error occured - see Tirvasso log file for details"});
        QCOMPARE(server.Scalar("SELECT COUNT(*) FROM fields_small")->toInt(), 0);
    }
};

QTEST_MAIN(MediaFieldTest)
#include "test_media_field.moc"
