// The connection dialog driven as a user drives it: clicks in the open kind list, the keyboard on
// the closed and the open list, Alt+W on the Windows check box, and how the open list shows its
// entries.
#include "db/DbSession.h"
#include "dialogs/ConnectDlg.h"
#include "platform/Registry.h"
#include "skin/SkinFont.h"
#include "tests/support/GuiDriver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTest>

namespace {

QComboBox* Kinds(QDialog& dialog) { return GuiDriver::Control<QComboBox>(dialog, 1059); }
QCheckBox* WindowsAuth(QDialog& dialog) { return GuiDriver::Control<QCheckBox>(dialog, 1013); }
QPushButton* FileButton(QDialog& dialog) { return GuiDriver::Control<QPushButton>(dialog, 1014); }

// Opens the kind list with a click on the closed combo box, as the user does.
bool OpenKindList(QComboBox* kinds) {
    QTest::mouseClick(kinds, Qt::LeftButton);
    return QTest::qWaitFor([kinds] { return kinds->view()->isVisible(); });
}

// Moves onto the row's entry in the open list and clicks it. The list opens with the current
// entry over the box, and Qt takes a release close to the opening click, in place and in time, as
// the end of that click; so the click comes after a user's pause.
bool ClickEntry(QComboBox* kinds, int row) {
    QAbstractItemView* view = kinds->view();
    const QRect entry = view->visualRect(view->model()->index(row, 0));
    if (!entry.isValid()) return false;
    QTest::mouseMove(view->viewport(), entry.center());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
    return QTest::qWaitFor([view] { return !view->isVisible(); });
}

struct Shown {
    std::int32_t kind;
    bool windowsAuthEnabled;
    bool fileButtonShown;
};

Shown StateOf(CConnectDlg& dialog) {
    return {dialog.serverKind, WindowsAuth(dialog)->isEnabled(), FileButton(dialog)->isVisible()};
}

}  // namespace

class ConnectDlgInputTest : public QObject {
    Q_OBJECT
    // The session of one test function: made in init(), dropped in cleanup().
    std::unique_ptr<DbSession> session_;
private slots:
    void init() {
        QFile::remove(RegistryFilePath());
        session_ = std::make_unique<DbSession>();
    }
    void cleanup() { session_.reset(); }

    // Each kind chosen once, by a click in the open list, takes effect at once; from every kind
    // to every other, since the fault showed the kind that had been chosen before.
    void clickedKindTakesEffectAtOnce_data() {
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("SQLite first") << QList<int>{2};
        QTest::newRow("SQL Server first") << QList<int>{0};
        QTest::newRow("MySQL first") << QList<int>{1};
        QTest::newRow("every change") << QList<int>{0, 1, 2, 0, 2, 1, 0};
    }
    void clickedKindTakesEffectAtOnce() {
        QFETCH(QList<int>, rows);
        CConnectDlg dialog(*session_);
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const Shown expected[] = {{SqlServer, true, false}, {MySql, false, false}, {Sqlite, false, true}};
        for (int row : rows) {
            QVERIFY(OpenKindList(Kinds(dialog)));
            QVERIFY(ClickEntry(Kinds(dialog), row));
            QCOMPARE(Kinds(dialog)->currentIndex(), row);
            const Shown shown = StateOf(dialog);
            QCOMPARE(shown.kind, expected[row].kind);
            QCOMPARE(shown.windowsAuthEnabled, expected[row].windowsAuthEnabled);
            QCOMPARE(shown.fileButtonShown, expected[row].fileButtonShown);
        }
    }

    // The keyboard chooses as the mouse does: arrow keys and typed letters on the closed list,
    // arrow keys and Enter in the open one.
    void keyboardKindTakesEffectAtOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::newRow("Down on the closed list") << "down" << 0;
        QTest::newRow("Down twice on the closed list") << "down down" << 1;
        QTest::newRow("End on the closed list") << "end" << 2;
        QTest::newRow("a typed letter") << "s" << 0;
        QTest::newRow("the letter typed again") << "s pause s" << 1;
        // The open list starts on its first entry.
        QTest::newRow("open list, Enter") << "open enter" << 0;
        QTest::newRow("open list, Down, Enter") << "open down enter" << 1;
        QTest::newRow("open list, Down three times, Enter") << "open down down down enter" << 2;
        QTest::newRow("open list, End, Return") << "open end return" << 2;
    }
    void keyboardKindTakesEffectAtOnce() {
        QFETCH(QString, how);
        QFETCH(int, row);
        CConnectDlg dialog(*session_);
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QComboBox* kinds = Kinds(dialog);
        kinds->setFocus();
        QWidget* target = kinds;
        for (const QString& step : how.split(' ')) {
            if (step == "open") {
                QTest::keyClick(kinds, Qt::Key_Down, Qt::AltModifier);
                QVERIFY(QTest::qWaitFor([kinds] { return kinds->view()->isVisible(); }));
                target = kinds->view();
            } else if (step == "down") {
                QTest::keyClick(target, Qt::Key_Down);
            } else if (step == "end") {
                QTest::keyClick(target, Qt::Key_End);
            } else if (step == "enter") {
                QTest::keyClick(target, Qt::Key_Enter);
            } else if (step == "return") {
                QTest::keyClick(target, Qt::Key_Return);
            } else if (step == "pause") {
                QTest::qWait(QApplication::keyboardInputInterval() + 50);  // a new search, not "ss"
            } else {
                QTest::keyClick(target, step.at(0).toLatin1());
            }
        }
        QVERIFY(QTest::qWaitFor([kinds] { return !kinds->view()->isVisible(); }));
        QCOMPARE(kinds->currentIndex(), row);
        const Shown expected[] = {{SqlServer, true, false}, {MySql, false, false}, {Sqlite, false, true}};
        const Shown shown = StateOf(dialog);
        QCOMPARE(shown.kind, expected[row].kind);
        QCOMPARE(shown.windowsAuthEnabled, expected[row].windowsAuthEnabled);
        QCOMPARE(shown.fileButtonShown, expected[row].fileButtonShown);
    }

    // The open list shows each entry whole in the font it draws with, both where the style draws
    // the list as a menu (Fusion) and where it draws a plain list as wide as the box (Windows).
    void openListShowsEveryEntryWhole_data() {
        QTest::addColumn<QString>("style");
        QTest::newRow("Fusion") << "Fusion";
        QTest::newRow("Windows") << "Windows";
    }
    void openListShowsEveryEntryWhole() {
        QFETCH(QString, style);
        const QString previousStyle = QApplication::style()->name();
        QVERIFY(QApplication::setStyle(style));
        const auto restoreStyle = qScopeGuard([&previousStyle] { QApplication::setStyle(previousStyle); });
        CConnectDlg dialog(*session_);
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(OpenKindList(Kinds(dialog)));
        QAbstractItemView* view = Kinds(dialog)->view();
        QCOMPARE(view->font(), SkinFont(22));
        const int room = view->viewport()->width();
        QVERIFY(view->sizeHintForColumn(0) <= room);
        for (int row = 0; row < Kinds(dialog)->count(); ++row) {
            const QString entry = Kinds(dialog)->itemText(row);
            QVERIFY2(view->fontMetrics().horizontalAdvance(entry) <= room, qPrintable(entry));
        }
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!view->isVisible());
    }

    // The check box's mnemonic W (shown underlined in its caption "Use &Win Authentication").
    void altWTogglesWindowsAuthentication() {
        CConnectDlg dialog(*session_);
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!WindowsAuth(dialog)->isChecked());
        QTest::keyClick(&dialog, Qt::Key_W, Qt::AltModifier);
        QTRY_VERIFY(WindowsAuth(dialog)->isChecked());
        QVERIFY(!GuiDriver::Control<QLineEdit>(dialog, 1011)->isEnabled());
        QTest::keyClick(&dialog, Qt::Key_W, Qt::AltModifier);
        QTRY_VERIFY(!WindowsAuth(dialog)->isChecked());
        QVERIFY(GuiDriver::Control<QLineEdit>(dialog, 1011)->isEnabled());

        // Where the kind has no Windows authentication the key leaves the greyed box alone.
        Kinds(dialog)->setFocus();
        QTest::keyClick(Kinds(dialog), Qt::Key_End);
        QVERIFY(!WindowsAuth(dialog)->isEnabled());
        QTest::keyClick(&dialog, Qt::Key_W, Qt::AltModifier);
        QTest::qWait(300);  // longer than the click the key would animate
        QVERIFY(!WindowsAuth(dialog)->isChecked());
    }
};

QTEST_MAIN(ConnectDlgInputTest)
#include "test_connect_dlg_input.moc"
