// The connection dialog driven as a user drives it: clicks in the open kind list, the keyboard on
// the closed and the open list, Alt+W on the Windows check box, and how the open list shows its
// entries.
#include "db/DbSession.h"
#include "dialogs/ConnectDlg.h"
#include "platform/DialogUnits.h"
#include "platform/Registry.h"
#include "skin/SkinFont.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

namespace {

// Styles that draw the box, its list and the check box differently: Fusion draws the open list as
// a menu, Windows as a plain list as wide as the box.
constexpr const char* kStyles[] = {"Fusion", "Windows"};

void AddStyleRows() {
    QTest::addColumn<QString>("style");
    for (const char* style : kStyles) QTest::newRow(style) << QString(style);
}

// The application's style for one test, the one before it back afterwards.
class StyleForTest {
public:
    explicit StyleForTest(const QString& style)
        : previous_(QApplication::style()->name()), set_(QApplication::setStyle(style) != nullptr) {}
    ~StyleForTest() { QApplication::setStyle(previous_); }
    StyleForTest(const StyleForTest&) = delete;
    StyleForTest& operator=(const StyleForTest&) = delete;
    bool Set() const { return set_; }

private:
    QString previous_;
    bool set_;
};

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

// Clicks into a box and types the text, as the user does.
void TypeInto(QLineEdit* box, const QString& text) {
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClicks(box, text);
}

std::optional<QByteArray> LastServer() {
    const auto key = RegistryKey::Open(kTirvassoKey);
    return key ? key->QueryValue("LastSQLServer") : std::nullopt;
}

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
        QTest::newRow("PostgreSQL first") << QList<int>{3};
        QTest::newRow("every change") << QList<int>{0, 1, 2, 0, 2, 1, 0, 3, 2, 3, 1};
    }
    void clickedKindTakesEffectAtOnce() {
        QFETCH(QList<int>, rows);
        BoxRecorder boxes;
        CConnectDlg dialog(*session_, boxes.Presenter());
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const Shown expected[] = {
            {SqlServer, true, false}, {MySql, false, false}, {Sqlite, false, true}, {PostgreSql, false, false}};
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
        QTest::newRow("End on the closed list") << "end" << 3;
        QTest::newRow("a typed letter") << "s" << 0;
        QTest::newRow("the letter typed again") << "s pause s" << 1;
        // The open list starts on its first entry.
        QTest::newRow("open list, Enter") << "open enter" << 0;
        QTest::newRow("open list, Down, Enter") << "open down enter" << 1;
        QTest::newRow("open list, Down three times, Enter") << "open down down down enter" << 3;
        QTest::newRow("open list, End, Return") << "open end return" << 3;
    }
    void keyboardKindTakesEffectAtOnce() {
        QFETCH(QString, how);
        QFETCH(int, row);
        BoxRecorder boxes;
        CConnectDlg dialog(*session_, boxes.Presenter());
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
        const Shown expected[] = {
            {SqlServer, true, false}, {MySql, false, false}, {Sqlite, false, true}, {PostgreSql, false, false}};
        const Shown shown = StateOf(dialog);
        QCOMPARE(shown.kind, expected[row].kind);
        QCOMPARE(shown.windowsAuthEnabled, expected[row].windowsAuthEnabled);
        QCOMPARE(shown.fileButtonShown, expected[row].fileButtonShown);
    }

    // The open list shows each entry whole in the font it draws with, both where the style draws
    // the list as a menu (Fusion) and where it draws a plain list as wide as the box (Windows).
    void openListShowsEveryEntryWhole_data() { AddStyleRows(); }
    void openListShowsEveryEntryWhole() {
        QFETCH(QString, style);
        const StyleForTest styled(style);
        QVERIFY(styled.Set());
        BoxRecorder boxes;
        CConnectDlg dialog(*session_, boxes.Presenter());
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
            // Drawn in that font too: each row has the height of its line.
            const int rowHeight = view->visualRect(view->model()->index(row, 0)).height();
            QVERIFY2(rowHeight >= view->fontMetrics().height(),
                     qPrintable(QStringLiteral("%1: row of %2 pixels").arg(entry).arg(rowHeight)));
        }
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!view->isVisible());
    }

    // Logging in to a SQL Server (the TDS test server) with the dialog as a user does: typed
    // boxes, the kind clicked in the list, the Connect button clicked. The instance form asks the
    // SQL Server Browser (UDP 1434) of the host for the instance's port; the test server answers
    // that on a loopback address of its own.
    void sqlServerLogin_data() {
        QTest::addColumn<QString>("server");  // %1: the test server's port; "instance": its host\instance
        QTest::addColumn<QString>("how");     // the right password, a wrong one, or Windows authentication
        QTest::newRow("host\\instance") << "instance"
                                        << "password";
        QTest::newRow("host,port") << "127.0.0.1,%1"
                                   << "password";
        QTest::newRow("tcp:host,port") << "tcp:127.0.0.1,%1"
                                       << "password";
        QTest::newRow("spaces around the port") << "127.0.0.1 , %1"
                                                << "password";
        QTest::newRow("wrong password") << "127.0.0.1,%1"
                                        << "wrong password";
        // Windows authentication is a Kerberos login with the user's ticket of the test realm.
        QTest::newRow("Windows authentication") << "127.0.0.1,%1"
                                                << "windows";
        QTest::newRow("Windows authentication without a ticket") << "127.0.0.1,%1"
                                                                 << "windows, no ticket";
    }
    void sqlServerLogin() {
        SQLSERVER_OR_SKIP();
        QFETCH(QString, server);
        QFETCH(QString, how);
        const bool windows = how.startsWith(QLatin1String("windows"));
        const bool refused = how == QLatin1String("wrong password") || how == QLatin1String("windows, no ticket");
        if (windows) KERBEROS_OR_SKIP();
        const QByteArray ticketCache = qgetenv("KRB5CCNAME");
        const auto restoreTicket = qScopeGuard([&ticketCache] { qputenv("KRB5CCNAME", ticketCache); });
        if (how == QLatin1String("windows, no ticket")) qputenv("KRB5CCNAME", "FILE:/nonexistent/tirvasso-no-ticket");
        if (server == QLatin1String("instance")) {
            server = qEnvironmentVariable("TIRVASSO_TEST_SQLSERVER_INSTANCE");
            if (server.isEmpty()) QSKIP("the test server found no loopback address of its own for an instance");
        } else {
            server = server.arg(test_db::SqlServerPort());
        }
        GuiDriver driver;
        CConnectDlg dialog(*session_, driver.Presenter());
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        TypeInto(GuiDriver::Control<QLineEdit>(dialog, 1010), server);
        QVERIFY(OpenKindList(Kinds(dialog)));
        QVERIFY(ClickEntry(Kinds(dialog), 0));
        QCOMPARE(dialog.serverKind, std::int32_t(SqlServer));
        if (windows) {
            QTest::mouseClick(WindowsAuth(dialog), Qt::LeftButton);
            QVERIFY(WindowsAuth(dialog)->isChecked());
        } else {
            TypeInto(GuiDriver::Control<QLineEdit>(dialog, 1011), test_db::SqlServerUser());
            TypeInto(GuiDriver::Control<QLineEdit>(dialog, 1012),
                     refused ? QStringLiteral("wrong") : test_db::SqlServerPassword());
        }
        QTest::mouseClick(GuiDriver::Control<QPushButton>(dialog, 1), Qt::LeftButton);
        if (refused) {
            // No run log is written here (no app folder set up): the line sends no one to one.
            QCOMPARE(driver.boxes, QStringList{"Error connecting"});
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(dialog.isVisible());
            QCOMPARE(*LastServer(), QByteArray());
            // The driver's own record of the refusal is kept on the connection.
            const ado::Errors& errors = session_->connection->GetErrors();
            QVERIFY(errors.Count() >= 1);
            if (windows) return;  // FreeTDS gives up before the server: no login was sent
            bool loginRefused = false;
            for (std::int32_t i = 0; i < errors.Count(); ++i) loginRefused = loginRefused || errors.Item(i).NativeError == 18456;
            QVERIFY(loginRefused);
            QCOMPARE(static_cast<quint32>(errors.Item(errors.Count() - 1).Number), 0x80040E4Du);
            return;
        }
        QCOMPARE(driver.boxes, QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(*LastServer(), server.toUtf8());
        QCOMPARE(session_->serverKind, std::int32_t(SqlServer));
        QCOMPARE(session_->connection->State(), ado::adStateOpen);

        // The next run offers the remembered server.
        CloseDbSession(*session_);
        session_->serverName.clear();
        CConnectDlg next(*session_, driver.Presenter());
        next.OnInitDialog();
        QCOMPARE(GuiDriver::Control<QLineEdit>(next, 1010)->text(), server);
    }

    // The CA button picks the trusted CAs' file, and with one picked leads back to the system's
    // store; the button sits whole inside the dialog's panel.
    void caButtonPicksAFileAndGoesBack() {
        GuiDriver driver;
        CConnectDlg dialog(*session_, driver.Presenter());
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* ca = GuiDriver::Control<QPushButton>(dialog, 1061);
        QVERIFY(ca->isEnabled());
        QVERIFY2(ca->geometry().right() < GuiDriver::Control<QLineEdit>(dialog, 1010)->geometry().right() + 20,
                 qPrintable(QString::number(ca->geometry().right())));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath("ca.pem"), other = folder.filePath("other.pem");
        for (const QString& path : {file, other}) {
            QFile made(path);
            QVERIFY(made.open(QIODevice::WriteOnly));
        }
        driver.Expect(GuiDriver::PickFile(file));
        QTest::mouseClick(ca, Qt::LeftButton);
        QCOMPARE(dialog.linkSecurity.caFile, file);
        // Asked, and answered No: the chooser comes, and another file may be picked.
        driver.AnswerNext(MessageBoxAnswer::No);
        driver.Expect(GuiDriver::PickFile(other));
        QTest::mouseClick(ca, Qt::LeftButton);
        QCOMPARE(dialog.linkSecurity.caFile, other);
        // Answered Yes: back to the system's store, no chooser.
        driver.AnswerNext(MessageBoxAnswer::Yes);
        QTest::mouseClick(ca, Qt::LeftButton);
        QCOMPARE(dialog.linkSecurity.caFile, QString());
        QCOMPARE(driver.UnusedSteps(), 0);
        QCOMPARE(driver.boxes.size(), 2);
        QVERIFY2(driver.boxes.at(1).contains("system's trusted CAs"), qPrintable(driver.boxes.at(1)));
        QVERIFY2(driver.boxes.at(1).contains(QDir::toNativeSeparators(other)), qPrintable(driver.boxes.at(1)));
    }

    // The encryption chosen with clicks in its list is the connect's, and is kept for that server:
    // the next run offers it again. The MariaDB test server offers TLS; "require" takes it.
    void encryptionChosenByClickIsKeptForTheServer() {
        MYSQL_OR_SKIP();
        GuiDriver driver;
        CConnectDlg dialog(*session_, driver.Presenter());
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* encryption = GuiDriver::Control<QComboBox>(dialog, 1060);
        QCOMPARE(encryption->currentText(), QString("prefer"));
        if (!qEnvironmentVariableIsEmpty("TIRVASSO_SCREENSHOT")) dialog.grab().save(qEnvironmentVariable("TIRVASSO_SCREENSHOT"));
        TypeInto(GuiDriver::Control<QLineEdit>(dialog, 1010), test_db::MySqlServer());
        QVERIFY(OpenKindList(Kinds(dialog)));
        QVERIFY(ClickEntry(Kinds(dialog), 1));
        TypeInto(GuiDriver::Control<QLineEdit>(dialog, 1011), test_db::MySqlUser());
        TypeInto(GuiDriver::Control<QLineEdit>(dialog, 1012), test_db::MySqlPassword());
        QVERIFY(OpenKindList(encryption));
        QVERIFY(ClickEntry(encryption, encryption->findText("require")));
        QCOMPARE(dialog.linkSecurity.encryption, ado::Encryption::Require);
        QTest::mouseClick(GuiDriver::Control<QPushButton>(dialog, 1), Qt::LeftButton);
        QCOMPARE(driver.boxes, QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        ado::LinkProtection protection = ado::LinkProtection::Plain;
        session_->Run([&] { protection = session_->connection->Protection(); });
        QCOMPARE(protection, ado::LinkProtection::Encrypted);
        QCOMPARE(ReadLinkSecurity(test_db::MySqlServer()).encryption, ado::Encryption::Require);

        CloseDbSession(*session_);
        CConnectDlg next(*session_, driver.Presenter());
        next.OnInitDialog();
        QCOMPARE(GuiDriver::Control<QComboBox>(next, 1060)->currentText(), QString("require"));
        // Another server has a setting of its own.
        auto* server = GuiDriver::Control<QLineEdit>(next, 1010);
        server->setText(QStringLiteral("elsewhere:3306"));
        emit server->editingFinished();
        QCOMPARE(GuiDriver::Control<QComboBox>(next, 1060)->currentText(), QString("prefer"));
    }

    // A click on the caption "Use Win Authentication" toggles the check box, as a click on the box
    // itself does anywhere within its target. Where the kind has no Windows authentication the
    // caption leaves the greyed box alone.
    void windowsAuthCaptionAndBoxTakeClicks() {
        BoxRecorder boxes;
        CConnectDlg dialog(*session_, boxes.Presenter());
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* caption = GuiDriver::Control<QLabel>(dialog, 1047);
        QCheckBox* box = WindowsAuth(dialog);
        auto* loginBox = GuiDriver::Control<QLineEdit>(dialog, 1011);
        auto* passwordBox = GuiDriver::Control<QLineEdit>(dialog, 1012);
        const QList<std::pair<QWidget*, QPoint>> clicks = {
            {caption, caption->rect().center()},
            {caption, QPoint(2, caption->height() / 2)},
            {box, box->rect().center()},
            {box, QPoint(1, 1)},
            {box, QPoint(box->width() - 2, box->height() - 2)},
        };
        bool checked = false;
        for (const auto& [target, at] : clicks) {
            QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
            checked = !checked;
            const QString where = QStringLiteral("%1 at (%2, %3)").arg(target == box ? "box" : "caption").arg(at.x()).arg(at.y());
            QVERIFY2(box->isChecked() == checked, qPrintable(where));
            QVERIFY2(loginBox->isEnabled() == !checked && passwordBox->isEnabled() == !checked, qPrintable(where));
        }

        Kinds(dialog)->setFocus();
        QTest::keyClick(Kinds(dialog), Qt::Key_End);
        QVERIFY(!box->isEnabled());
        QTest::mouseClick(caption, Qt::LeftButton, Qt::NoModifier, caption->rect().center());
        QCOMPARE(box->isChecked(), checked);
    }

    // The check box draws its whole indicator, frame and tick, inside its own rectangle, at a size
    // a user can hit; in the styles that draw it differently.
    void windowsAuthBoxDrawsWhole_data() { AddStyleRows(); }
    void windowsAuthBoxDrawsWhole() {
        QFETCH(QString, style);
        const StyleForTest styled(style);
        QVERIFY(styled.Set());
        BoxRecorder boxes;
        CConnectDlg dialog(*session_, boxes.Presenter());
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCheckBox* box = WindowsAuth(dialog);
        // The box stays where the template puts it: over the middle of its 8 x 8 dialog units.
        QVERIFY(box->geometry().contains(dlu::Rect(116, 98, 8, 8).center()));

        const QImage unchecked = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb fill = unchecked.pixel(0, 0);
        QRect ink;
        for (int y = 0; y < unchecked.height(); ++y)
            for (int x = 0; x < unchecked.width(); ++x)
                if (unchecked.pixel(x, y) != fill) ink |= QRect(x, y, 1, 1);
        const QString inkText = QStringLiteral("indicator at (%1, %2) %3 x %4 in %5 x %6")
                                    .arg(ink.x())
                                    .arg(ink.y())
                                    .arg(ink.width())
                                    .arg(ink.height())
                                    .arg(box->width())
                                    .arg(box->height());
        // Not cut off at any edge, and not a sliver.
        QVERIFY2(ink.left() >= 1 && ink.top() >= 1 && ink.right() <= box->width() - 2 && ink.bottom() <= box->height() - 2,
                 qPrintable(inkText));
        QVERIFY2(ink.width() >= 13 && ink.height() >= 13, qPrintable(inkText));
        // Its right and bottom edges are drawn along most of their length.
        int rightEdge = 0, bottomEdge = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y) rightEdge += unchecked.pixel(ink.right(), y) != fill;
        for (int x = ink.left(); x <= ink.right(); ++x) bottomEdge += unchecked.pixel(x, ink.bottom()) != fill;
        QVERIFY2(rightEdge * 2 >= ink.height() && bottomEdge * 2 >= ink.width(), qPrintable(inkText));

        box->setChecked(true);
        const QImage checked = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect tick;
        for (int y = 0; y < checked.height(); ++y)
            for (int x = 0; x < checked.width(); ++x)
                if (checked.pixel(x, y) != unchecked.pixel(x, y)) tick |= QRect(x, y, 1, 1);
        QVERIFY(!tick.isEmpty());
        QVERIFY2(ink.adjusted(1, 1, -1, -1).contains(tick), qPrintable(inkText));
        // A target a user can hit.
        QVERIFY2(box->width() >= 20 && box->height() >= 20,
                 qPrintable(QStringLiteral("%1 x %2").arg(box->width()).arg(box->height())));
    }

    // The closed kind box shows each entry whole: the entry fits the room the style draws it in,
    // in the skin's face.
    void closedKindShowsEveryEntryWhole_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("row");
        for (const char* style : kStyles)
            for (int row = 0; row < 4; ++row) QTest::addRow("%s, entry %d", style, row) << QString(style) << row;
    }
    void closedKindShowsEveryEntryWhole() {
        QFETCH(QString, style);
        QFETCH(int, row);
        const StyleForTest styled(style);
        QVERIFY(styled.Set());
        BoxRecorder boxes;
        CConnectDlg dialog(*session_, boxes.Presenter());
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* kinds = GuiDriver::Control<KindComboBox>(dialog, 1059);
        kinds->setCurrentIndex(row);
        const QFont shownIn = kinds->ClosedFont();
        QCOMPARE(shownIn.family(), SkinFont(22).family());
        QVERIFY(shownIn.bold());
        // Where QComboBox draws the closed box's text: the style's edit field, less a pixel each side.
        QStyleOptionComboBox option;
        option.initFrom(kinds);
        option.editable = kinds->isEditable();
        option.frame = kinds->hasFrame();
        option.currentText = kinds->currentText();
        const QRect field = kinds->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, kinds);
        const int room = field.width() - 2;
        const int needed = QFontMetrics(shownIn).horizontalAdvance(kinds->currentText());
        QVERIFY2(needed <= room,
                 qPrintable(QStringLiteral("\"%1\" needs %2 pixels, has %3").arg(kinds->currentText()).arg(needed).arg(room)));
        // Still a font that can be read.
        QVERIFY(QFontMetrics(shownIn).height() >= 11);

        // And it is drawn in that font: the ink the entry adds to the empty box is as wide and as
        // high as the entry's own ink in that font.
        const QImage withEntry = kinds->grab().toImage().convertToFormat(QImage::Format_RGB32);
        kinds->setCurrentIndex(-1);
        const QImage empty = kinds->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect ink;
        for (int y = 0; y < empty.height(); ++y)
            for (int x = 0; x < empty.width(); ++x)
                if (withEntry.pixel(x, y) != empty.pixel(x, y)) ink |= QRect(x, y, 1, 1);
        const QRect own = QFontMetrics(shownIn).tightBoundingRect(option.currentText);
        const QString sizes = QStringLiteral("drawn %1 x %2, the entry's own %3 x %4")
                                  .arg(ink.width())
                                  .arg(ink.height())
                                  .arg(own.width())
                                  .arg(own.height());
        QVERIFY2(field.contains(ink), qPrintable(sizes));
        QVERIFY2(std::abs(ink.width() - own.width()) <= 2 && std::abs(ink.height() - own.height()) <= 2, qPrintable(sizes));
    }

    // The check box's mnemonic W (shown underlined in its caption "Use &Win Authentication").
    void altWTogglesWindowsAuthentication() {
        BoxRecorder boxes;
        CConnectDlg dialog(*session_, boxes.Presenter());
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
