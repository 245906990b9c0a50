// The main window's keys and its controls as assistive technology sees them: real key events on
// the shown window (wherever the focus is), against a real SQLite file, and Qt's accessibility
// interface over every control.
#include "app/ViewerDlg.h"
#include "db/MediaField.h"
#include "media/player/MediaPlayer.h"
#include "platform/ControlIds.h"
#include "skin/SkinButton.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

// The right-click menu that the next key opens: its enabled captions, then it is closed.
QStringList MenuOpenedBy(const std::function<void()>& press) {
    QStringList captions;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        seen = true;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator()) captions << action->text();
        menu->close();
    });
    poll.start(10);
    press();
    poll.stop();
    if (!seen) captions << "(no menu)";
    return captions;
}

}  // namespace

class ViewerKeysTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString file_;

private slots:
    void initTestCase() {
        file_ = dir_.filePath("keys.db");
        QString sql = "CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT, content BLOB);";
        for (int i = 1; i <= 5; ++i) sql += QString("INSERT INTO t (note) VALUES ('row %1');").arg(i);
        sql += QString("INSERT INTO t (note, content) VALUES ('sound', %1);")
                   .arg(HexLiteral(ReadWholeFile(MediaFixturePath("sample.wav"))));
        QVERIFY(test_db::SqliteExec(file_, sql));
    }

    // Left/Right and Page Up/Page Down walk as Prev/Next, Home/End jump as Shift+Prev/Next,
    // wherever the focus is: the window, a button, the text viewer.
    void walkingKeys_data() {
        QTest::addColumn<int>("focus");  // control id; 0: the window itself
        QTest::newRow("window") << 0;
        QTest::newRow("Prev button") << int(viewer_ids::Prev);
        QTest::newRow("Select Server button") << int(viewer_ids::SelectServer);
        QTest::newRow("text viewer") << int(viewer_ids::TextViewer);
    }
    void walkingKeys() {
        QFETCH(int, focus);
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file_, "main", "t", "note", Text);
        viewer.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&viewer.window));
        QWidget* target = focus ? FindControl<QWidget>(&viewer.window, focus) : &viewer.window;
        target->setFocus(Qt::TabFocusReason);
        QCOMPARE(viewer.Counter(), QString("Record 1 of 6"));
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* counter;
            const char* text;
        };
        const Step steps[] = {
            {Qt::Key_Right, {}, "Record 2 of 6", "row 2"}, {Qt::Key_PageDown, {}, "Record 3 of 6", "row 3"},
            {Qt::Key_Left, {}, "Record 2 of 6", "row 2"},  {Qt::Key_PageUp, {}, "Record 1 of 6", "row 1"},
            {Qt::Key_End, {}, "Record 6 of 6", "sound"},   {Qt::Key_Left, Qt::KeypadModifier, "Record 5 of 6", "row 5"},
            {Qt::Key_Home, {}, "Record 1 of 6", "row 1"},  {Qt::Key_Right, Qt::KeypadModifier, "Record 2 of 6", "row 2"},
        };
        for (const Step& step : steps) {
            QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : target;
            QTest::keyClick(receiver, step.key, step.modifiers);
            QCOMPARE(viewer.Counter(), QString(step.counter));
            QCOMPARE(viewer.Text(), QString(step.text));
        }
        // Home and End leave the buttons as they were: jump mode was only borrowed.
        QVERIFY(!viewer.window.JumpMode());
        QCOMPARE(viewer.ButtonText(viewer_ids::Prev), QString("Prev"));
        // The dialog's keys stay: no key here ended the window.
        QVERIFY(viewer.window.isVisible());
        QVERIFY(driver.boxes.isEmpty());
    }

    // Space is Play/Pause even with the focus on another button, which it does not press; Enter
    // on a focused button presses that button.
    void spaceIsPlayPauseAndEnterPressesTheFocusedButton() {
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file_, "main", "t", "content", Multimedia);
        viewer.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&viewer.window));
        auto* stop = FindControl<CSkinButton>(&viewer.window, viewer_ids::Stop);
        stop->setFocus(Qt::TabFocusReason);
        QTest::keyClick(stop, Qt::Key_End);
        QCOMPARE(viewer.Counter(), QString("Record 6 of 6"));
        QCOMPARE(viewer.window.Player().playState, std::int32_t(Paused));
        QSignalSpy stopClicks(stop, &QAbstractButton::clicked);
        QTest::keyClick(stop, Qt::Key_Space);
        QCOMPARE(viewer.window.Player().playState, std::int32_t(Running));
        QTest::keyClick(stop, Qt::Key_Space);
        QCOMPARE(viewer.window.Player().playState, std::int32_t(Paused));
        QCOMPARE(stopClicks.size(), 0);
        QTest::keyClick(stop, Qt::Key_Return);
        QCOMPARE(stopClicks.size(), 1);
        QVERIFY(viewer.window.isVisible());
        auto* prev = FindControl<CSkinButton>(&viewer.window, viewer_ids::Prev);
        prev->setFocus(Qt::TabFocusReason);
        QTest::keyClick(prev, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(viewer.Counter(), QString("Record 5 of 6"));
        QVERIFY(viewer.window.isVisible());
    }

    // With no button focused, Enter and Escape still end the window.
    void enterAndEscapeEndTheWindow_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void enterAndEscapeEndTheWindow() {
        QFETCH(int, key);
        QFETCH(int, result);
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file_, "main", "t", "note", Text);
        viewer.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&viewer.window));
        viewer.window.setFocus();
        QSignalSpy finished(&viewer.window, &QDialog::finished);
        QTest::keyClick(&viewer.window, Qt::Key(key));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), result);
    }

    // Shift+F10 and the Menu key open the right-click menu, once, with the table's items enabled.
    void menuKeysOpenTheContextMenu_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    }
    void menuKeysOpenTheContextMenu() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file_, "main", "t", "note", Text);
        viewer.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&viewer.window));
        QWidget* next = FindControl<QWidget>(&viewer.window, viewer_ids::Next);
        next->setFocus(Qt::TabFocusReason);
        const QStringList captions = MenuOpenedBy([&] { QTest::keyClick(next, Qt::Key(key), Qt::KeyboardModifiers(modifiers)); });
        QCOMPARE(captions.size(), 11);  // with "view full size" and "thumbnails"
        QCOMPARE(captions.first(), QString("load external &multimedia file..."));
        QVERIFY2(captions.join('|').contains("thumbnails"), qPrintable(captions.join('|')));
        QVERIFY(captions.contains("&delete current record"));
        // A request the desktop sends for the same key opens no second menu.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5), next->mapToGlobal(QPoint(5, 5)));
        QCOMPARE(MenuOpenedBy([&] { QApplication::sendEvent(next, &request); }), QStringList{"(no menu)"});
    }

    // Every control has a role and a name through Qt's accessibility interface; the title buttons
    // are "Minimise" and "Close", and the labels name themselves by their text.
    void everyControlIsNamed() {
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file_, "main", "t", "note", Text);
        viewer.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer.window));
        const auto nameOf = [&](int id) {
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(FindControl<QWidget>(&viewer.window, id));
            return control ? control->text(QAccessible::Name) : QString("(none)");
        };
        const auto roleOf = [&](int id) {
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(FindControl<QWidget>(&viewer.window, id));
            return control ? control->role() : QAccessible::NoRole;
        };
        struct Expected {
            int id;
            QAccessible::Role role;
            const char* name;
        };
        const Expected expected[] = {
            {viewer_ids::SelectServer, QAccessible::Button, "Select SQL Server"},
            {viewer_ids::SelectDatabase, QAccessible::Button, "Select Database"},
            {viewer_ids::SelectTable, QAccessible::Button, "Select \nTable"},
            {viewer_ids::SelectColumn, QAccessible::Button, "Select Column"},
            {viewer_ids::Minimise, QAccessible::Button, "Minimise"},
            {viewer_ids::Close, QAccessible::Button, "Close"},
            {viewer_ids::Prev, QAccessible::Button, "Prev"},
            {viewer_ids::PlayPause, QAccessible::Button, "Play/Pause"},
            {viewer_ids::Stop, QAccessible::Button, "Stop"},
            {viewer_ids::Next, QAccessible::Button, "Next"},
            {viewer_ids::RecordCounter, QAccessible::StaticText, "Record 1 of 6"},
            {viewer_ids::DisplayFrame, QAccessible::Border, "Display area"},
        };
        for (const Expected& control : expected) {
            QCOMPARE(nameOf(control.id), QString(control.name));
            QCOMPARE(roleOf(control.id), control.role);
        }
        QCOMPARE(nameOf(viewer_ids::TextViewer), QString("Text"));
        QVERIFY(roleOf(viewer_ids::TextViewer) != QAccessible::NoRole);
        QAccessibleInterface* status =
            QAccessible::queryAccessibleInterface(FindControl<QWidget>(&viewer.window, viewer_ids::Status));
        QCOMPARE(status->role(), QAccessible::StaticText);
        QCOMPARE(status->text(QAccessible::Description), QString("Status"));
        // Whatever the window holds, seen from the window down: nothing without a role or a name
        // (a label without text is named by its description).
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&viewer.window);
        QVERIFY(window);
        QVERIFY(window->childCount() >= 14);
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* child = window->child(i);
            if (!child->object() || !qobject_cast<QWidget*>(child->object())->isVisible()) continue;
            const QString what = child->object()->metaObject()->className();
            QVERIFY2(child->role() != QAccessible::NoRole, qPrintable(what));
            QVERIFY2(!child->text(QAccessible::Name).isEmpty() || !child->text(QAccessible::Description).isEmpty(),
                     qPrintable(what));
        }
    }
};

QTEST_MAIN(ViewerKeysTest)
#include "test_viewer_keys.moc"
