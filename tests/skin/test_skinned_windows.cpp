// What every skinned window shares: its background painted from its bitmap, dragging by the
// background (labels and group boxes let presses through, controls keep them), the controls that
// sit on the window colour, the icon while minimised, the skin font, and the About box.
#include "platform/ControlIds.h"
#include "platform/DialogUnits.h"
#include "skin/AboutDlg.h"
#include "skin/BackgroundDrag.h"
#include "skin/SkinBitmaps.h"
#include "skin/SkinFont.h"
#include "skin/TextOptionsDlg.h"
#include "skin/WindowSkin.h"
#include "tests/skin/DragBy.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTest>

namespace {
QColor PixelOf(QWidget& window, QPoint at) { return window.grab().toImage().pixelColor(at); }
}  // namespace

class SkinnedWindowsTest : public QObject {
    Q_OBJECT

    static QPoint OnControl(QWidget& window, int id) {
        QWidget* control = FindControl<QWidget>(&window, id);
        if (!control) qFatal("no control %d", id);
        return control->geometry().topLeft() + QPoint(3, 3);
    }

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // What a press acts on, by control kind: bare background, labels and group boxes move the
    // window; buttons, check boxes and radio buttons keep their presses.
    void pressesMoveTheWindowOnlyOffControls_data() {
        QTest::addColumn<int>("window");  // 0 About, 1 text options
        QTest::addColumn<int>("id");      // control under the press; 0 for bare background
        QTest::addColumn<bool>("moves");
        QTest::newRow("About background") << 0 << 0 << true;
        QTest::newRow("About version label") << 0 << 1060 << true;
        QTest::newRow("About rights line") << 0 << 1058 << true;
        QTest::newRow("options background") << 1 << 0 << true;
        QTest::newRow("options label") << 1 << 1053 << true;
        QTest::newRow("options group box") << 1 << 1055 << true;
        QTest::newRow("options button") << 1 << 2 << false;
        QTest::newRow("options check box") << 1 << 1038 << false;
        QTest::newRow("options radio button") << 1 << 1041 << false;
    }
    void pressesMoveTheWindowOnlyOffControls() {
        QFETCH(int, window);
        QFETCH(int, id);
        QFETCH(bool, moves);
        CAboutDlg about;
        CTextOptionsDlg options;
        QDialog& dialog = window == 0 ? static_cast<QDialog&>(about) : options;
        window == 0 ? about.OnInitDialog() : options.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint at = id == 0 ? (window == 0 ? QPoint(300, 40) : QPoint(8, 300)) : OnControl(dialog, id);
        QCOMPARE(DragBy(dialog, at, QPoint(30, 20)), moves ? QPoint(30, 20) : QPoint(0, 0));
    }

    // The background is the bitmap at (0, 0) at its own size, under labels that paint no background.
    void backgroundIsTheBitmap() {
        CAboutDlg about;
        about.OnInitDialog();
        const QImage bitmap = LoadSkinBitmap(skin_ids::AboutBackground);
        const QImage shown = about.grab().toImage();
        for (QPoint at : {QPoint(0, 0), QPoint(104, 37), QPoint(300, 65), QPoint(530, 72)})
            QCOMPARE(shown.pixel(at), bitmap.pixel(at));
        const QRect versionLine = FindControl<QWidget>(&about, 1060)->geometry();
        QCOMPARE(shown.pixel(versionLine.bottomRight()), bitmap.pixel(versionLine.bottomRight()));

        CTextOptionsDlg options;
        options.OnInitDialog();
        QCOMPARE(PixelOf(options, QPoint(150, 3)).rgb(), LoadSkinBitmap(skin_ids::TextOptionsBackground).pixel(150, 3));
    }

    // A bitmap that cannot be loaded: the plain dialog colour, no region, nothing reported.
    void missingBitmapLeavesThePlainWindow() {
        QDialog dialog;
        dialog.setFixedSize(120, 80);
        auto* skin = new WindowSkin(&dialog, WindowSkin::Icon::None);
        skin->Load(999);
        skin->BuildRegion();
        skin->ApplyRegion();
        QVERIFY(!skin->HasBackground());
        QVERIFY(!skin->Region().has_value());
        QVERIFY(dialog.mask().isEmpty());
        QCOMPARE(PixelOf(dialog, QPoint(60, 40)), dialog.palette().color(QPalette::Window));
    }

    // The check box and radio buttons sit on the window colour; the skin shows around them.
    void checkAndRadioBoxesSitOnTheWindowColour() {
        CTextOptionsDlg options;
        QPalette palette = options.palette();
        palette.setColor(QPalette::Base, QColor(200, 0, 0));
        options.setPalette(palette);
        options.OnInitDialog();
        const QImage shown = options.grab().toImage();
        QCOMPARE(shown.pixel(QPoint(5, 300)), LoadSkinBitmap(skin_ids::TextOptionsBackground).pixel(5, 300));
        for (int id : {1038, 1040, 1041, 1042, 1043}) {
            const QRect box = FindControl<QWidget>(&options, id)->geometry();
            QCOMPARE(shown.pixelColor(box.bottomRight() - QPoint(1, 1)), QColor(200, 0, 0));
        }
    }

    // The text options' check box and radio buttons draw their indicators whole: not cut off at
    // the control's top or bottom edge, in the styles that draw them differently.
    void textOptionIndicatorsDrawWhole_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("id");
        QTest::addColumn<QRect>("placed");  // the template's rectangle
        const std::pair<int, QRect> controls[] = {{1038, dlu::Rect(107, 65, 78, 8)},
                                                  {1040, dlu::Rect(107, 46, 79, 10)},
                                                  {1041, dlu::Rect(107, 28, 73, 10)},
                                                  {1042, dlu::Rect(107, 118, 82, 8)},
                                                  {1043, dlu::Rect(107, 134, 85, 10)}};
        for (const char* style : {"Fusion", "Windows"})
            for (const auto& [id, placed] : controls) QTest::addRow("%s, %d", style, id) << QString(style) << id << placed;
    }
    void textOptionIndicatorsDrawWhole() {
        QFETCH(QString, style);
        QFETCH(int, id);
        QFETCH(QRect, placed);
        const QString previousStyle = QApplication::style()->name();
        QVERIFY(QApplication::setStyle(style));
        const auto restoreStyle = qScopeGuard([&previousStyle] { QApplication::setStyle(previousStyle); });
        CTextOptionsDlg options;
        QPalette palette = options.palette();
        palette.setColor(QPalette::Base, QColor(200, 0, 0));
        options.setPalette(palette);
        options.OnInitDialog();
        auto* control = FindControl<QAbstractButton>(&options, id);
        const bool radio = qobject_cast<QRadioButton*>(control) != nullptr;
        const int indicatorWidth = control->style()->pixelMetric(
            radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, control);
        const QImage shown = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The indicator's frame: what is not the window colour in the indicator's columns.
        QRect ink;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < std::min(indicatorWidth + 2, shown.width()); ++x)
                if (shown.pixelColor(x, y) != QColor(200, 0, 0)) ink |= QRect(x, y, 1, 1);
        const QString where =
            QStringLiteral("indicator rows %1 to %2 of %3").arg(ink.top()).arg(ink.bottom()).arg(shown.height());
        QVERIFY2(ink.height() >= 10, qPrintable(where));
        QVERIFY2(ink.top() >= 1 && ink.bottom() <= shown.height() - 2, qPrintable(where));
        // It stays about where the template puts it.
        QCOMPARE(control->x(), placed.x());
        QVERIFY(std::abs(control->geometry().center().y() - placed.center().y()) <= 1);
    }

    // Minimised, the window shows its icon centred ((width - 32 + 1) / 2, (height - 32 + 1) / 2).
    void minimisedWindowDrawsItsIconCentred() {
        QDialog dialog;
        dialog.setFixedSize(200, 100);
        auto* skin = new WindowSkin(&dialog, WindowSkin::Icon::Shown);
        skin->Load(skin_ids::CatalogBackground);
        const QPoint iconOrigin((200 - 32 + 1) / 2, (100 - 32 + 1) / 2);
        const QPoint inIconFill = iconOrigin + QPoint(4, 16);  // the icon's steel-blue body
        QCOMPARE(PixelOf(dialog, inIconFill).rgb(), LoadSkinBitmap(skin_ids::CatalogBackground).pixel(inIconFill));
        dialog.setWindowState(Qt::WindowMinimized);
        const QImage minimised = dialog.grab().toImage();
        QCOMPARE(minimised.pixelColor(inIconFill), dialog.windowIcon().pixmap(32).toImage().pixelColor(4, 16));
        QVERIFY(minimised.pixelColor(inIconFill) != QColor(Qt::white));
        QCOMPARE(minimised.pixelColor(iconOrigin - QPoint(2, 2)), dialog.palette().color(QPalette::Window));
    }

    // Bold Comic Sans MS (Comic Neue stands in) whose whole cell is 12 or 22 pixels high.
    void skinFontHasItsCellHeight_data() {
        QTest::addColumn<int>("cell");
        QTest::newRow("12") << 12;
        QTest::newRow("22") << 22;
    }
    void skinFontHasItsCellHeight() {
        QFETCH(int, cell);
        const QFont font = SkinFont(cell);
        QCOMPARE(font.family(), QString("Comic Sans MS"));
        QCOMPARE(QFontInfo(font).family(), QString("Comic Neue"));
        QCOMPARE(font.weight(), QFont::Bold);
        QVERIFY(!font.italic() && !font.underline() && !font.strikeOut() && !font.fixedPitch());
        QVERIFY(QFontMetrics(font).height() <= cell);
        QFont larger = font;
        larger.setPixelSize(font.pixelSize() + 1);
        QVERIFY(QFontMetrics(larger).height() > cell);
    }

    // The three information lines end at one right edge (x = 349 dialog units) and wrap.
    void aboutLinesShareTheirRightEdge() {
        CAboutDlg about;
        about.OnInitDialog();
        QStringList texts;
        for (int id : {1057, 1058, 1059}) {
            QWidget* line = FindControl<QWidget>(&about, id);
            QCOMPARE(line->geometry().x() + line->geometry().width(), dlu::X(349));
            QVERIFY(line->property("alignment").value<Qt::Alignment>() & Qt::AlignRight);
            QVERIFY(line->property("wordWrap").toBool());
            texts << line->property("text").toString();
        }
        QCOMPARE(texts, QStringList({CAboutDlg::kNoticeLine, CAboutDlg::kRightsLine, CAboutDlg::kContactLine}));
        QCOMPARE(FindControl<QWidget>(&about, 1060)->font(), SkinFont(12));
    }

    // The bottom line says where the run log is, or that none is written; a long path keeps its
    // file name, inside the box.
    void aboutTellsWhereTheRunLogIs_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("set") << "/home/u/.local/share/Tirvasso/TirvassoLog.log"
                             << "Run log: /home/u/.local/share/Tirvasso/TirvassoLog.log";
        QTest::newRow("none") << QString() << "No run log: the app folder is not set";
        QTest::newRow("long") << QString("/home/u/") + QString("folder/").repeated(40) + "TirvassoLog.log" << QString();
        QTest::newRow("markup") << "/tmp/<b>x</b>/TirvassoLog.log"
                                << "Run log: /tmp/<b>x</b>/TirvassoLog.log";
    }
    void aboutTellsWhereTheRunLogIs() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        CAboutDlg about;
        about.SetRunLogPath(path);
        about.OnInitDialog();
        auto* line = FindControl<QLabel>(&about, 1061);
        QVERIFY(about.rect().contains(line->geometry()));
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QCOMPARE(line->toolTip(), path);
        if (!shown.isEmpty()) {
            QCOMPARE(line->text(), shown);
        } else {
            QVERIFY2(line->text().startsWith(QLatin1String("Run log: /home/u/")) &&
                         line->text().endsWith(QLatin1String("/TirvassoLog.log")),
                     qPrintable(line->text()));
            QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
        }
    }

    // What a hold of the user's input lets pass: the background's drags, nothing else. The system
    // gives them to the window's handle first, which hands them to the control under the pointer.
    void backgroundDragsAreToldApart() {
        CTextOptionsDlg options;
        options.OnInitDialog();
        options.show();
        QVERIFY(QTest::qWaitForWindowExposed(&options));
        auto* cancel = FindControl<QPushButton>(&options, 2);
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QMouseEvent rightPress(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
        for (const QObject* receiver :
             {static_cast<const QObject*>(&options), static_cast<const QObject*>(options.windowHandle())}) {
            QVERIFY(IsBackgroundDrag(receiver, &press));
            QVERIFY(IsBackgroundDrag(receiver, &move));
            QVERIFY(IsBackgroundDrag(receiver, &release));
            QVERIFY(!IsBackgroundDrag(receiver, &rightPress));
            QVERIFY(!IsBackgroundDrag(receiver, &doubleClick));
            QVERIFY(!IsBackgroundDrag(receiver, &key));
        }
        QVERIFY(!IsBackgroundDrag(cancel, &press));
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
