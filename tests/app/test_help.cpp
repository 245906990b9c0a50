// The help: HTML pages beside the program, built from the same pages as the CHM, opened in the
// desktop's browser; the CHM and its failure message when the pages are not there. The pages say
// what the program does now.
#include "app/ShellOpen.h"
#include "app/ViewerDlg.h"
#include "tests/support/GuiDriver.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const QString kBuiltHelp = QFileInfo(QStringLiteral(TIRVASSO_VIEWER)).absolutePath() + QStringLiteral("/help");
const QString kSourceHelp = qEnvironmentVariable("TIRVASSO_SOURCE_DIR") + QStringLiteral("/res/help");

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT
    UrlCatcher catcher_;
    QStringList shellOpened_;

private slots:
    void init() {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher_, "open");
        catcher_.urls.clear();
        shellOpened_.clear();
        SetShellOpenOverride([this](const QString& path) {
            shellOpened_ << path;
            return false;
        });
    }
    void cleanup() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        SetShellOpenOverride({});
    }

    // The menu's help opens the index page in the browser, and nothing else happens.
    void htmlHelpOpensInTheBrowser() {
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        window.OnInitDialog();
        window.SetHtmlHelpFolder(kBuiltHelp);
        window.RunCommand(menu_ids::Help);
        QCOMPARE(catcher_.urls, QList<QUrl>{QUrl::fromLocalFile(kBuiltHelp + "/index.html")});
        QCOMPARE(shellOpened_, QStringList());
        QCOMPARE(driver.boxes, QStringList());
    }

    // A window as the program makes it looks beside the program, where the build puts the pages.
    void theProgramFindsItsPages() {
        QVERIFY2(QFileInfo(kBuiltHelp + "/index.html").isFile(), qPrintable(kBuiltHelp));
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        QCOMPARE(window.HtmlHelpFolder(), QCoreApplication::applicationDirPath() + "/help");
    }

    // Without the pages the CHM goes to the desktop's opener, and its failure is the message.
    void withoutThePagesTheChmAndItsMessage() {
        QTemporaryDir empty;
        GuiDriver driver;
        CViewerDlg window(driver.Presenter());
        window.OnInitDialog();
        window.SetHtmlHelpFolder(empty.path());
        window.RunCommand(menu_ids::Help);
        QCOMPARE(catcher_.urls, QList<QUrl>());
        QCOMPARE(shellOpened_, QStringList{CViewerDlg::HelpFilePath(window.StartupDirectory())});
        QCOMPARE(driver.boxes, QStringList{"Error displaying help file \"Tirvasso help.chm\" !"});
    }

    // The built pages are the CHM's own pages, every page of its contents is there, and every link
    // between them leads to one.
    void thePagesAreTheChmsPages() {
        const QString contents = ReadText(kSourceHelp + "/contents.hhc");
        const QString project = ReadText(kSourceHelp + "/tirvasso.hhp");
        QRegularExpression local(QStringLiteral("name=\"Local\" value=\"([^\"]+)\""));
        QStringList pages;
        for (const QRegularExpressionMatch& match : local.globalMatch(contents)) pages << match.captured(1);
        QVERIFY(pages.size() >= 13);
        QStringList built = QDir(kBuiltHelp).entryList({"*.html"}, QDir::Files);
        QCOMPARE(QStringList(built), QStringList(QDir(kSourceHelp).entryList({"*.html"}, QDir::Files)));
        for (const QString& page : pages) {
            QVERIFY2(built.contains(page), qPrintable(page));
            QVERIFY2(project.contains("\n" + page + "\n") || project.endsWith("\n" + page), qPrintable(page));
            const QString text = ReadText(kBuiltHelp + "/" + page);
            QCOMPARE(text, ReadText(kSourceHelp + "/" + page));
            QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)\""));
            for (const QRegularExpressionMatch& match : link.globalMatch(text))
                QVERIFY2(QFileInfo(kBuiltHelp + "/" + match.captured(1)).isFile(), qPrintable(page + ": " + match.captured(1)));
        }
        for (const QString& page : built) QVERIFY2(pages.contains(page), qPrintable(page + " is in no contents"));
    }

    // The text covers what the program does now.
    void thePagesCoverTheProgram() {
        QString all;
        for (const QString& page : QDir(kBuiltHelp).entryList({"*.html"}, QDir::Files)) all += ReadText(kBuiltHelp + "/" + page);
        const QStringList topics{"PostgreSQL", "MariaDB",  "SQLite", "WebP",         "PDF",       "FLAC",
                                 "WebM",       "disable",  "prefer", "require",      "verify-ca", "verify-full",
                                 "--tls</b>",  "--tls-ca", "F11",    "Double-click", "Ctrl+T",    "Ctrl+G",
                                 "Shift+F10",  "Menu key", "Space",  "Home",         "Page Down", "Show Details"};
        for (const QString& topic : topics) QVERIFY2(all.contains(topic), qPrintable(topic));
    }
};

QTEST_MAIN(HelpTest)
#include "test_help.moc"
