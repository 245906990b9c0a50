#pragma once
// The control words the reader acts on, and every destination it knows to skip.

#include <string_view>

namespace rtf {

enum class Word {
    Unknown,
    // destinations
    FontTable,
    ColorTable,
    Picture,
    Upr,
    Ud,
    ShpPict,
    SkippedDestination,
    // document
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    // font table
    Font,
    FontCharset,
    CodePage,
    FontRoman,
    FontSwiss,
    FontModern,
    FontScript,
    FontDecor,
    FontTech,
    FontNil,
    // colour table
    Red,
    Green,
    Blue,
    // Unicode
    U,
    Uc,
    Bin,
    // characters
    Plain,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    FontSize,
    Foreground,
    Background,
    Hidden,
    Super,
    Sub,
    NoSuperSub,
    Caps,
    SmallCaps,
    // paragraphs
    Pard,
    AlignLeft,
    AlignRight,
    AlignCenter,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
    // content
    Par,
    Line,
    Tab,
    Cell,
    Row,
    EmDash,
    EnDash,
    EmSpace,
    EnSpace,
    QmSpace,
    Bullet,
    LQuote,
    RQuote,
    LDblQuote,
    RDblQuote,
    Zwj,
    Zwnj,
    LtrMark,
    RtlMark,
    // pictures
    PngBlip,
    JpegBlip,
    OtherPicture,
    PicWidthGoal,
    PicHeightGoal,
    PicScaleX,
    PicScaleY,
};

// The word a control word's name stands for; Unknown for any other (a name longer than any
// control word arrives empty).
Word LookUpWord(std::string_view name);

}  // namespace rtf
