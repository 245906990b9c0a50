#pragma once
// Style bits of the dialog templates' buttons, labels and group boxes, and the text-drawing flags
// they turn into, with the values the templates use.

namespace control_style {

// Button styles (the type is the low five bits).
inline constexpr unsigned kButtonTypeMask = 0x1F;
inline constexpr unsigned kPushButton = 0x0;
inline constexpr unsigned kDefPushButton = 0x1;
inline constexpr unsigned kCheckBoxBit = 0x2;
inline constexpr unsigned kGroupBox = 0x7;
inline constexpr unsigned kOwnerDraw = 0xB;
inline constexpr unsigned kButtonIcon = 0x40;
inline constexpr unsigned kButtonBitmap = 0x80;
inline constexpr unsigned kButtonLeft = 0x100;
inline constexpr unsigned kButtonRight = 0x200;
inline constexpr unsigned kButtonCenter = 0x300;
inline constexpr unsigned kButtonFlat = 0x8000;

// Extended window styles that give a group box a wider edge.
inline constexpr unsigned kExDlgModalFrame = 0x1;
inline constexpr unsigned kExClientEdge = 0x200;
inline constexpr unsigned kExStaticEdge = 0x20000;

// Label styles.
inline constexpr unsigned kStaticLeft = 0x0;
inline constexpr unsigned kStaticCenter = 0x1;
inline constexpr unsigned kStaticRight = 0x2;
inline constexpr unsigned kStaticNoPrefix = 0x80;
inline constexpr unsigned kStaticCenterImage = 0x200;
inline constexpr unsigned kStaticEndEllipsis = 0x4000;
inline constexpr unsigned kStaticPathEllipsis = 0x8000;
inline constexpr unsigned kStaticWordEllipsis = 0xC000;

// Text-drawing flags.
inline constexpr unsigned kTextLeft = 0x0;
inline constexpr unsigned kTextCenter = 0x1;
inline constexpr unsigned kTextRight = 0x2;
inline constexpr unsigned kTextVCenter = 0x4;
inline constexpr unsigned kTextWordBreak = 0x10;
inline constexpr unsigned kTextSingleLine = 0x20;
inline constexpr unsigned kTextNoClip = 0x100;
inline constexpr unsigned kTextNoPrefix = 0x800;
inline constexpr unsigned kTextPathEllipsis = 0x4000;
inline constexpr unsigned kTextEndEllipsis = 0x8000;
inline constexpr unsigned kTextWordEllipsis = 0x40000;

// System metrics of the edges.
inline constexpr int kEdgeX = 2;
inline constexpr int kEdgeY = 2;
inline constexpr int kBorderX = 1;
inline constexpr int kBorderY = 1;

}  // namespace control_style
