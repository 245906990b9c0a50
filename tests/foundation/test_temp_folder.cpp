#include "platform/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TempFolderTest : public QObject {
    Q_OBJECT
    QString OwnFolderUnder(const QString& base) { return base + "/tirvasso-" + QString::number(getuid()); }
private slots:
    void privateFolderIsCreatedClosed() {
        QTemporaryDir base;
        const QString folder = PrivateTempFolder(base.path());
        QCOMPARE(folder, OwnFolderUnder(base.path()) + "/");
        struct stat info {};
        QCOMPARE(lstat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QCOMPARE(PrivateTempFolder(base.path() + "/"), folder);  // the second call finds it again
    }

    void linkIsRefused() {
        QTemporaryDir base, elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), OwnFolderUnder(base.path())));
        QString why;
        QVERIFY(PrivateTempFolder(base.path(), &why).isEmpty());
        QVERIFY(why.contains("link"));
    }

    void folderOpenToOthersIsRefused() {
        QTemporaryDir base;
        const QString folder = OwnFolderUnder(base.path());
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0777), 0);
        QVERIFY(PrivateTempFolder(base.path()).isEmpty());
    }

    void plainFileIsRefused() {
        QTemporaryDir base;
        QFile file(OwnFolderUnder(base.path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(PrivateTempFolder(base.path()).isEmpty());
    }

    void fallbackRules() {
        QTemporaryDir base, current;
        QVERIFY(QFile::link(current.path(), OwnFolderUnder(base.path())));
        // Refused temp path: the current directory's Temp/ when it can be made now ...
        QCOMPARE(ResolveTempFolder(base.path(), current.path()), current.path() + "/Temp/");
        // ... and the bare current directory when it already exists.
        QCOMPARE(ResolveTempFolder(base.path(), current.path()), current.path());
        QCOMPARE(ResolveTempFolder(QString(), current.path()), current.path());
    }

    void tempFilePathResolvesAgainstTheFolder() {
        SetTempFolder("/x/y/");
        QCOMPARE(TempFilePath("temp.jpg"), QString("/x/y/temp.jpg"));
        SetTempFolder("/x/cwd");
        QCOMPARE(TempFilePath("temp.txt"), QString("/x/cwd/temp.txt"));
        SetTempFolder(QString());
    }
};

QTEST_APPLESS_MAIN(TempFolderTest)
#include "test_temp_folder.moc"
