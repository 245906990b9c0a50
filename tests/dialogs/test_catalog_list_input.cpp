// The catalog list dialogs driven as a user drives them, on a real SQLite file: clicks on the
// entries and the buttons, a double click, the keyboard in the list, the buttons' mnemonics and
// Escape. Names holding markup come back exactly as listed.
#include "db/Connect.h"
#include "db/DbSession.h"
#include "dialogs/CatalogListDlg.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"

#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

// The table list and the column list carry the same control number, so one helper serves both
// dialogs.
QListWidget* ListOf(QDialog& dialog) { return GuiDriver::Control<QListWidget>(dialog, 1008); }

// Gives a null rectangle unless exactly one entry bears the name. It scrolls first, because the
// rectangle is in viewport coordinates and changes with scrolling; mouse events aimed at it must
// therefore go to the viewport, not to the list.
QRect EntryRect(QDialog& dialog, const QString& name) {
    QListWidget* list = ListOf(dialog);
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    if (found.size() != 1) return QRect();
    list->scrollToItem(found.first());
    return list->visualItemRect(found.first());
}

// A double click as the window system delivers it: press, release, press, double click, release.
void DoubleClick(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Shows the dialog the program runs and hands it to the user's actions; the result is the
// dialog's, and *ended tells whether those actions ended it.
GuiDriver::Step AsUser(std::function<void(QDialog&)> actions, bool* ended) {
    // The step runs later, inside DoModal, and writes through the pointer, so the caller's flag
    // has to outlive that call.
    return [actions = std::move(actions), ended](QDialog& dialog) {
        dialog.show();
        // *ended is left untouched here. Callers start it at false, so a dialog that never
        // appeared fails their check even where Rejected is the expected result.
        if (!QTest::qWaitForWindowExposed(&dialog)) return int(QDialog::Rejected);
        actions(dialog);
        *ended = QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 2000);
        // A dialog nobody ended also has the result 0, which equals Rejected. The result alone
        // cannot tell Escape from a key that did nothing; *ended can.
        return dialog.result();
    };
}

}  // namespace

// Each test hands its actions to the driver first and then calls DoModal, which runs them. The
// dialogs are locals, so they are gone before cleanup() drops the session they were given.
class CatalogListInputTest : public QObject {
    Q_OBJECT
    // The session of one test function: made in init(), dropped in cleanup().
    std::unique_ptr<DbSession> session_;
    QTemporaryDir dir_;
    QString file_;

private slots:
    // The names are chosen for their order: "<" sorts before the letters, so the sorted list
    // differs from the order in which the tables are created.
    void initTestCase() {
        file_ = dir_.filePath("catalog.db");
        QVERIFY(test_db::SqliteExec(file_,
                                    "CREATE TABLE alpha(id INTEGER PRIMARY KEY, b BLOB);"
                                    "CREATE TABLE \"<b>x</b>\"(id INTEGER PRIMARY KEY, b BLOB, note TEXT);"
                                    "CREATE TABLE zeta(id INTEGER PRIMARY KEY, t TEXT);"));
    }
    // Qt Test calls this before each data row too, so no row sees a session another row has used.
    void init() {
        session_ = std::make_unique<DbSession>();
        QVERIFY(ConnectSqlite(nullptr, session_->connection, session_->tempFolder, file_));
        // ConnectSqlite is handed the connection and the temporary folder, not the session, so the
        // kind has to be set here.
        session_->serverKind = Sqlite;
    }
    void cleanup() { session_.reset(); }

    // Each way a user picks a table picks the one meant; the ways that leave pick nothing.
    void tablePickedByUser_data() {
        // A list of words separated by spaces, carried out from left to right by
        // tablePickedByUser.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("result");
        // Empty for the ways that leave, although an entry was selected by then: a selection must
        // not reach tableName unless it is confirmed.
        QTest::addColumn<QString>("picked");
        QTest::newRow("click, Select") << "click select"
                                       << "alpha" << int(QDialog::Accepted) << "alpha";
        QTest::newRow("click on markup, Select") << "click select"
                                                 << "<b>x</b>" << int(QDialog::Accepted) << "<b>x</b>";
        QTest::newRow("double click") << "double"
                                      << "zeta" << int(QDialog::Accepted) << "zeta";
        QTest::newRow("click, Enter") << "click enter"
                                      << "alpha" << int(QDialog::Accepted) << "alpha";
        // The sorted list runs "<b>x</b>", "alpha", "zeta", so Down from the clicked "alpha" must
        // pick "zeta".
        QTest::newRow("click, Down, Enter") << "click down enter"
                                            << "alpha" << int(QDialog::Accepted) << "zeta";
        QTest::newRow("click, Alt+S") << "click alt+s"
                                      << "alpha" << int(QDialog::Accepted) << "alpha";
        QTest::newRow("click, Close") << "click close"
                                      << "alpha" << int(QDialog::Rejected) << "";
        QTest::newRow("click, Alt+C") << "click alt+c"
                                      << "alpha" << int(QDialog::Rejected) << "";
        QTest::newRow("click, Escape") << "click escape"
                                       << "alpha" << int(QDialog::Rejected) << "";
    }
    void tablePickedByUser() {
        QFETCH(QString, how);
        QFETCH(QString, entry);
        QFETCH(int, result);
        QFETCH(QString, picked);
        GuiDriver driver;
        QStringList shown;
        bool ended = false;
        driver.Expect(AsUser(
            [&](QDialog& dialog) {
                QListWidget* list = ListOf(dialog);
                // Collected here and compared after DoModal, because a failing QCOMPARE would
                // return from this lambda alone and not from the test.
                for (int row = 0; row < list->count(); ++row) shown << list->item(row)->text();
                for (const QString& step : how.split(' ')) {
                    // Looked up again for each step, since the step before may have scrolled the
                    // list.
                    const QPoint at = EntryRect(dialog, entry).center();
                    // A word that matches no branch is passed over without a failure, so a new
                    // kind of step needs its own branch here.
                    if (step == "click")
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                    else if (step == "double")
                        DoubleClick(list->viewport(), at);
                    else if (step == "select")
                        QTest::mouseClick(GuiDriver::Control<QPushButton>(dialog, 1), Qt::LeftButton);
                    else if (step == "close")
                        QTest::mouseClick(GuiDriver::Control<QPushButton>(dialog, 2), Qt::LeftButton);
                    else if (step == "enter")
                        QTest::keyClick(list, Qt::Key_Return);
                    else if (step == "down")
                        QTest::keyClick(list, Qt::Key_Down);
                    else if (step == "escape")
                        QTest::keyClick(list, Qt::Key_Escape);
                    else if (step == "alt+s")
                        QTest::keyClick(&dialog, Qt::Key_S, Qt::AltModifier);
                    else if (step == "alt+c")
                        QTest::keyClick(&dialog, Qt::Key_C, Qt::AltModifier);
                }
            },
            &ended));
        CTableListDlg dialog(*session_, driver.Presenter(), "main");
        QCOMPARE(dialog.DoModal(), result);
        QVERIFY(ended);
        QCOMPARE(shown, (QStringList{"<b>x</b>", "alpha", "zeta"}));  // sorted, whatever the catalog order
        QCOMPARE(dialog.tableName, picked);
        QCOMPARE(driver.boxes, QStringList());
    }

    // A name holding markup is drawn as written: its ink spans the whole literal text.
    void markupNameIsDrawnLiterally() {
        // Drawn as rich text, the name would shrink to a bold "x". Measuring the drawn width tells
        // that apart from all eight characters.
        GuiDriver driver;
        bool ended = false;
        int inkWidth = 0, literalWidth = 0;
        driver.Expect(AsUser(
            [&](QDialog& dialog) {
                QListWidget* list = ListOf(dialog);
                // A selection bar or a focus frame would count as ink across the whole entry, so
                // both are removed before the picture is taken.
                list->clearSelection();  // the entry on the plain background
                list->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
                const QRect entry = EntryRect(dialog, "<b>x</b>");
                const QImage image = list->viewport()->grab(entry).toImage();
                // The bottom right corner stands for the background, which relies on the text not
                // reaching it.
                const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
                // The start values make an entry without ink fail: at a width of 200 the result is
                // -1 - 200 + 1 = -200, below the required width.
                int left = image.width(), right = -1;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (image.pixel(x, y) != background) left = std::min(left, x), right = std::max(right, x);
                inkWidth = right - left + 1;
                literalWidth = list->fontMetrics().horizontalAdvance("<b>x</b>");
                // Nothing is picked here; Escape is sent so that the dialog ends and DoModal
                // returns.
                QTest::keyClick(list, Qt::Key_Escape);
            },
            &ended));
        CTableListDlg dialog(*session_, driver.Presenter(), "main");
        QCOMPARE(dialog.DoModal(), int(QDialog::Rejected));
        QVERIFY(ended);
        // The advance width includes the blank margins beside the outer characters, so the ink may
        // be a little narrower: for a text width of 50, 45 is enough.
        QVERIFY2(inkWidth >= literalWidth * 9 / 10, qPrintable(QString("ink %1, text %2").arg(inkWidth).arg(literalWidth)));
    }

    // The column list of a table named with markup, picked with a click and Select.
    void columnOfMarkupTable() {
        // The table name goes to the dialog as plain text and must find its columns despite the
        // markup characters in it.
        GuiDriver driver;
        bool ended = false;
        driver.Expect(AsUser(
            [](QDialog& dialog) {
                QTest::mouseClick(ListOf(dialog)->viewport(), Qt::LeftButton, Qt::NoModifier, EntryRect(dialog, "note").center());
                QTest::mouseClick(GuiDriver::Control<QPushButton>(dialog, 1), Qt::LeftButton);
            },
            &ended));
        CColumnListDlg dialog(*session_, driver.Presenter(), "main", -1, "<b>x</b>");
        QCOMPARE(dialog.DoModal(), int(QDialog::Accepted));
        QVERIFY(ended);
        QCOMPARE(dialog.columnName, QString("note"));
        // The kind has to follow the picked column: "note" is declared TEXT, while "b" in the same
        // table is a BLOB.
        QCOMPARE(dialog.mediaKind, std::int32_t(Text));
    }
};

// The dialogs are real widgets that must be shown and drawn, so this test needs the full GUI
// application.
QTEST_MAIN(CatalogListInputTest)
#include "test_catalog_list_input.moc"
