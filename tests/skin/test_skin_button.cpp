// The skinned push button as a window shows it: faces over the window's own pixels, the hover and
// pressed looks, the caption moving with the face, clicks, double clicks and Enter, and the
// results of its set-up operations. Faces are made here, at the sizes of the program's artwork.
#include "skin/ButtonFaces.h"
#include "skin/ButtonSound.h"
#include "skin/ControlStyles.h"
#include "skin/OwnerDrawMenu.h"
#include "skin/SkinBitmaps.h"
#include "skin/SkinButton.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

using Result = CSkinButton::SkinButtonResult;

constexpr QRgb kNormal = 0xFFAEC6DE;  // rest face
constexpr QRgb kHover = 0xFFDDE8F2;   // hover and pressed face
constexpr QRgb kMarker = 0xFFC00000;  // a line across each face at y = 10
constexpr QRgb kDark = 0xFF202020;    // a title face's glyph

// A window whose every pixel says where it is, so any pixel the button lets through can be
// checked against the window pixel under it.
class Backdrop : public QWidget {
public:
    Backdrop() { resize(200, 150); }
    static QRgb At(QPoint p, int blue = 200) { return qRgb(40 + p.x() % 100, 60 + p.y() % 100, blue); }
    int blue = 200;

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) image.setPixel(x, y, At({x, y}, blue));
        QPainter(this).drawImage(0, 0, image);
    }
};

QImage Face(QRgb fill, QSize size = QSize(92, 62)) {
    QImage face(size, QImage::Format_RGB888);
    face.fill(fill);
    for (int x = 0; x < size.width(); ++x) face.setPixel(x, 10, kMarker);
    return face;
}

// A title face: a 5 x 5 dark dot in the middle of white.
QImage TitleFace() {
    QImage face(17, 17, QImage::Format_RGB888);
    face.fill(Qt::white);
    for (int y = 6; y < 11; ++y)
        for (int x = 6; x < 11; ++x) face.setPixel(x, y, kDark);
    return face;
}

// The standard look with faces of our own in place of the artwork.
void StandardLook(CSkinButton& button) {
    button.SetStandardLook();
    button.SetFaceBitmapHandles(Face(kHover), 0xFF00FF, Face(kNormal), 0xFF00FF);
}

// The mouse starts away from the button, wherever the last test left it. (A window shown under a
// resting mouse gets its enter, but Qt tells no widget of the first move off it.)
void MouseAway(QWidget& window, CSkinButton& button) {
    QTest::mouseMove(&window, QPoint(199, 149));
    QTest::mouseMove(&button, button.rect().center());
    QTest::mouseMove(&window, QPoint(199, 149));
    if (!QTest::qWaitFor([&button] { return !button.IsHovering(); })) qFatal("hover stayed");
}

// The box around the caption's dark pixels, below the faces' marker line wherever it sits.
QRect CaptionInk(const QImage& image) {
    QRect ink;
    for (int y = 13; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
    return ink;
}

struct Shown {
    Backdrop window;
    CSkinButton* button;
    explicit Shown(const QString& caption = QStringLiteral("Select \nTable")) {
        button = new CSkinButton(caption, &window);
        button->setGeometry(20, 30, 92, 62);
        StandardLook(*button);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qFatal("window not exposed");
        MouseAway(window, *button);
    }
    QImage Grab() { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QPoint Centre() const { return button->rect().center(); }
};

// The box around the pixels of one colour.
QRect InkOf(const QImage& image, QRgb colour) {
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ink |= QRect(x, y, 1, 1);
    return ink;
}

}  // namespace

class SkinButtonTest : public QObject {
    Q_OBJECT
private slots:
    void restHoverAndPressedFaces() {
        Shown shown;
        CSkinButton& button = *shown.button;
        QImage rest = shown.Grab();
        QCOMPARE(rest.size(), QSize(92, 62));
        QCOMPARE(rest.pixel(0, 0), kNormal);
        QCOMPARE(rest.pixel(91, 61), kNormal);
        QCOMPARE(rest.pixel(5, 10), kMarker);
        const QRect caption = CaptionInk(rest);
        QVERIFY(!caption.isEmpty());
        // Two centred lines: the ink is about centred both ways and taller than one line.
        QVERIFY2(qAbs(caption.center().x() - 46) <= 4, qPrintable(QString::number(caption.center().x())));
        QVERIFY(qAbs(caption.center().y() - 31) <= 3);
        QVERIFY(caption.height() > QFontMetrics(button.font()).height());

        QTest::mouseMove(&button, shown.Centre());
        QVERIFY(QTest::qWaitFor([&] { return button.IsHovering(); }));
        const QImage hovered = shown.Grab();
        QCOMPARE(hovered.pixel(0, 0), kHover);
        QCOMPARE(hovered.pixel(5, 10), kMarker);
        QCOMPARE(CaptionInk(hovered), caption);

        QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, shown.Centre());
        const QImage pressed = shown.Grab();
        // The face sits 2 pixels lower; the window shows through the two rows it left.
        QCOMPARE(pressed.pixel(5, 12), kMarker);
        QCOMPARE(pressed.pixel(5, 10), kHover);
        for (int x : {0, 45, 91})
            for (int y : {0, 1}) QCOMPARE(pressed.pixel(x, y), Backdrop::At(QPoint(20 + x, 30 + y)));
        QCOMPARE(CaptionInk(pressed), caption.translated(0, 2));
        QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, shown.Centre());
        QCOMPARE(CaptionInk(shown.Grab()), caption);
    }

    // The looks the windows use, with the program's own faces: 158 at rest, 159 hovered, 159 two
    // pixels lower pressed; a title face shows only its glyph.
    void looksUseTheProgramFaces() {
        Backdrop window;
        auto* button = new CSkinButton(QString(), &window);
        button->setGeometry(20, 30, 92, 62);
        button->SetStandardLook();
        auto* close = new CSkinButton(QString(), &window);
        close->setGeometry(150, 4, 17, 17);
        close->SetTitleLook(CSkinButton::TitleFace::Close);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MouseAway(window, *button);
        const QImage rest = LoadSkinBitmap(skin_ids::ButtonFace).convertToFormat(QImage::Format_RGB32);
        const QImage hot = LoadSkinBitmap(skin_ids::ButtonFaceHot).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(rest.size(), QSize(92, 62));
        QVERIFY(rest != hot);
        QCOMPARE(button->grab().toImage().convertToFormat(QImage::Format_RGB32), rest);
        QTest::mouseMove(button, QPoint(46, 31));
        QVERIFY(QTest::qWaitFor([&] { return button->IsHovering(); }));
        QCOMPARE(button->grab().toImage().convertToFormat(QImage::Format_RGB32), hot);
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(46, 31));
        const QImage pressed = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(46, 31));
        QCOMPARE(pressed.copy(0, 2, 92, 60), hot.copy(0, 0, 92, 60));

        const QImage face = LoadSkinBitmap(skin_ids::CloseFace);
        const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(150, 4, 17, 17);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x) {
                const QRgb expected = (face.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? Backdrop::At(QPoint(150 + x, 4 + y))
                                                                                : (face.pixel(x, y) | 0xFF000000u);
                QCOMPARE(shown.pixel(x, y), expected);
            }
    }

    void hoverEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("mouse leaves") << "leave";
        QTest::newRow("focus lost") << "focus";
        QTest::newRow("modal window opens") << "modal";
        QTest::newRow("button disabled") << "disable";
        QTest::newRow("window deactivated") << "deactivate";
    }
    void hoverEnds() {
        QFETCH(QString, how);
        Shown shown;
        CSkinButton& button = *shown.button;
        auto* other = new CSkinButton(QStringLiteral("Other"), &shown.window);
        other->setGeometry(120, 30, 60, 40);
        other->show();
        button.setFocus();
        QTest::mouseMove(&button, shown.Centre());
        QVERIFY(QTest::qWaitFor([&] { return button.IsHovering(); }));
        if (how == "leave") {
            QTest::mouseMove(&shown.window, QPoint(5, 5));
        } else if (how == "focus") {
            other->setFocus();
        } else if (how == "modal") {
            QDialog modal(&shown.window);
            modal.setModal(true);
            modal.show();
            QVERIFY(QTest::qWaitFor([&] { return !button.IsHovering(); }));
        } else if (how == "deactivate") {
            QVERIFY(QTest::qWaitForWindowActive(&shown.window));
            QWidget elsewhere;
            elsewhere.setGeometry(400, 400, 50, 50);
            elsewhere.show();
            elsewhere.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
            QVERIFY(QTest::qWaitFor([&] { return !button.IsHovering(); }));
        } else {
            button.setEnabled(false);
            // The focus goes on to the next tab stop.
            QVERIFY(other->hasFocus());
        }
        QVERIFY(QTest::qWaitFor([&] { return !button.IsHovering(); }));
        if (how != "disable") QCOMPARE(shown.Grab().pixel(0, 0), kNormal);
    }

    void pressHeldOutsideIsNotHover() {
        Shown shown;
        CSkinButton& button = *shown.button;
        QTest::mousePress(&shown.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QMouseEvent move(QEvent::MouseMove, shown.Centre(), button.mapToGlobal(shown.Centre()), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&button, &move);
        QVERIFY(!button.IsHovering());
        QTest::mouseRelease(&shown.window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }

    // Exactly the transparency colour is cut away: a neighbouring colour stays in the face.
    void maskCutsExactlyTheTransparencyColour() {
        QImage face(3, 1, QImage::Format_RGB888);
        face.setPixel(0, 0, 0xFF00FF);
        face.setPixel(1, 0, 0xFE00FF);
        face.setPixel(2, 0, 0x123456);
        const QImage mask = BuildMask(face, 0xFF00FF);
        QCOMPARE(mask.size(), QSize(3, 1));
        QCOMPARE(mask.pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(mask.pixel(1, 0), qRgb(0, 0, 0));
        QCOMPARE(mask.pixel(2, 0), qRgb(0, 0, 0));
        QCOMPARE(qAlpha(face.pixel(0, 0)), 0);
        QCOMPARE(face.pixel(1, 0), 0xFFFE00FF);
        QCOMPARE(face.pixel(2, 0), 0xFF123456);
    }

    // A face rendered at twice the pixels for a sharp screen takes the face's own place.
    void sharperFaceKeepsItsSize() {
        Shown shown{QString()};
        shown.button->resize(100, 70);
        QImage sharp(184, 124, QImage::Format_RGB888);
        sharp.fill(kNormal);
        sharp.setDevicePixelRatio(2);
        QCOMPARE(shown.button->SetFaceBitmapHandles(sharp, 0xFF00FF, sharp, 0xFF00FF), Result::Ok);
        const QImage image = shown.Grab();
        QCOMPARE(image.pixel(91, 61), kNormal);
        QCOMPARE(image.pixel(93, 63), Backdrop::At(QPoint(20 + 93, 30 + 63)));
    }

    void titleFaceLetsTheWindowThrough() {
        Backdrop window;
        auto* button = new CSkinButton(QString(), &window);
        button->setGeometry(150, 4, 17, 17);
        button->SetTitleLook(CSkinButton::TitleFace::Close);
        QCOMPARE(button->SetFaceBitmapHandles(TitleFace(), 0xFFFFFF, TitleFace(), 0xFFFFFF), Result::Ok);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (QPoint p : {QPoint(0, 0), QPoint(16, 16), QPoint(5, 8), QPoint(11, 8), QPoint(8, 3)})
            QCOMPARE(image.pixel(p + QPoint(150, 4)), Backdrop::At(p + QPoint(150, 4)));
        for (QPoint p : {QPoint(6, 6), QPoint(8, 8), QPoint(10, 10)}) QCOMPARE(image.pixel(p + QPoint(150, 4)), kDark);
    }

    // The window's pixels under the button are copied once and reused; setting the transparent
    // background again takes them anew.
    void backgroundCopiedOnce() {
        Backdrop window;
        auto* button = new CSkinButton(QString(), &window);
        button->setGeometry(150, 4, 17, 17);
        button->SetTitleLook(CSkinButton::TitleFace::Minimise);
        button->SetFaceBitmapHandles(TitleFace(), 0xFFFFFF, TitleFace(), 0xFFFFFF);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint corner(150, 4);
        QCOMPARE(window.grab().toImage().pixel(corner), Backdrop::At(corner));
        window.blue = 90;
        QCOMPARE(window.grab().toImage().pixel(corner), Backdrop::At(corner));
        QCOMPARE(window.grab().toImage().pixel(corner - QPoint(1, 0)), Backdrop::At(corner - QPoint(1, 0), 90));
        button->SetTransparentBackground(true);
        QCOMPARE(window.grab().toImage().pixel(corner), Backdrop::At(corner, 90));
    }

    void click() {
        Shown shown;
        QSignalSpy clicks(shown.button, &QAbstractButton::clicked);
        QTest::mouseClick(shown.button, Qt::LeftButton, Qt::NoModifier, shown.Centre());
        QCOMPARE(clicks.count(), 1);
    }

    // A double click is two clicks, whether the system sends its second press as a double click
    // alone or as a press followed by a double click.
    void doubleClickIsTwoClicks_data() {
        QTest::addColumn<QList<int>>("events");
        const int press = QEvent::MouseButtonPress;
        const int release = QEvent::MouseButtonRelease;
        const int twice = QEvent::MouseButtonDblClick;
        QTest::newRow("double click for the second press") << QList<int>{press, release, twice, release};
        QTest::newRow("press and double click") << QList<int>{press, release, press, twice, release};
    }
    void doubleClickIsTwoClicks() {
        QFETCH(QList<int>, events);
        Shown shown;
        QSignalSpy clicks(shown.button, &QAbstractButton::clicked);
        const QPoint at = shown.Centre();
        for (int type : events) {
            if (type == QEvent::MouseButtonPress)
                QTest::mousePress(shown.button, Qt::LeftButton, Qt::NoModifier, at);
            else if (type == QEvent::MouseButtonRelease)
                QTest::mouseRelease(shown.button, Qt::LeftButton, Qt::NoModifier, at);
            else
                QTest::mouseDClick(shown.button, Qt::LeftButton, Qt::NoModifier, at);
        }
        QCOMPARE(clicks.count(), 2);
    }

    // A button with a popup menu shows it below itself on a click, looks pressed while it is
    // open, and hands on the chosen command after it has closed.
    void popupMenu() {
        Shown shown;
        auto* menu = new COwnerDrawMenu;
        menu->addAction(QStringLiteral("First"));
        QAction* second = menu->addAction(QStringLiteral("Second"));
        shown.button->SetMenu(menu);
        QSignalSpy opened(shown.button, &CSkinButton::MenuAboutToOpen);
        QSignalSpy chosen(shown.button, &CSkinButton::MenuCommand);
        QSignalSpy clicks(shown.button, &QAbstractButton::clicked);
        QRgb faceWhileOpen = 0;
        QPoint menuAt;
        QTimer::singleShot(0, [&] {
            if (!QTest::qWaitFor([menu] { return menu->isVisible(); })) return;
            faceWhileOpen = shown.Grab().pixel(0, 40);
            menuAt = menu->pos();
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(second).center());
        });
        QTest::mouseClick(shown.button, Qt::LeftButton, Qt::NoModifier, shown.Centre());
        QCOMPARE(opened.count(), 1);
        QCOMPARE(faceWhileOpen, kHover);
        QCOMPARE(menuAt, shown.button->mapToGlobal(QPoint(0, 61)));
        QVERIFY(QTest::qWaitFor([&] { return chosen.count() == 1; }));
        QCOMPARE(chosen.at(0).at(0).value<QAction*>(), second);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(shown.Grab().pixel(0, 40), kNormal);
    }

    void enterPressesTheDefaultButton() {
        QDialog dialog;
        dialog.resize(300, 100);
        auto* ok = new CSkinButton(QStringLiteral("Ok"), &dialog, control_style::kDefPushButton);
        auto* cancel = new CSkinButton(QStringLiteral("Cancel"), &dialog);
        ok->setGeometry(10, 10, 92, 62);
        cancel->setGeometry(110, 10, 92, 62);
        StandardLook(*ok);
        StandardLook(*cancel);
        QSignalSpy okClicks(ok, &QAbstractButton::clicked);
        QSignalSpy cancelClicks(cancel, &QAbstractButton::clicked);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(ok->isDefault());
        // With the focus on no button, Enter is the default button's.
        auto* field = new QLineEdit(&dialog);
        field->setGeometry(10, 75, 100, 20);
        field->show();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(okClicks.count(), 1);
        QCOMPARE(cancelClicks.count(), 0);
        // With the focus on a button, Enter (either key) presses that one.
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
        QTest::keyClick(cancel, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(okClicks.count(), 1);
        QCOMPARE(cancelClicks.count(), 2);
        // A style change takes the role away.
        ok->SetButtonStyle(control_style::kPushButton);
        QVERIFY(!ok->isDefault());
    }

    void setUpResults() {
        CSkinButton button(QStringLiteral("x"));
        button.resize(92, 62);
        QCOMPARE(button.SetContentLayout(4, false), Result::BadLayout);
        QCOMPARE(button.SetContentLayout(3, false), Result::Ok);
        QCOMPARE(button.SetPressedShift(2, false), Result::BadPressedShift);
        QCOMPARE(button.SetPressedShift(-1, false), Result::BadPressedShift);
        QCOMPARE(button.SetStateColour(6, Qt::red, false), Result::BadColourSlot);
        QCOMPARE(button.SetStateColour(-1, Qt::red, false), Result::BadColourSlot);
        QCOMPARE(button.SetStateColour(5, Qt::red, false), Result::Ok);
        QCOMPARE(button.StateColourOf(CSkinButton::StateColour::TextFocus), QColor(Qt::red));
        QCOMPARE(button.ResetStateColours(false), Result::Ok);
        QCOMPARE(button.StateColourOf(CSkinButton::StateColour::TextFocus), QApplication::palette().color(QPalette::ButtonText));
        QCOMPARE(button.SetBorderDrawing(true, false), Result::Ok);
        // A face given but empty is a bad resource; an absent face is no face at all.
        QCOMPARE(button.SetFaceBitmapHandles(QImage(), 0, std::nullopt, 0), Result::BadResource);
        QCOMPARE(button.SetFaceBitmapHandles(Face(kHover), 0, QImage(), 0), Result::BadResource);
        QCOMPARE(button.SetFaceBitmapHandles(std::nullopt, 0, std::nullopt, 0), Result::Ok);
        // An unknown resource id leaves the button without a face.
        QCOMPARE(button.SetFaceBitmaps(99999, 0, 0, 0), Result::Ok);
        // The rejected shift left the diagonal one in place.
        QRect caption = button.rect();
        QCOMPARE(button.PlaceImage(true, button.rect(), caption, true, QSize(20, 10)), button.rect().translated(1, 1));
    }

    void placeImage_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("hasCaption");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QRect>("image");
        QTest::addColumn<QRect>("caption");
        const QRect item(0, 0, 92, 62);
        // Button 92 x 62, face 20 x 10, image origin (3, 3), diagonal shift (1, 1).
        QTest::newRow("left, caption") << 0 << true << false << QRect(3, 26, 20, 10) << QRect(23, 0, 69, 62);
        QTest::newRow("left, no caption") << 0 << false << false << QRect(36, 26, 20, 10) << item;
        QTest::newRow("left, pressed") << 0 << true << true << QRect(4, 27, 20, 10) << QRect(23, 0, 69, 62);
        QTest::newRow("right, caption") << 2 << true << false << QRect(69, 26, 20, 10) << QRect(3, 0, 66, 62);
        QTest::newRow("right, no caption") << 2 << false << false << QRect(36, 26, 20, 10) << item;
        QTest::newRow("above, caption") << 1 << true << false << QRect(36, 3, 20, 10) << QRect(0, 10, 92, 52);
        QTest::newRow("above, no caption") << 1 << false << false << QRect(36, 26, 20, 10) << item;
        QTest::newRow("overlap") << 3 << true << false << item << item;
        QTest::newRow("overlap, pressed") << 3 << true << true << item.translated(1, 1) << item;
    }
    void placeImage() {
        QFETCH(int, layout);
        QFETCH(bool, hasCaption);
        QFETCH(bool, pressed);
        QFETCH(QRect, image);
        QFETCH(QRect, caption);
        CSkinButton button(QStringLiteral("x"));
        button.resize(92, 62);
        QCOMPARE(button.SetContentLayout(layout, false), Result::Ok);
        QRect captionRect = button.rect();
        QCOMPARE(button.PlaceImage(hasCaption, button.rect(), captionRect, pressed, QSize(20, 10)), image);
        QCOMPARE(captionRect, caption);
    }

    void generatedFaces_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QRgb>("expected");
        // From (200, 100, 50): grey 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124; darker by a quarter.
        QTest::newRow("grey") << int(CSkinButton::GeneratedFace::Grey) << QRgb(0xFF7C7C7C);
        QTest::newRow("darker") << int(CSkinButton::GeneratedFace::Darker) << QRgb(qRgb(150, 75, 37));
    }
    void generatedFaces() {
        QFETCH(int, kind);
        QFETCH(QRgb, expected);
        Shown shown{QString()};
        QImage hover(92, 62, QImage::Format_RGB888);
        hover.fill(qRgb(200, 100, 50));
        hover.setPixel(3, 3, 0xFF00FF);
        QCOMPARE(shown.button->SetFaceBitmapHandles(hover, 0xFF00FF, CSkinButton::GeneratedFace(kind)), Result::Ok);
        const QImage rest = shown.Grab();
        QCOMPARE(rest.pixel(40, 40), expected);
        QCOMPARE(rest.pixel(3, 3), Backdrop::At(QPoint(23, 33)));
        QTest::mouseMove(shown.button, shown.Centre());
        QVERIFY(QTest::qWaitFor([&] { return shown.button->IsHovering(); }));
        QCOMPARE(shown.Grab().pixel(40, 40), qRgb(200, 100, 50));
    }

    // A check-box button keeps the hover face while checked, without the pressed shift.
    void checkBoxButton() {
        Backdrop window;
        auto* button = new CSkinButton(QString(), &window, control_style::kCheckBoxBit);
        button->setGeometry(20, 30, 92, 62);
        StandardLook(*button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MouseAway(window, *button);
        QVERIFY(button->IsCheckBox());
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 50));
        QCOMPARE(button->GetCheckState(), 1);
        QTest::mouseMove(&window, QPoint(5, 5));
        QVERIFY(QTest::qWaitFor([&] { return !button->IsHovering(); }));
        const QImage checked = button->grab().toImage();
        QCOMPARE(checked.pixel(0, 0), kHover);
        QCOMPARE(checked.pixel(5, 10), kMarker);
        button->SetCheckState(0, true);
        QCOMPARE(button->grab().toImage().pixel(0, 0), kNormal);
    }

    // When the system's colours change, the captions of a button with colours of the system take
    // the system's button text colour and the copy of the window under the button is taken again;
    // the standard look keeps the skin's black.
    void paletteChangeResetsCaptionColour() {
        Shown skinned(QStringLiteral("Stop"));
        Shown shown(QStringLiteral("Stop"));
        shown.button->ResetStateColours(true);
        shown.button->SetStateColour(int(CSkinButton::StateColour::TextNormal), Qt::black, true);
        QVERIFY(!InkOf(shown.Grab(), 0xFF000000).isEmpty());
        const QPalette before = QApplication::palette();
        QPalette changed = before;
        changed.setColor(QPalette::ButtonText, QColor(0, 128, 0));
        QApplication::setPalette(changed);
        QVERIFY(QTest::qWaitFor(
            [&] { return shown.button->StateColourOf(CSkinButton::StateColour::TextNormal) == QColor(0, 128, 0); }));
        const QImage after = shown.Grab();
        const QImage skinnedAfter = skinned.Grab();
        QApplication::setPalette(before);
        QVERIFY(InkOf(after, 0xFF000000).isEmpty());
        QVERIFY(!InkOf(after, qRgb(0, 128, 0)).isEmpty());
        QVERIFY(!InkOf(skinnedAfter, 0xFF000000).isEmpty());
        QVERIFY(InkOf(skinnedAfter, qRgb(0, 128, 0)).isEmpty());
    }

    // In the skin's own shadow and highlight (grey and white), whatever the desktop's palette.
    void disabledCaptionIsEmbossed() {
        Shown shown(QStringLiteral("Stop"));
        QPalette dark = shown.button->palette();
        dark.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
        dark.setColor(QPalette::Light, QColor(0x40, 0x40, 0x40));
        shown.button->setPalette(dark);
        shown.button->setEnabled(false);
        const QImage image = shown.Grab();
        QVERIFY(InkOf(image, 0xFF000000).isEmpty());
        // Below the face's marker line, which is embossed as well.
        const QImage below = image.copy(0, 15, 92, 47);
        const QRect shadow = InkOf(below, qRgb(0x80, 0x80, 0x80));
        const QRect highlight = InkOf(below, qRgb(0xFF, 0xFF, 0xFF));
        QVERIFY(!shadow.isEmpty());
        QVERIFY(!highlight.isEmpty());
        QCOMPARE(highlight.bottomRight(), shadow.bottomRight() + QPoint(1, 1));
    }

    // The button asks its sounds to play, through the skin's interface: the hover sound once as
    // the mouse comes over it, the click sound on each click (the media layer's sound behind the
    // interface is tested with the player).
    void soundsPlayThroughTheInterface() {
        struct CountingSound final : ButtonSound {
            int* plays;
            explicit CountingSound(int* counter) : plays(counter) {}
            void Play() override { ++*plays; }
        };
        int hovers = 0;
        int clicks = 0;
        Shown shown;
        shown.button->SetSounds(std::make_unique<CountingSound>(&hovers), std::make_unique<CountingSound>(&clicks));
        QTest::mouseMove(shown.button, shown.Centre());
        QVERIFY(QTest::qWaitFor([&] { return shown.button->IsHovering(); }));
        QCOMPARE(hovers, 1);
        QTest::mouseMove(shown.button, shown.Centre() + QPoint(2, 1));
        QCOMPARE(hovers, 1);
        QTest::mouseClick(shown.button, Qt::LeftButton, {}, shown.Centre());
        QTest::mouseClick(shown.button, Qt::LeftButton, {}, shown.Centre());
        QCOMPARE(clicks, 2);
        shown.button->SetSounds(nullptr, nullptr);
        QTest::mouseClick(shown.button, Qt::LeftButton, {}, shown.Centre());
        QCOMPARE(clicks, 2);
    }

    // Tab brings the focus and a dotted mark in the caption's colour just inside the face; a click
    // gives the focus without a mark, as on the desktop, until a key is used on the button.
    void keyboardFocusShowsAMark() {
        Shown shown;
        auto* other = new CSkinButton(QStringLiteral("Other"), &shown.window);
        other->setGeometry(120, 30, 60, 40);
        StandardLook(*other);
        other->show();
        shown.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        const QImage before = shown.Grab();
        const auto markPixels = [](const QImage& image) {
            int dark = 0;
            for (int x = 4; x < image.width() - 4; ++x)
                if (qGray(image.pixel(x, 4)) < 64) ++dark;
            return dark;
        };
        QCOMPARE(markPixels(before), 0);
        other->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(other, Qt::Key_Tab);
        QVERIFY(shown.button->hasFocus());
        QVERIFY(shown.button->ShowsFocusMark());
        QVERIFY2(markPixels(shown.Grab()) > 20, "no focus mark along the face's top");
        QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center());
        QVERIFY(other->hasFocus());
        QVERIFY(!other->ShowsFocusMark());
        QVERIFY(!shown.button->ShowsFocusMark());
        QCOMPARE(markPixels(shown.Grab()), 0);
        QTest::keyClick(other, Qt::Key_Shift);
        QVERIFY(other->ShowsFocusMark());
    }

    // Under a dark desktop palette the captions of the standard look keep the skin's dark ink on
    // its light faces, at rest, focused and after the palette changes under a shown button.
    void captionsKeepTheSkinColourUnderADarkPalette() {
        const QPalette original = QApplication::palette();
        QPalette dark = original;
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            dark.setColor(group, QPalette::Button, QColor(0x30, 0x30, 0x30));
            dark.setColor(group, QPalette::ButtonText, Qt::white);
            dark.setColor(group, QPalette::WindowText, Qt::white);
            dark.setColor(group, QPalette::Window, QColor(0x20, 0x20, 0x20));
        }
        struct Restore {
            QPalette palette;
            ~Restore() { QApplication::setPalette(palette); }
        } restore{original};
        for (bool darkFirst : {true, false}) {
            if (darkFirst) QApplication::setPalette(dark);
            Shown shown(QStringLiteral("&Select"));
            if (!darkFirst) QApplication::setPalette(dark);
            for (bool focused : {false, true}) {
                if (focused) shown.button->setFocus(Qt::TabFocusReason);
                QCOMPARE(QColor(shown.button->StateColourOf(shown.button->CaptionSlot())), QColor(Qt::black));
                QVERIFY2(!CaptionInk(shown.Grab()).isEmpty(), focused ? "focused caption unreadable" : "caption unreadable");
            }
            QApplication::setPalette(original);
        }
    }

    void tooltipTextKeptLiterally() {
        CSkinButton button(QStringLiteral("x"));
        button.SetTooltip(QString(), true);
        QVERIFY(button.toolTip().isEmpty());
        button.SetTooltip(QStringLiteral("Using table: <b>t</b>"), true);
        QCOMPARE(button.ToolTipText(), QStringLiteral("Using table: <b>t</b>"));
        QVERIFY(!button.toolTip().isEmpty());
        button.ActivateToolTip(false);
        QVERIFY(button.toolTip().isEmpty());
    }
};

QTEST_MAIN(SkinButtonTest)
#include "test_skin_button.moc"
