// Every window under a dark desktop palette (and, run a second time, at scale factor 2): the
// skinned captions keep the skin's dark ink on its light faces, the focused button among them.
// Each window is saved as a PNG in the test's temp folder, to be looked at.
#include "app/ProgressWindow.h"
#include "app/ViewerDlg.h"
#include "platform/ControlIds.h"
#include "skin/SkinButton.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {

QPalette DarkPalette() {
    QPalette dark;
    const auto set = [&dark](QPalette::ColorRole role, QColor colour) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) dark.setColor(group, role, colour);
    };
    set(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    set(QPalette::WindowText, Qt::white);
    set(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    set(QPalette::Text, Qt::white);
    set(QPalette::Button, QColor(0x35, 0x35, 0x35));
    set(QPalette::ButtonText, Qt::white);
    set(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    set(QPalette::HighlightedText, Qt::black);
    set(QPalette::Light, QColor(0x50, 0x50, 0x50));
    set(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    return dark;
}

// The window as shown, saved for looking at; every captioned skinned button in it has dark ink.
void CheckAndSave(QWidget& window, const QString& name, QStringList* unreadable) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) qFatal("window not exposed");
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    shot.save(QDir::temp().filePath(QStringLiteral("dark-%1-x%2.png").arg(name).arg(ratio)));
    // Every control of it, as assistive technology sees it, has a role and a name (a label that
    // shows no text is named by its description).
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&window) || control->isWindow() || ControlId(control) < 0) continue;
        QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(control);
        const QString what = name + ": " + control->metaObject()->className() + " " + QString::number(ControlId(control));
        if (!seen || seen->role() == QAccessible::NoRole ||
            (seen->text(QAccessible::Name).isEmpty() && seen->text(QAccessible::Description).isEmpty()))
            *unreadable << what + " has no accessible name";
    }
    for (CSkinButton* button : window.findChildren<CSkinButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        const QRect area(button->mapTo(&window, QPoint(0, 0)) * ratio, button->size() * ratio);
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 90) ++ink;
        if (ink < 10) *unreadable << name + ": " + button->text() + (button->hasFocus() ? " (focused)" : "");
    }
}

// The step for a dialog the window runs: checked, saved, closed.
GuiDriver::Step Check(const QString& name, QStringList* unreadable) {
    return [=](QDialog& dialog) {
        CheckAndSave(dialog, name, unreadable);
        return int(QDialog::Rejected);
    };
}

}  // namespace

class DarkPaletteTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString file_;

private slots:
    void initTestCase() {
        QApplication::setPalette(DarkPalette());
        file_ = dir_.filePath("dark.db");
        QVERIFY(test_db::SqliteExec(file_,
                                    "CREATE TABLE t (id INTEGER PRIMARY KEY, note TEXT);"
                                    "INSERT INTO t (note) VALUES ('some text'), ('more');"));
    }

    void everyWindowKeepsItsCaptionsReadable() {
        QStringList unreadable;
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file_, "main", "t", "note", Text);
        QWidget* next = FindControl<QWidget>(&viewer.window, viewer_ids::Next);
        viewer.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&viewer.window));
        next->setFocus(Qt::TabFocusReason);
        CheckAndSave(viewer.window, "viewer", &unreadable);

        driver.Expect(Check("connect", &unreadable));
        viewer.window.OnSelectServer();
        driver.Expect(Check("databases", &unreadable));
        viewer.window.OnSelectDatabase();
        driver.Expect(Check("tables", &unreadable));
        viewer.window.OnSelectTable();
        driver.Expect(Check("columns", &unreadable));
        viewer.window.OnSelectColumn();
        driver.Expect(Check("text-options", &unreadable));
        viewer.window.RunCommand(menu_ids::Options);
        driver.Expect(Check("about", &unreadable));
        viewer.window.RunCommand(menu_ids::About);
        QCOMPARE(driver.UnusedSteps(), 0);
        QCOMPARE(driver.dialogsRun.size(), 6);

        {
            ProgressWindow progress(&viewer.window, QStringLiteral("Saving the record..."), -1);
            QWidget* shown = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top != &viewer.window && top->isVisible() && qobject_cast<QDialog*>(top)) shown = top;
            QVERIFY(shown);
            CheckAndSave(*shown, "progress", &unreadable);
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(", ")));
    }
};

QTEST_MAIN(DarkPaletteTest)
#include "test_dark_palette.moc"
