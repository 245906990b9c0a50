#pragma once
// The owner-drawn push button of every skinned window: over a copy of the window's background
// taken from under the button it draws a face that changes while the mouse hovers over it or
// presses it, and its caption centred over the face. Each click reaches the window as the
// button's clicked signal. The features no window switches on (icon faces, generated faces,
// check-box behaviour, a popup menu, a web address, sounds, its own cursor, the 3-D look and the
// flat focus rectangle) are here too, each off until asked for.

#include "skin/ControlStyles.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>

#include <array>
#include <memory>
#include <optional>

class ButtonSound;
class COwnerDrawMenu;
class QMenu;

class CSkinButton : public QPushButton {
    Q_OBJECT
public:
    enum class ContentLayout { ImageLeft = 0, ImageAbove = 1, ImageRight = 2, Overlap = 3 };
    enum class PressedShift { ShiftDiagonal = 0, ShiftDown = 1 };
    enum class StateColour { BackHover = 0, TextHover = 1, BackNormal = 2, TextNormal = 3, BackFocus = 4, TextFocus = 5 };
    enum class SkinButtonResult {
        Ok = 0,
        BadResource = 1,
        MaskFailed = 2,
        BadColourSlot = 3,
        BadLayout = 4,
        BadPressedShift = 6
    };
    // The normal faces a button can make from its hover face.
    enum class GeneratedFace { Grey = -2, Darker = -3 };

    // The style is the template's button style: a default push button stays the target of
    // Enter, a style with the check-box bit makes a check-box button.
    explicit CSkinButton(const QString& text, QWidget* parent = nullptr, unsigned style = control_style::kPushButton);
    ~CSkinButton() override;

    // The big text button of every window (faces 159 and 158, key 0xFF00FF). Its caption is drawn
    // in the skin's own colours whatever the desktop's palette: the faces are light in every theme.
    void SetStandardLook();
    // A title button (minimise / close) drawn from its small face on a surround that is cut away;
    // its accessible name says what it does ("Minimise", "Close").
    enum class TitleFace { Minimise, Close };
    void SetTitleLook(TitleFace face);
    // Whether the focus mark is drawn now: the button has the focus and the keyboard brought it
    // there or was used on it since (a click alone shows none, as on the desktop).
    bool ShowsFocusMark() const;
    // Draw over the window background instead of filling a rectangle of its own.
    void SetTransparent(bool transparent);

    // Faces from the program's bitmaps by id (0: no normal face); an id that does not load gives
    // no face. The hover face is also the pressed face.
    SkinButtonResult SetFaceBitmaps(int hoverId, QRgb hoverTransparency, int normalId, QRgb normalTransparency);
    // Faces given as images. An absent hover face means no faces at all; a face given but empty
    // is a bad resource.
    SkinButtonResult SetFaceBitmapHandles(std::optional<QImage> hover, QRgb hoverTransparency, std::optional<QImage> normal,
                                          QRgb normalTransparency);
    SkinButtonResult SetFaceBitmapHandles(std::optional<QImage> hover, QRgb hoverTransparency, GeneratedFace normal);
    // Icon faces, drawn like face bitmaps at the given size.
    void SetIconFaces(const QIcon& hover, const QIcon& normal, QSize size);

    SkinButtonResult SetContentLayout(int layout, bool repaint);
    SkinButtonResult SetPressedShift(int shift, bool repaint);
    SkinButtonResult SetStateColour(int slot, const QColor& colour, bool repaint);
    SkinButtonResult ResetStateColours(bool repaint);
    SkinButtonResult SetBorderDrawing(bool on, bool repaint);
    // Transparent background on; the copy of the window under the button is taken anew at the
    // next drawing.
    void SetTransparentBackground(bool repaint);

    // The tooltip shows the text literally (it is never read as markup).
    void SetTooltip(const QString& text, bool activate);
    void SetToolTipText(const QString& text);
    void ActivateToolTip(bool active);
    QString ToolTipText() const { return toolTipText_; }

    SkinButtonResult SetCheckState(int state, bool repaint);
    int GetCheckState() const { return checkState_; }
    void CancelHover();
    // A new button style: the type makes the button the default one or not; it stays owner-drawn.
    void SetButtonStyle(unsigned style);

    void SetFlatLook(bool flat);
    void SetDrawFlatFocus(bool on);
    void SetShowDisabledFace(bool on);
    void SetTrackAlways(bool on);
    // The popup menu shown below the button on a click; the chosen command comes back as
    // MenuCommand after the menu has closed.
    void SetMenu(COwnerDrawMenu* menu);
    void SetWebAddress(const QString& address);
    // The sounds played when the mouse comes over the button and when it is clicked (either may be
    // null: none).
    void SetSounds(std::unique_ptr<ButtonSound> hover, std::unique_ptr<ButtonSound> click);
    void SetButtonCursor(const QCursor& cursor);

    bool IsHovering() const { return hovering_; }
    bool IsCheckBox() const { return isCheckBox_; }
    StateColour CaptionSlot() const;
    QColor StateColourOf(StateColour slot) const { return colours_[std::size_t(slot)]; }

    // Where the face goes for the current layout; the caption rectangle makes room for it.
    QRect PlaceImage(bool hasCaption, const QRect& item, QRect& caption, bool pressed, QSize face) const;

signals:
    void MenuAboutToOpen(QMenu* menu);
    void MenuCommand(QAction* action);

protected:
    virtual SkinButtonResult DrawBackground(QPainter& painter, QRect rect);
    virtual SkinButtonResult DrawBorder(QPainter& painter, QRect rect);
    virtual void DrawIconImage(QPainter& painter, bool hasCaption, const QRect& item, QRect& caption, bool pressed,
                               bool disabled);
    virtual void DrawFaceBitmap(QPainter& painter, bool hasCaption, const QRect& item, QRect& caption, bool pressed,
                                bool disabled);
    virtual void DrawCaption(QPainter& painter, const QString& text, const QRect& item, QRect caption, bool pressed,
                             bool disabled);

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Face {
        QImage image;  // transparent where the face held its transparency colour
        QImage mask;
        QRgb transparency = 0;
    };

    void TrackHover(QPoint at, Qt::MouseButtons buttons);
    void OnClicked();
    void ShowMenu();
    void PaintParentBackground(QPainter& painter);
    void ReleaseFaces();
    SkinButtonResult StoreFace(Face& face, const QImage& image, QRgb transparency);
    void Repaint(bool repaint);
    bool Pressed() const;
    bool ShowsHoverFace(bool pressed) const;
    void ApplySkinColours();
    const QPalette& EmbossPalette() const;
    void DrawFocusMark(QPainter& painter, const QRect& item);

    bool flat_ = true;
    bool hovering_ = false;
    bool trackAlways_ = true;
    bool focused_ = false;
    bool keyboardFocus_ = false;  // the focus came or stayed by the keyboard: the mark shows
    bool skinColours_ = false;    // the captions keep the skin's colours over palette changes
    QRect faceRect_;              // where the face was drawn last, for the focus mark
    QPalette skinPalette_;
    bool isCheckBox_ = false;
    int checkState_ = 0;
    unsigned typeStyle_ = control_style::kButtonTypeMask;
    bool transparentBackground_ = false;
    ContentLayout layout_ = ContentLayout::ImageLeft;
    QPoint pressedShift_{1, 1};
    QPoint imageOrigin_{3, 3};
    bool drawBorder_ = true;
    bool drawFlatFocus_ = false;
    bool showDisabledFace_ = true;
    std::array<QColor, 6> colours_;
    QPalette systemPalette_;                    // the system's colours the slots were last reset to
    std::array<std::optional<Face>, 2> faces_;  // 0: hover face, 1: normal face
    std::array<QIcon, 2> icons_;
    QSize iconSize_;
    QPixmap background_;
    QString toolTipText_;
    bool toolTipActive_ = false;
    COwnerDrawMenu* menu_ = nullptr;
    bool menuShown_ = false;
    QString webAddress_;
    std::unique_ptr<ButtonSound> hoverSound_;
    std::unique_ptr<ButtonSound> clickSound_;
};
