// Text records as a user walks them in the viewer, against a real SQLite file: what an RTF record
// leaves behind for the texts shown after it, and saving a text that ASCII cannot hold.
#include "app/ViewerDlg.h"
#include "platform/ControlIds.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

namespace {

// Clicks a control of a dialog as a user does: a check box or radio button on its indicator.
void Click(QDialog& dialog, int id) {
    QWidget* control = GuiDriver::Control<QWidget>(dialog, id);
    QVERIFY2(control, qPrintable(QString("no control %1").arg(id)));
    const QPoint where = qobject_cast<QAbstractButton*>(control) && !qobject_cast<QPushButton*>(control)
                             ? QPoint(6, control->height() / 2)
                             : control->rect().center();
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, where);
}

void Click(CViewerDlg& window, int id) { QTest::mouseClick(FindControl<QWidget>(&window, id), Qt::LeftButton); }

// The options dialog: the display choice clicked (1041 raw text, 1040 RTF text), then OK.
GuiDriver::Step ChooseDisplay(int choice) {
    return [=](QDialog& dialog) {
        dialog.show();
        Click(dialog, choice);
        Click(dialog, 1);
        return dialog.result();
    };
}

GuiDriver::Step PickFile(const QString& path) {
    return [=](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(path);
        dialog.accept();
        return dialog.result();
    };
}

// The character and paragraph properties a text can carry, read as they are drawn.
struct Look {
    double points = 0;
    int weight = 0;
    QString family;
    bool italic = false;
    Qt::Alignment alignment;
    bool operator==(const Look&) const = default;
};

QString Describe(const Look& look) {
    return QString("%1 pt, weight %2, %3%4, alignment %5")
        .arg(look.points)
        .arg(look.weight)
        .arg(look.family, look.italic ? " italic" : "")
        .arg(int(look.alignment));
}

Look LookOf(const QTextDocument& document, const QTextBlock& block, const QTextCharFormat& format) {
    const QFont font = format.font().resolve(document.defaultFont());
    return {font.pointSizeF(), font.weight(), font.family(), font.italic(),
            block.blockFormat().alignment() & Qt::AlignHorizontal_Mask};
}

// Every look a text in the viewer is drawn in, fragment by fragment.
QList<Look> LooksShown(QTextEdit* viewer) {
    QList<Look> looks;
    const QTextDocument& document = *viewer->document();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        bool any = false;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const Look look = LookOf(document, block, fragment.fragment().charFormat());
            if (!looks.contains(look)) looks << look;
            any = true;
        }
        if (!any && !looks.contains(LookOf(document, block, block.charFormat())))
            looks << LookOf(document, block, block.charFormat());
    }
    // What the next typed or inserted character would get, as the view stands.
    const Look current = LookOf(document, viewer->textCursor().block(), viewer->currentCharFormat());
    if (!looks.contains(current)) looks << current;
    return looks;
}

}  // namespace

class TextRecordsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // A window on table t (column note, text) of the given kind, holding one record of text; none
    // when the table could not be made.
    std::unique_ptr<ViewerFixture> OneTextRecord(const BoxRecorder& boxes, int kind, const QString& text) {
        const QString database = "tv_text_save";
        if (kind == MySql) {
            if (!test_db::MySqlAdmin("SET NAMES utf8mb4; DROP DATABASE IF EXISTS " + database + "; CREATE DATABASE " + database +
                                     "; USE " + database + "; CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, note LONGTEXT" +
                                     " CHARACTER SET utf8mb4); INSERT INTO t (note) VALUES ('" + text + "');"))
                return nullptr;
            return std::make_unique<ViewerFixture>(boxes, MySql, test_db::MySqlServer(), database, "t", "note", Text);
        }
        if (kind == SqlServer) {
            if (!test_db::SqlServerAdmin("DROP DATABASE IF EXISTS " + database + "; CREATE DATABASE " + database + "; USE " +
                                         database + "; CREATE TABLE t (id INT IDENTITY(1,1) PRIMARY KEY, note NVARCHAR(MAX));" +
                                         " INSERT INTO t (note) VALUES (N'" + text + "');"))
                return nullptr;
            return std::make_unique<ViewerFixture>(boxes, SqlServer, test_db::SqlServerServer(), database, "t", "note", Text);
        }
        if (kind == PostgreSql) {
            if (!test_db::PostgreSqlFreshDatabase(database,
                                                  "CREATE TABLE t (id INT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                                                  " note TEXT); INSERT INTO t (note) VALUES ('" +
                                                      text + "');"))
                return nullptr;
            return std::make_unique<ViewerFixture>(boxes, PostgreSql, test_db::PostgreSqlServer(), database, "t", "note", Text);
        }
        const QString file = dir_.filePath(QString("save-%1.db").arg(++files_));
        if (!test_db::SqliteExec(
                file, "CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT); INSERT INTO t (note) VALUES ('" + text + "');"))
            return nullptr;
        return std::make_unique<ViewerFixture>(boxes, Sqlite, file, "main", "t", "note", Text);
    }
    int files_ = 0;

private slots:
    // Each text starts from the view's own look, whatever RTF was shown before it: the records
    // after an RTF record, in RTF and in raw mode, and an external text file.
    void textsAfterAnRtfRecordShowInTheViewsOwnLook() {
        const QString file = dir_.filePath("looks.db");
        const QString rtf = R"({\rtf1\ansi{\fonttbl{\f0\froman Times New Roman;}}\f0\fs48\b\qc Heading\par})";
        QString why;
        QVERIFY2(test_db::SqliteExec(file,
                                     "CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT);"
                                     "INSERT INTO t (note) VALUES ('" +
                                         rtf + "'), ('plain words'), ('Grüße aus Köln');",
                                     &why),
                 qPrintable(why));
        const QString external = dir_.filePath("external.txt");
        {
            QFile out(external);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("an external file\n");
        }

        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file, "main", "t", "note", Text);
        viewer.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer.window));
        QTextEdit* text = viewer.TextViewer();
        const QList<Look> own = LooksShown(text);  // record 1 as raw text, before any RTF was read
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.first().weight, int(QFont::Normal));

        driver.Expect(ChooseDisplay(1040));
        viewer.window.RunCommand(menu_ids::Options);
        QCOMPARE(driver.UnusedSteps(), 0);
        QCOMPARE(viewer.Text(), QString("Heading"));
        const Look heading = LookOf(*text->document(), text->document()->begin(), text->document()->find("Heading").charFormat());
        QCOMPARE(heading.points, 24.0);
        QCOMPARE(heading.weight, int(QFont::Bold));
        QVERIFY2(!(heading == own.first()), qPrintable(Describe(heading)));

        struct Step {
            const char* what;
            std::function<void()> act;
            QString shown;
        };
        const QList<Step> steps{
            {"plain record in RTF mode", [&] { Click(viewer.window, viewer_ids::Next); }, "plain words"},
            // (RTF mode reads a record as 8-bit text; what becomes of its umlauts is not looked at here.)
            {"Unicode record in RTF mode", [&] { Click(viewer.window, viewer_ids::Next); }, QString()},
            {"Unicode record in raw mode",
             [&] {
                 driver.Expect(ChooseDisplay(1041));
                 viewer.window.RunCommand(menu_ids::Options);
             },
             "Grüße aus Köln"},
            {"plain record in raw mode", [&] { Click(viewer.window, viewer_ids::Prev); }, "plain words"},
            {"the RTF record again in RTF mode",
             [&] {
                 Click(viewer.window, viewer_ids::Prev);
                 driver.Expect(ChooseDisplay(1040));
                 viewer.window.RunCommand(menu_ids::Options);
             },
             "Heading"},
            {"external text file after it",
             [&] {
                 driver.Expect(PickFile(external));
                 viewer.window.RunCommand(menu_ids::LoadTextFile);
             },
             "an external file\n"},
        };
        for (const Step& step : steps) {
            step.act();
            QCOMPARE(driver.UnusedSteps(), 0);
            if (!step.shown.isNull()) QCOMPARE(viewer.Text(), step.shown);
            if (step.shown == "Heading") continue;  // the RTF's own look
            const QList<Look> looks = LooksShown(text);
            QStringList described;
            for (const Look& look : looks) described << Describe(look);
            QVERIFY2(looks == own,
                     qPrintable(QString("%1: %2 instead of %3").arg(step.what, described.join("; "), Describe(own.first()))));
        }
        QCOMPARE(driver.boxes, QStringList());
    }

    // "save record to file" under "ASCII" never changes a text silently: where ASCII cannot hold a
    // character the viewer asks, and saves the text as UTF-8 or, answered No, writes nothing and
    // opens no file chooser. ASCII text is saved as it is, without a question.
    void savingATextThatAsciiCannotHoldAsks_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("answer");  // -1: no question
        QTest::addColumn<QByteArray>("saved");
        const QString greeting = QString::fromUtf8("Grüße aus Köln");
        const QByteArray utf8 = "\xEF\xBB\xBF" + greeting.toUtf8();
        const QList<std::pair<const char*, int>> kinds{
            {"sqlite", Sqlite}, {"mariadb", MySql}, {"sqlserver", SqlServer}, {"postgresql", PostgreSql}};
        for (const auto& [name, kind] : kinds) {
            QTest::addRow("%s, UTF-8", name) << kind << greeting << int(MessageBoxAnswer::Yes) << utf8;
            QTest::addRow("%s, cancelled", name) << kind << greeting << int(MessageBoxAnswer::No) << QByteArray("keep me");
        }
        QTest::newRow("sqlite, ASCII") << int(Sqlite) << QString("plain words") << -1 << QByteArray("plain words");
    }
    void savingATextThatAsciiCannotHoldAsks() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(int, answer);
        QFETCH(QByteArray, saved);
        if (kind == MySql) MYSQL_OR_SKIP();
        if (kind == SqlServer) SQLSERVER_OR_SKIP();
        if (kind == PostgreSql) POSTGRESQL_OR_SKIP();
        GuiDriver driver;
        const std::unique_ptr<ViewerFixture> viewer = OneTextRecord(driver, kind, text);
        QVERIFY(viewer);
        QCOMPARE(viewer->Text(), text);
        QCOMPARE(viewer->window.Options().saveAsUnicode, 0);  // "ASCII", as the program starts

        const QString target = dir_.filePath(QString("saved-%1.txt").arg(QTest::currentDataTag()).replace(", ", "-"));
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("keep me") == 7);
        kept.close();
        if (answer >= 0) driver.AnswerNext(MessageBoxAnswer(answer));
        driver.Expect([&](QDialog& dialog) {
            auto& chooser = static_cast<QFileDialog&>(dialog);
            chooser.setOption(QFileDialog::DontConfirmOverwrite);
            chooser.selectFile(target);
            dialog.accept();
            return dialog.result();
        });
        viewer->window.RunCommand(menu_ids::SaveRecord);

        const QStringList question{
            QString::fromUtf8("The text cannot be saved as ASCII: \"ü\" (U+00FC) at character 3 has no "
                              "ASCII code. Save it as UTF-8 instead? No saves nothing.")};
        QCOMPARE(driver.boxes, answer >= 0 ? question : QStringList());
        QCOMPARE(ReadWholeFile(target), saved);
        const bool written = answer != int(MessageBoxAnswer::No);
        QCOMPARE(driver.UnusedSteps(), written ? 0 : 1);  // a cancelled save opens no chooser
        QCOMPARE(viewer->Status(), written ? "record saved to " + QFileInfo(target).fileName() : QString("save cancelled"));
        QCOMPARE(QDir(dir_.path()).entryList({"*.tmp", ".*"}, QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_MAIN(TextRecordsTest)
#include "test_text_records.moc"
