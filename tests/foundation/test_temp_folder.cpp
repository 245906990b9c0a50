// The private temp folder, the folder of each running instance and the saving of temp files,
// against real folders, planted links, loose rights and real second processes.
#include "db/ado/Stream.h"
#include "platform/ComError.h"
#include "platform/InstanceTempFolder.h"
#include "platform/TempFolder.h"
#include "platform/TempFolderRef.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kChildVariable[] = "TIRVASSO_TEMP_FOLDER_CHILD";
const QByteArray kPrecious = "precious words";

QString OwnFolderUnder(const QString& base) { return base + "/tirvasso-" + QString::number(getuid()); }

mode_t ModeOf(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A victim's file and, in the given folder, links to it under the temp names.
struct PlantedLinks {
    QTemporaryDir victim;
    QString precious;
    mode_t mode = 0;
    explicit PlantedLinks(const QString& folder) : precious(victim.filePath("precious.txt")) {
        WriteFile(precious, kPrecious);
        mode = ModeOf(precious);
        for (const char* name : {"temp.jpg", "temp.txt", "temp.avi"}) QFile::link(precious, folder + "/" + name);
    }
    bool Untouched() const { return Read(precious) == kPrecious && ModeOf(precious) == mode && S_ISREG(mode); }
};

void SaveRecord(const QString& path, const QByteArray& bytes) {
    ado::Stream stream{QString()};  // a few bytes: never spilled
    stream.Open();
    stream.SetType(ado::adTypeBinary);
    stream.Write(bytes);
    stream.SaveToFile(path, ado::adSaveCreateOverWrite);
    stream.Close();
}

pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Makes an instance folder by hand, the way a running (or crashed) instance leaves it.
QString MakeInstanceFolder(const QString& privateFolder, const QString& name, bool withLock = true) {
    QString folder = privateFolder + name;
    QDir().mkdir(folder);
    if (withLock) WriteFile(folder + "/" + kInstanceLockName, QByteArray());
    WriteFile(folder + "/temp.jpg", "old record");
    return folder;
}

// The second instance: makes its temp folder, tells its path and keeps it until standard input ends.
int RunChild() {
    const InstanceTempFolder folder(QDir::tempPath());
    std::cout << folder.Path().toStdString() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

struct Child {
    QProcess process;
    QString folder;
    bool Start(const QString& tempPath) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, "1");
        environment.insert("TMPDIR", tempPath);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!process.waitForStarted(30000)) return false;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(30000)) return false;
        folder = QString::fromLocal8Bit(process.readLine()).trimmed();
        return !folder.isEmpty();
    }
};

}  // namespace

class TempFolderTest : public QObject {
    Q_OBJECT
private slots:
    void privateFolderIsCreatedClosed() {
        QTemporaryDir base;
        const QString folder = PrivateTempFolder(base.path());
        QCOMPARE(folder, OwnFolderUnder(base.path()) + "/");
        QCOMPARE(ModeOf(folder) & 0777, mode_t(0700));
        QCOMPARE(PrivateTempFolder(base.path() + "/"), folder);  // the second call finds it again
    }

    void refusedFolders_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link") << "link"
                              << "is a link";
        QTest::newRow("open to others") << "open"
                                        << "is open to other users";
        QTest::newRow("plain file") << "file"
                                    << "is not a folder";
        QTest::newRow("another owner") << "owner"
                                       << "belongs to another user";
    }

    // A refused private folder gives a fresh folder of mode 0700 made just now under the temp path,
    // never the refused one, never the start folder; nothing is written through links planted in the
    // refused folder, and the fresh folder is gone with the object.
    void refusedFolders() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == "owner" && getuid() != 0) QSKIP("only root can give a folder to another user");
        QTemporaryDir base, shared;
        const QString own = OwnFolderUnder(base.path());
        QVERIFY(chmod(QFile::encodeName(shared.path()).constData(), 0777) == 0);
        std::unique_ptr<PlantedLinks> links;
        if (kind == "link") {
            QVERIFY(QFile::link(shared.path(), own));
            links = std::make_unique<PlantedLinks>(shared.path());
        } else if (kind == "file") {
            QVERIFY(WriteFile(own, "not a folder"));
        } else {
            QVERIFY(QDir().mkdir(own));
            links = std::make_unique<PlantedLinks>(own);
            QCOMPARE(chmod(QFile::encodeName(own).constData(), kind == "open" ? 0777 : 0700), 0);
            if (kind == "owner") QCOMPARE(chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
        }

        QString why;
        QVERIFY(PrivateTempFolder(base.path(), &why).isEmpty());
        QVERIFY2(why.contains(reason), qPrintable(why));

        QString fresh;
        {
            const InstanceTempFolder folder(base.path());
            fresh = folder.Path();
            const QRegularExpression freshPattern("^" + QRegularExpression::escape(own) + "-[A-Za-z0-9]{6}/$");
            QVERIFY2(freshPattern.match(fresh).hasMatch(), qPrintable(fresh));
            QCOMPARE(ModeOf(fresh), mode_t(S_IFDIR | 0700));
            QVERIFY(folder.Refusal().contains(reason));
            QCOMPARE(folder.RefusalLogLine(),
                     QString("Temp folder refused: %1; temp files go to %2 instead.").arg(folder.Refusal(), fresh));

            SaveRecord(TempFilePath(folder.Path(), "temp.jpg"), "\xFF\xD8\xFF\xE0 record");
            SaveRecord(TempFilePath(folder.Path(), "temp.txt"), "text record");
            QCOMPARE(Read(fresh + "temp.jpg"), QByteArray("\xFF\xD8\xFF\xE0 record"));
        }
        QVERIFY(!QFileInfo::exists(fresh));
        if (links) QVERIFY(links->Untouched());
        QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{QFileInfo(own).fileName()});
    }

    void noTempPathAtAllGivesNoFolder() {
        const InstanceTempFolder folder{QString()};
        QVERIFY(folder.Path().isEmpty());
        QVERIFY(folder.RefusalLogLine().contains("no private folder could be made"));
        QVERIFY(TempFilePath(folder.Path(), "temp.jpg").isEmpty());
        QVERIFY_THROWS_EXCEPTION(ComError, SaveRecord(TempFilePath(folder.Path(), "temp.jpg"), "x"));
    }

    // Each instance has a folder of its own inside the private folder, named by pid and a random
    // part and locked while it lives; it goes with everything in it, links removed, not followed.
    void instanceFolderIsItsOwnAndGoesAtTheEnd() {
        QTemporaryDir base;
        const QString privateFolder = PrivateTempFolder(base.path());
        std::unique_ptr<PlantedLinks> links;
        QString first, second;
        {
            const InstanceTempFolder one(base.path());
            const InstanceTempFolder two(base.path());
            first = one.Path();
            second = two.Path();
            QVERIFY(one.Refusal().isEmpty());
            QVERIFY(one.RefusalLogLine().isEmpty());
            const QRegularExpression pattern("^" + QRegularExpression::escape(privateFolder) + QString::number(getpid()) +
                                             "-[A-Za-z0-9]{6}/$");
            QVERIFY2(pattern.match(first).hasMatch(), qPrintable(first));
            QVERIFY(pattern.match(second).hasMatch());
            QVERIFY(first != second);
            QCOMPARE(ModeOf(first), mode_t(S_IFDIR | 0700));

            // The lock is held: nobody else can take it while the instance runs.
            const int lock = open(QFile::encodeName(first + kInstanceLockName).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(lock >= 0);
            QVERIFY(flock(lock, LOCK_EX | LOCK_NB) != 0);
            close(lock);

            links = std::make_unique<PlantedLinks>(first);
            SaveRecord(first + "temp.jpg", "record");  // onto the planted link
            QCOMPARE(ModeOf(first + "temp.jpg"), mode_t(S_IFREG | 0600));
            QCOMPARE(Read(first + "temp.jpg"), QByteArray("record"));
        }
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(links->Untouched());
        QVERIFY(QDir(privateFolder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    }

    // A folder made on first use: nothing on disk (not even the private folder) until a path is
    // asked for; then one folder, locked, the same for every thread that asked at once, and gone
    // with the object. A stream that spills is what asks.
    void folderMadeOnFirstUse() {
        QTemporaryDir base;
        const auto baseEntries = [&base] {
            return QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        };
        {
            const auto unused = std::make_shared<InstanceTempFolder>(base.path(), InstanceTempFolder::Making::OnFirstUse);
            QVERIFY(!unused->Made());
            QVERIFY(unused->RefusalLogLine().isEmpty());
        }
        QVERIFY(baseEntries().isEmpty());

        const QString privateFolder = OwnFolderUnder(base.path()) + "/";
        QString path;
        {
            const auto lazy = std::make_shared<InstanceTempFolder>(base.path(), InstanceTempFolder::Making::OnFirstUse);
            const TempFolderRef ref(lazy);
            std::vector<QString> seen(8);
            {
                std::vector<std::thread> askers;
                askers.reserve(seen.size());
                for (QString& one : seen) askers.emplace_back([&ref, &one] { one = ref.Path(); });
                for (std::thread& asker : askers) asker.join();
            }
            path = seen.front();
            QVERIFY2(path.startsWith(privateFolder + QString::number(getpid()) + "-"), qPrintable(path));
            for (const QString& one : seen) QCOMPARE(one, path);
            QVERIFY(lazy->Made());
            QCOMPARE(QDir(privateFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
            const int lock = open(QFile::encodeName(path + kInstanceLockName).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(lock >= 0);
            QVERIFY(flock(lock, LOCK_EX | LOCK_NB) != 0);
            close(lock);
        }
        QVERIFY(!QFileInfo::exists(path));

        // A stream past its threshold makes the folder for its spill file.
        const auto lazy = std::make_shared<InstanceTempFolder>(base.path(), InstanceTempFolder::Making::OnFirstUse);
        ado::Stream::SetSpillThreshold(16);
        ado::Stream stream{TempFolderRef(lazy)};
        stream.Open();
        stream.SetType(ado::adTypeBinary);
        stream.Write(QByteArray(15, 'a'));
        QVERIFY(!lazy->Made());
        stream.Write(QByteArray(2, 'b'));
        QVERIFY(lazy->Made());
        QVERIFY(QFileInfo(lazy->Path()).isDir());
        stream.SetPosition(0);
        QCOMPARE(stream.Read(100), QByteArray(15, 'a') + QByteArray(2, 'b'));
        stream.Close();
        ado::Stream::SetSpillThreshold(4 * 1024 * 1024);
    }

    // At start-up the folders of instances that no longer run are removed; running ones, names of
    // another pattern and links are left alone, and nothing is followed out of the private folder.
    void staleFoldersAreRemovedAtStart() {
        QTemporaryDir base, elsewhere;
        const QString privateFolder = PrivateTempFolder(base.path());
        const QString dead = QString::number(DeadPid());
        const QString stale = MakeInstanceFolder(privateFolder, dead + "-aB3dE9");
        PlantedLinks links(stale);
        const QString brokenStale = MakeInstanceFolder(privateFolder, dead + "-noLock", false);
        const QString halfMade = MakeInstanceFolder(privateFolder, "." + dead + "-hAlf00", false);
        const QString halfMadeLive = MakeInstanceFolder(privateFolder, "." + QString::number(getpid()) + "-hAlf01", false);
        const QString live = MakeInstanceFolder(privateFolder, dead + "-L1ve00");
        const int held = open(QFile::encodeName(live + "/" + kInstanceLockName).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QVERIFY(flock(held, LOCK_EX) == 0);
        const QString otherName = MakeInstanceFolder(privateFolder, "keep-me");
        const QString shortName = MakeInstanceFolder(privateFolder, dead + "-abc");
        // A link of the instance pattern to a folder with a free lock: the link is not followed.
        WriteFile(elsewhere.filePath(kInstanceLockName), QByteArray());
        WriteFile(elsewhere.filePath("temp.jpg"), kPrecious);
        QVERIFY(QFile::link(elsewhere.path(), privateFolder + dead + "-L1nk00"));

        {
            const InstanceTempFolder folder(base.path());
            QVERIFY(!QFileInfo::exists(stale));
            QVERIFY(!QFileInfo::exists(brokenStale));
            QVERIFY(!QFileInfo::exists(halfMade));
            QVERIFY(QFileInfo::exists(halfMadeLive));
            QVERIFY(QFileInfo::exists(live + "/temp.jpg"));
            QVERIFY(QFileInfo::exists(otherName + "/temp.jpg"));
            QVERIFY(QFileInfo::exists(shortName + "/temp.jpg"));
            QVERIFY(QFileInfo(privateFolder + dead + "-L1nk00").isSymLink());
            QCOMPARE(Read(elsewhere.filePath("temp.jpg")), kPrecious);
            QVERIFY(links.Untouched());
        }
        close(held);
    }

    // Two processes get two folders; a killed one leaves its folder, which the next start removes
    // while the folder of the one still running stays; a process that ends removes its own.
    void secondProcessesGetTheirOwnFolders() {
        QTemporaryDir base;
        Child one, two;
        QVERIFY(one.Start(base.path()));
        QVERIFY(two.Start(base.path()));
        QVERIFY(one.folder != two.folder);
        const QString privateFolder = PrivateTempFolder(base.path());
        QVERIFY(one.folder.startsWith(privateFolder + QString::number(one.process.processId()) + "-"));
        QVERIFY(QFileInfo(two.folder).isDir());

        one.process.kill();
        QVERIFY(one.process.waitForFinished(30000));
        QVERIFY(QFileInfo(one.folder).isDir());  // nobody tidied up after the killed one
        {
            const InstanceTempFolder third(base.path());
            QVERIFY(!QFileInfo::exists(one.folder));
            QVERIFY(QFileInfo(two.folder).isDir());
        }
        two.process.closeWriteChannel();
        QVERIFY(two.process.waitForFinished(30000));
        QCOMPARE(two.process.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(two.folder));
    }

    // A temp file is never written through a link under its name: the link itself is replaced, and
    // a save that must not overwrite counts a link (even one pointing nowhere) as an existing file.
    void savingNeverFollowsALink() {
        QTemporaryDir folder;
        PlantedLinks links(folder.path());
        QVERIFY(QFile::link(folder.filePath("nowhere"), folder.filePath("temp.mp3")));

        SaveRecord(folder.filePath("temp.txt"), "new text");
        QCOMPARE(Read(folder.filePath("temp.txt")), QByteArray("new text"));
        QVERIFY(!QFileInfo(folder.filePath("temp.txt")).isSymLink());

        ado::Stream stream(folder.path());
        stream.Open();
        stream.Write(QByteArray("x"));
        QVERIFY_THROWS_EXCEPTION(ComError, stream.SaveToFile(folder.filePath("temp.jpg"), ado::adSaveCreateNotExist));
        QVERIFY_THROWS_EXCEPTION(ComError, stream.SaveToFile(folder.filePath("temp.mp3"), ado::adSaveCreateNotExist));
        QVERIFY(!QFileInfo::exists(folder.filePath("nowhere")));
        stream.SaveToFile(folder.filePath("temp.new"), ado::adSaveCreateNotExist);
        QCOMPARE(Read(folder.filePath("temp.new")), QByteArray("x"));
        stream.Close();
        QVERIFY(links.Untouched());
        // No fresh name is left behind.
        const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        QCOMPARE(QDir(folder.path()).entryList(all, QDir::Name),
                 (QStringList{"temp.avi", "temp.jpg", "temp.mp3", "temp.new", "temp.txt"}));
    }

    void tempFilePathResolvesAgainstTheFolder() {
        QCOMPARE(TempFilePath("/x/y/", "temp.jpg"), QString("/x/y/temp.jpg"));
        QCOMPARE(TempFilePath("/x/cwd", "temp.txt"), QString("/x/cwd/temp.txt"));
        QCOMPARE(TempFilePath(QString(), "temp.txt"), QString());
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildVariable)) return RunChild();
    QCoreApplication application(argc, argv);
    TempFolderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_temp_folder.moc"
