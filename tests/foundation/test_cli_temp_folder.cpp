// tirvasso-cli's temp folder as a user meets it: records exported and saved with a planted link
// under every temp name, a value large enough to need a temp file, a refused private folder, and
// what is left after the run.
#include "platform/Registry.h"
#include "tests/support/TestDatabases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {

const QByteArray kPrecious = "precious words";
const QByteArray kJpeg = QByteArray::fromHex("FFD8FFE000104A464946");

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class CliTempFolderTest : public QObject {
    Q_OBJECT
    // Fresh folders for each test.
    struct Folders {
        QTemporaryDir tempPath, start, shared, victim;
    };
    std::unique_ptr<Folders> folders_;
    QString precious_, database_;

    QString TempPath() const { return folders_->tempPath.path(); }
    QString Start(const QString& name = QString()) const {
        return name.isEmpty() ? folders_->start.path() : folders_->start.filePath(name);
    }
    QString Shared() const { return folders_->shared.path(); }

    int Cli(const QStringList& arguments, bool onTable = true) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", TempPath());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(Start());
        const QStringList table{"--kind", "sqlite", "--server", database_, "--database", "main", "--table", "media"};
        process.start(QStringLiteral(TIRVASSO_CLI), onTable ? table + arguments : arguments);
        if (!process.waitForFinished(120000)) return -1;
        return process.exitCode();
    }

    void Plant(const QString& folder) {
        for (const char* name : {"temp.jpg", "temp.txt"}) QVERIFY(QFile::link(precious_, folder + "/" + name));
    }

    QString OwnFolder() const { return TempPath() + "/tirvasso-" + QString::number(getuid()); }

    QStringList RefusalLines() const {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(Read(Start("TirvassoLog.log"))).split('\n'))
            if (line.contains("Temp folder refused")) lines << line.mid(line.indexOf("-->   ") + 6);
        return lines;
    }

    // The record commands that could go through temp files: values this small go straight to
    // their target.
    void ExportAndSave() {
        QCOMPARE(Cli({"--column", "content", "export", "--out", Start("out")}), 0);
        QCOMPARE(Read(Start("out/000001.jpg")), kJpeg);
        QCOMPARE(Cli({"--column", "note", "save", "--position", "1", "--out", Start("note.txt")}), 0);
        QCOMPARE(Read(Start("note.txt")), QByteArray("\xFF\xFE"
                                                     "h\0i\0",
                                                     6));
        QCOMPARE(Read(precious_), kPrecious);
    }

    // A value past what is kept in memory (5 MiB read by sniff) has to go to a temp file.
    void SniffALargeFile() {
        const QString big = Start("big.jpg");
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray data(5 * 1024 * 1024, '\x5A');
        data.replace(0, kJpeg.size(), kJpeg);
        file.write(data);
        file.close();
        QCOMPARE(Cli({"sniff", big}, false), 0);
        QCOMPARE(Read(precious_), kPrecious);
    }

private slots:
    void init() {
        folders_ = std::make_unique<Folders>();
        precious_ = folders_->victim.filePath("precious.txt");
        QFile file(precious_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kPrecious);
        file.close();
        database_ = Start("records.db");
        QVERIFY(test_db::SqliteExec(database_,
                                    "CREATE TABLE media(id INTEGER PRIMARY KEY, content BLOB, note TEXT);"
                                    "INSERT INTO media VALUES (1, X'" +
                                        kJpeg.toHex() + "', 'hi');"));
        // The run log goes into the app folder, here the start folder the links are planted in.
        qputenv("TIRVASSO_REGISTRY", Start("registry.ini").toUtf8());
        QVERIFY(RegistryKey::Create(kTirvassoKey).SetValue("LastSQLServer", ""));
        QVERIFY(RegistryKey::Create(kTirvassoKey).SetValue("appDir", QFile::encodeName(Start())));
    }

    // A run that needs no temp file makes no folder; one that does leaves the private folder empty.
    void usualFolderIsLeftEmpty() {
        ExportAndSave();
        QCOMPARE(Entries(TempPath()), QStringList());
        SniffALargeFile();
        QCOMPARE(Entries(TempPath()), QStringList{QFileInfo(OwnFolder()).fileName()});
        QCOMPARE(Entries(OwnFolder()), QStringList());
        QVERIFY(RefusalLines().isEmpty());
    }

    // The private folder is a link to a shared folder holding links under the temp names, and the
    // start folder holds such links as well as a Temp folder of them: nothing is written through any
    // of them, the run that needs a temp file says in the run log why the folder was refused, and no
    // folder is left.
    void refusedFolderGivesAFreshOneAndALogLine() {
        QVERIFY(chmod(QFile::encodeName(Shared()).constData(), 0777) == 0);
        Plant(Shared());
        QVERIFY(QFile::link(Shared(), OwnFolder()));
        Plant(Start());
        QVERIFY(QDir(Start()).mkdir("Temp"));
        Plant(Start("Temp"));

        ExportAndSave();
        QVERIFY(RefusalLines().isEmpty());
        SniffALargeFile();
        QCOMPARE(Entries(TempPath()), QStringList{QFileInfo(OwnFolder()).fileName()});
        QCOMPARE(Entries(Shared()), (QStringList{"temp.jpg", "temp.txt"}));
        QCOMPARE(Entries(Start("Temp")), (QStringList{"temp.jpg", "temp.txt"}));
        const QStringList lines = RefusalLines();
        QCOMPARE(lines.size(), 1);
        const QRegularExpression line("^Temp folder refused: " + QRegularExpression::escape(OwnFolder()) +
                                      " is a link; temp files go to " + QRegularExpression::escape(OwnFolder()) +
                                      "-[A-Za-z0-9]{6}/ instead\\.$");
        for (const QString& text : lines) QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(CliTempFolderTest)
#include "test_cli_temp_folder.moc"
