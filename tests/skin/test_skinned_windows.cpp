// What every skinned window shares: dragging by the background (labels let presses through,
// buttons keep them), and the About box ending on Enter and on Escape.
#include "skin/AboutDlg.h"
#include "skin/BackgroundDrag.h"
#include "skin/TextOptionsDlg.h"
#include "platform/ControlIds.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

class SkinnedWindowsTest : public QObject {
    Q_OBJECT

    static QPoint DragBy(QWidget& window, QWidget* pressed, QPoint at, QPoint by) {
        window.move(100, 100);
        const QPoint before = window.pos();
        QTest::mousePress(pressed, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(pressed, at + by);
        QTest::mouseRelease(pressed, Qt::LeftButton, Qt::NoModifier, at + by);
        return window.pos() - before;
    }

private slots:
    void backgroundAndLabelsMoveTheWindow() {
        CAboutDlg about;
        about.OnInitDialog();
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(DragBy(about, &about, QPoint(150, 30), QPoint(30, 20)), QPoint(30, 20));
        // A label (the version line) passes the press on to the window.
        QWidget* version = FindControl<QWidget>(&about, 1060);
        const QPoint onLabel = version->geometry().center();
        QCOMPARE(DragBy(about, &about, onLabel, QPoint(-10, 5)), QPoint(-10, 5));
    }

    void buttonsKeepTheirPresses() {
        CTextOptionsDlg options;
        options.OnInitDialog();
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        auto* cancel = FindControl<QPushButton>(&options, 2);
        QCOMPARE(DragBy(options, cancel, QPoint(5, 5), QPoint(40, 40)), QPoint(0, 0));
    }

    // What a hold of the user's input lets pass: the background's drags, nothing else.
    void backgroundDragsAreToldApart() {
        CTextOptionsDlg options;
        options.OnInitDialog();
        auto* cancel = FindControl<QPushButton>(&options, 2);
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QMouseEvent rightPress(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        QVERIFY(IsBackgroundDrag(&options, &press));
        QVERIFY(IsBackgroundDrag(&options, &move));
        QVERIFY(IsBackgroundDrag(&options, &release));
        QVERIFY(!IsBackgroundDrag(cancel, &press));
        QVERIFY(!IsBackgroundDrag(&options, &rightPress));
        QVERIFY(!IsBackgroundDrag(&options, &doubleClick));
        QVERIFY(!IsBackgroundDrag(&options, &key));
        QWidget plain;
        QVERIFY(!IsBackgroundDrag(&plain, &press));
    }

    void aboutEndsOnEnterAndEscape_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("enter") << int(Qt::Key_Return);
        QTest::newRow("escape") << int(Qt::Key_Escape);
    }
    void aboutEndsOnEnterAndEscape() {
        QFETCH(int, key);
        CAboutDlg about;
        about.OnInitDialog();
        about.show();
        QTest::keyClick(&about, Qt::Key(key));
        QVERIFY(!about.isVisible());
        QCOMPARE(FindControl<QWidget>(&about, 1060)->property("text").toString(), QString("v 1.2.0"));
    }
};

QTEST_MAIN(SkinnedWindowsTest)
#include "test_skinned_windows.moc"
