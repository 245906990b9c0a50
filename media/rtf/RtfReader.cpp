#include "media/rtf/RtfReader.h"

#include "media/rtf/LayoutLimits.h"
#include "media/rtf/ReaderLimits.h"
#include "media/rtf/RtfCodePages.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QStringView>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// No RTF control word is longer than this; a longer run of letters is read and ignored.
constexpr qsizetype MaxWordLength = 32;
// RTF's own default size, in half-points (12 pt).
constexpr int DefaultFontSize = 24;
// Sizes and indents beyond these are damage, not layout: they would only make the view unusable.
constexpr int MaxFontSize = 3276;      // half-points: 1638 pt
constexpr int MaxTwips = 31680;        // 22 inches
constexpr double MaxImageSide = 8192;  // pixels
// Twips per pixel at the 96 dpi that document units are laid out in.
constexpr double TwipsPerPixel = 15.0;
// A run of one format is written to the document once it holds this many characters, so that one
// long run never sits whole in the reader beside the document.
constexpr qsizetype RunChunk = 64 * 1024;
// The pixels of all pictures of a document together, 16 MiB at four bytes each, and the fewest a
// picture is decoded with before the document is taken as full.
constexpr qint64 MaxPicturePixels = qint64(4) << 20;
constexpr qint64 MinPicturePixels = 64 * 64;

enum class Destination {
    Text,  // the document's text
    Skip,  // a destination whose content is not shown
    FontTable,
    ColorTable,
    Picture,
    AnsiAlternative,  // the 8-bit half of \upr, whose Unicode half (\ud) is read instead
};

struct CharProps {
    int font = 0;
    int size = DefaultFontSize;  // half-points
    int foreground = -1;         // colour-table index; outside the table: the default colour
    int background = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    int verticalAlign = 0;  // 0 baseline, 1 superscript, 2 subscript
    int caps = 0;           // 0 as written, 1 all capitals, 2 small capitals

    bool operator==(const CharProps&) const = default;
};

struct ParaProps {
    int alignment = 0;   // 0 left, 1 right, 2 centred, 3 justified
    int leftIndent = 0;  // twips, as all of these
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
};

struct GroupState {
    Destination destination = Destination::Text;
    Destination outerDestination = Destination::Text;  // where \ud returns to inside \upr
    CharProps chars;
    ParaProps para;
    int unicodeSkip = 1;  // \ucN: fallback characters after each \uN
};

struct FontEntry {
    QString name;
    int codePage = 0;  // 0: the document's code page
    QFont::StyleHint hint = QFont::AnyStyle;
};

// A font table entry while it is being read: its name may arrive in pieces of bytes and \u characters.
struct FontDefinition {
    bool active = false;
    int index = 0;
    int charset = -1;
    int codePage = 0;
    QFont::StyleHint hint = QFont::AnyStyle;
    QByteArray bytes;
    QString text;
};

struct ColorDefinition {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool any = false;
};

struct PictureData {
    enum Kind { Unknown, Png, Jpeg, Other };
    Kind kind = Unknown;
    QByteArray data;
    int pendingNibble = -1;
    int goalWidth = 0;  // twips
    int goalHeight = 0;
    int scaleX = 100;  // percent
    int scaleY = 100;
};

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

Word LookUpWord(std::string_view word) {
    static const std::unordered_map<std::string_view, Word> table = [] {
        std::unordered_map<std::string_view, Word> words = {
            {"fonttbl", Word::FontTable},
            {"colortbl", Word::ColorTable},
            {"pict", Word::Picture},
            {"upr", Word::Upr},
            {"ud", Word::Ud},
            {"shppict", Word::ShpPict},
            {"ansi", Word::Ansi},
            {"mac", Word::Mac},
            {"pc", Word::Pc},
            {"pca", Word::Pca},
            {"ansicpg", Word::AnsiCodePage},
            {"deff", Word::DefaultFont},
            {"f", Word::Font},
            {"fcharset", Word::FontCharset},
            {"cpg", Word::CodePage},
            {"froman", Word::FontRoman},
            {"fswiss", Word::FontSwiss},
            {"fmodern", Word::FontModern},
            {"fscript", Word::FontScript},
            {"fdecor", Word::FontDecor},
            {"ftech", Word::FontTech},
            {"fbidi", Word::FontNil},
            {"fnil", Word::FontNil},
            {"red", Word::Red},
            {"green", Word::Green},
            {"blue", Word::Blue},
            {"u", Word::U},
            {"uc", Word::Uc},
            {"bin", Word::Bin},
            {"plain", Word::Plain},
            {"b", Word::Bold},
            {"i", Word::Italic},
            {"ul", Word::Underline},
            {"uld", Word::Underline},
            {"uldash", Word::Underline},
            {"uldashd", Word::Underline},
            {"uldashdd", Word::Underline},
            {"uldb", Word::Underline},
            {"ulhwave", Word::Underline},
            {"ulldash", Word::Underline},
            {"ulth", Word::Underline},
            {"ulthd", Word::Underline},
            {"ulthdash", Word::Underline},
            {"ulthdashd", Word::Underline},
            {"ulthdashdd", Word::Underline},
            {"ulthldash", Word::Underline},
            {"ululdbwave", Word::Underline},
            {"ulw", Word::Underline},
            {"ulwave", Word::Underline},
            {"ulnone", Word::UnderlineNone},
            {"strike", Word::Strike},
            {"striked", Word::Strike},
            {"fs", Word::FontSize},
            {"cf", Word::Foreground},
            {"cb", Word::Background},
            {"highlight", Word::Background},
            {"chcbpat", Word::Background},
            {"v", Word::Hidden},
            {"super", Word::Super},
            {"sub", Word::Sub},
            {"nosupersub", Word::NoSuperSub},
            {"caps", Word::Caps},
            {"scaps", Word::SmallCaps},
            {"pard", Word::Pard},
            {"ql", Word::AlignLeft},
            {"qr", Word::AlignRight},
            {"qc", Word::AlignCenter},
            {"qj", Word::AlignJustify},
            {"qd", Word::AlignJustify},
            {"li", Word::LeftIndent},
            {"lin", Word::LeftIndent},
            {"ri", Word::RightIndent},
            {"rin", Word::RightIndent},
            {"fi", Word::FirstIndent},
            {"sb", Word::SpaceBefore},
            {"sa", Word::SpaceAfter},
            {"par", Word::Par},
            {"sect", Word::Par},
            {"page", Word::Par},
            {"line", Word::Line},
            {"column", Word::Line},
            {"tab", Word::Tab},
            {"cell", Word::Cell},
            {"nestcell", Word::Cell},
            {"row", Word::Row},
            {"nestrow", Word::Row},
            {"emdash", Word::EmDash},
            {"endash", Word::EnDash},
            {"emspace", Word::EmSpace},
            {"enspace", Word::EnSpace},
            {"qmspace", Word::QmSpace},
            {"bullet", Word::Bullet},
            {"lquote", Word::LQuote},
            {"rquote", Word::RQuote},
            {"ldblquote", Word::LDblQuote},
            {"rdblquote", Word::RDblQuote},
            {"zwj", Word::Zwj},
            {"zwnj", Word::Zwnj},
            {"ltrmark", Word::LtrMark},
            {"rtlmark", Word::RtlMark},
            {"pngblip", Word::PngBlip},
            {"jpegblip", Word::JpegBlip},
            {"wmetafile", Word::OtherPicture},
            {"emfblip", Word::OtherPicture},
            {"macpict", Word::OtherPicture},
            {"pmmetafile", Word::OtherPicture},
            {"dibitmap", Word::OtherPicture},
            {"wbitmap", Word::OtherPicture},
            {"picwgoal", Word::PicWidthGoal},
            {"pichgoal", Word::PicHeightGoal},
            {"picscalex", Word::PicScaleX},
            {"picscaley", Word::PicScaleY},
        };
        // Destinations whose content is not part of the shown text: tables of styles, lists and
        // revisions, document properties, headers and footers, footnotes and comments, field codes,
        // the fall-backs of content that is shown in another form, embedded object data.
        static constexpr std::string_view skipped[] = {
            "aftncn",
            "aftnsep",
            "aftnsepc",
            "annotation",
            "atnauthor",
            "atndate",
            "atnicn",
            "atnid",
            "atnparent",
            "atnref",
            "atntime",
            "atrfend",
            "atrfstart",
            "author",
            "background",
            "bkmkend",
            "bkmkstart",
            "blipuid",
            "buptim",
            "category",
            "colorschememapping",
            "comment",
            "company",
            "creatim",
            "datafield",
            "datastore",
            "defchp",
            "defpap",
            "doccomm",
            "docvar",
            "falt",
            "fchars",
            "ffdeftext",
            "ffentrymcr",
            "ffexitmcr",
            "ffformat",
            "ffhelptext",
            "ffl",
            "ffname",
            "ffstattext",
            "filetbl",
            "fldinst",
            "fname",
            "fontemb",
            "fontfile",
            "footer",
            "footerf",
            "footerl",
            "footerr",
            "footnote",
            "formfield",
            "ftncn",
            "ftnsep",
            "ftnsepc",
            "generator",
            "header",
            "headerf",
            "headerl",
            "headerr",
            "hlinkbase",
            "info",
            "keywords",
            "latentstyles",
            "lchars",
            "listoverridetable",
            "listpicture",
            "listtable",
            "manager",
            "mmathPr",
            "nesttableprops",
            "nonesttables",
            "nonshppict",
            "objalias",
            "objclass",
            "objdata",
            "objname",
            "objsect",
            "objtime",
            "operator",
            "panose",
            "passwordhash",
            "pgdsctbl",
            "pgptbl",
            "picprop",
            "pn",
            "pnseclvl",
            "pntxta",
            "pntxtb",
            "printim",
            "private",
            "protusertbl",
            "revtbl",
            "revtim",
            "rsidtbl",
            "rxe",
            "shpinst",
            "stylesheet",
            "subject",
            "tc",
            "template",
            "themedata",
            "title",
            "txe",
            "userprops",
            "wgrffmtfilter",
            "xe",
            "xmlnstbl",
        };
        for (std::string_view name : skipped) words.emplace(name, Word::SkippedDestination);
        return words;
    }();
    const auto found = table.find(word);
    return found == table.end() ? Word::Unknown : found->second;
}

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }

qsizetype RtfStartOf(QStringView text) {
    qsizetype at = 0;
    while (at < text.size() && IsBlank(text[at].unicode())) ++at;
    return at;
}

bool StartsRtf(QStringView text) { return text.mid(RtfStartOf(text)).startsWith(QLatin1String("{\\rtf")); }

std::atomic<quint64> imageSerial{0};

class RtfParser {
public:
    // eightBit: every character of the input stands for one byte (0..255) of 8-bit RTF, so characters
    // above 127 are bytes of the current code page; otherwise they are text as they stand.
    RtfParser(QStringView input, bool eightBit, QTextDocument& document)
        : input_(input),
          eightBit_(eightBit),
          document_(document),
          cursor_(&document),
          linePixelsPerPoint_(EstimatedLinePixelsPerPoint()) {
        stack_.emplace_back();
        stack_.back().chars.font = defaultFont_;
        runProps_ = stack_.back().chars;
    }

    void Run() {
        pos_ = RtfStartOf(input_);
        const qsizetype end = input_.size();
        while (pos_ < end && !finished_) {
            const char16_t c = input_[pos_].unicode();
            ++pos_;
            switch (c) {
            case u'{': OpenGroup(); break;
            case u'}': CloseGroup(); break;
            case u'\\': ReadControl(); break;
            case u'\r':
            case u'\n': break;
            default: Literal(c); break;
            }
        }
        if (!finished_) Finish();  // unbalanced braces: keep what was read
    }

    bool LeftOut() const { return leftOut_; }
    bool TooDeep() const { return tooDeep_; }

private:
    GroupState& Top() { return stack_.back(); }

    // ---- tokens -------------------------------------------------------------------------------

    void ReadControl() {
        const qsizetype end = input_.size();
        if (pos_ >= end) return;
        const char16_t c = input_[pos_].unicode();
        if (IsLetter(c)) {
            const qsizetype start = pos_;
            while (pos_ < end && IsLetter(input_[pos_].unicode())) ++pos_;
            char word[MaxWordLength + 1] = {};
            const qsizetype length = pos_ - start;
            if (length <= MaxWordLength) {
                for (qsizetype k = 0; k < length; ++k) word[k] = char(input_[start + k].unicode());
            }
            bool hasParam = false;
            qint64 value = 0;
            bool negative = false;
            if (pos_ + 1 < end && input_[pos_] == u'-' && IsDigit(input_[pos_ + 1].unicode())) {
                negative = true;
                ++pos_;
            }
            while (pos_ < end && IsDigit(input_[pos_].unicode())) {
                hasParam = true;
                if (value < (qint64(1) << 40)) value = value * 10 + (input_[pos_].unicode() - u'0');
                ++pos_;
            }
            if (negative) value = -value;
            value = std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            if (pos_ < end && input_[pos_] == u' ') ++pos_;
            ControlWord(length <= MaxWordLength ? std::string_view(word, std::size_t(length)) : std::string_view(), hasParam,
                        int(value));
        } else if (c == u'\'') {
            ++pos_;
            const int high = pos_ < end ? HexValue(input_[pos_].unicode()) : -1;
            if (high < 0) return;
            ++pos_;
            const int low = pos_ < end ? HexValue(input_[pos_].unicode()) : -1;
            if (low < 0) return;  // a truncated escape stands for nothing
            ++pos_;
            HexByte(char(high * 16 + low));
        } else {
            ++pos_;
            ControlSymbol(c);
        }
    }

    void OpenGroup() {
        skipChars_ = 0;
        ignorable_ = false;
        if (overflow_ > 0 || stack_.size() > MaxGroupDepth) {
            ++overflow_;
            tooDeep_ = true;
            return;
        }
        GroupState inner = stack_.back();
        stack_.push_back(inner);
    }

    void CloseGroup() {
        skipChars_ = 0;
        ignorable_ = false;
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        if (stack_.size() <= 2) {
            // The document's own group ends here; whatever follows it is not part of the document.
            Finish();
            return;
        }
        const Destination closing = Top().destination;
        stack_.pop_back();
        const Destination outer = Top().destination;
        if (closing == Destination::FontTable) EndFontDefinition();
        if (closing == Destination::ColorTable && outer != Destination::ColorTable) color_ = ColorDefinition();
        if (closing == Destination::Picture && outer != Destination::Picture) EndPicture();
    }

    void Literal(char16_t c) {
        if (overflow_ > 0) return;
        if (c < 0x20 && c != u'\t') return;
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        if (c == u'\t')
            TextChar(u'\t');  // writers that emit a bare tab mean one
        else
            LiteralText(c);
    }

    void LiteralText(char16_t c) {
        switch (Top().destination) {
        case Destination::Text:
            if (eightBit_ || c < 0x80)
                AddByte(char(c));
            else
                AddChar(c);
            break;
        case Destination::FontTable:
            if (c == u';')
                EndFontDefinition();
            else if (eightBit_ || c < 0x80)
                AddFontByte(char(c));
            else
                AddFontChar(c);
            break;
        case Destination::ColorTable:
            if (c == u';') EndColor();
            break;
        case Destination::Picture: AddHexDigit(c); break;
        case Destination::Skip:
        case Destination::AnsiAlternative: break;
        }
    }

    void HexByte(char byte) {
        if (overflow_ > 0) return;
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        switch (Top().destination) {
        case Destination::Text: AddByte(byte); break;
        case Destination::FontTable: AddFontByte(byte); break;
        default: break;
        }
    }

    // A character that a control word or \uN stands for.
    void TextChar(char16_t c) {
        switch (Top().destination) {
        case Destination::Text: AddChar(c); break;
        case Destination::FontTable: AddFontChar(c); break;
        default: break;
        }
    }

    void ControlSymbol(char16_t c) {
        if (overflow_ > 0) return;
        if (c == u'*') {
            ignorable_ = true;
            return;
        }
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        switch (c) {
        case u'\\':
        case u'{':
        case u'}': LiteralText(c); break;
        case u'~': TextChar(u'\u00A0'); break;
        case u'-': TextChar(u'\u00AD'); break;
        case u'_': TextChar(u'\u2011'); break;
        case u'\r':
        case u'\n': EndParagraph(); break;
        case u'\t': TextChar(u'\t'); break;
        default: break;  // \: (index subentry), \| (formula) and the unknown ones
        }
    }

    void Binary(int count) {
        const qsizetype length = std::clamp<qsizetype>(count, 0, input_.size() - pos_);
        if (overflow_ == 0 && skipChars_ > 0) {
            --skipChars_;
        } else if (overflow_ == 0 && Top().destination == Destination::Picture) {
            picture_.data.reserve(picture_.data.size() + length);
            for (qsizetype k = 0; k < length; ++k) picture_.data.append(char(input_[pos_ + k].unicode() & 0xFF));
        }
        pos_ += length;
    }

    void ControlWord(std::string_view name, bool hasParam, int param) {
        const Word word = LookUpWord(name);
        if (word == Word::Bin) {
            Binary(hasParam ? param : 0);
            return;
        }
        if (overflow_ > 0) return;
        if (ignorable_) {
            ignorable_ = false;
            // \* marks a destination that readers which do not know it must skip; of those we know,
            // only these carry content that is shown.
            if (word != Word::ShpPict && word != Word::Ud) {
                EnterDestination(Destination::Skip);
                return;
            }
        }
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        const bool on = !hasParam || param != 0;
        GroupState& top = Top();
        CharProps& chars = top.chars;
        ParaProps& para = top.para;
        switch (word) {
        case Word::Unknown: break;
        case Word::FontTable: EnterDestination(Destination::FontTable); break;
        case Word::ColorTable:
            EnterDestination(Destination::ColorTable);
            color_ = ColorDefinition();
            break;
        case Word::Picture:
            if (top.destination == Destination::Text) {
                top.destination = Destination::Picture;
                picture_ = PictureData();
            } else {
                EnterDestination(Destination::Skip);
            }
            break;
        case Word::Upr:
            if (top.destination != Destination::Skip && top.destination != Destination::AnsiAlternative) {
                top.outerDestination = top.destination;
                top.destination = Destination::AnsiAlternative;
            }
            break;
        case Word::Ud:
            if (top.destination == Destination::AnsiAlternative) top.destination = top.outerDestination;
            break;
        case Word::ShpPict: break;
        case Word::SkippedDestination: EnterDestination(Destination::Skip); break;

        case Word::Ansi:
            if (InDocument()) documentCodePage_ = 1252;
            break;
        case Word::Mac:
            if (InDocument()) documentCodePage_ = 10000;
            break;
        case Word::Pc:
            if (InDocument()) documentCodePage_ = 437;
            break;
        case Word::Pca:
            if (InDocument()) documentCodePage_ = 850;
            break;
        case Word::AnsiCodePage:
            if (InDocument() && hasParam && param > 0) documentCodePage_ = param;
            break;
        case Word::DefaultFont:
            if (InDocument() && hasParam) {
                defaultFont_ = param;
                chars.font = param;
            }
            break;

        case Word::Font:
            if (top.destination == Destination::FontTable)
                BeginFontDefinition(hasParam ? param : 0);
            else
                chars.font = hasParam ? param : 0;
            break;
        case Word::FontCharset:
            if (font_.active && hasParam) font_.charset = param;
            break;
        case Word::CodePage:
            if (font_.active && hasParam && param > 0) font_.codePage = param;
            break;
        case Word::FontRoman: font_.hint = QFont::Serif; break;
        case Word::FontSwiss: font_.hint = QFont::SansSerif; break;
        case Word::FontModern: font_.hint = QFont::TypeWriter; break;
        case Word::FontScript: font_.hint = QFont::Cursive; break;
        case Word::FontDecor: font_.hint = QFont::Decorative; break;
        case Word::FontTech:
        case Word::FontNil: font_.hint = QFont::AnyStyle; break;

        case Word::Red:
            color_.red = std::clamp(param, 0, 255);
            color_.any = true;
            break;
        case Word::Green:
            color_.green = std::clamp(param, 0, 255);
            color_.any = true;
            break;
        case Word::Blue:
            color_.blue = std::clamp(param, 0, 255);
            color_.any = true;
            break;

        case Word::U:
            if (hasParam) {
                const int code = param < 0 ? param + 65536 : param;
                TextChar(code >= 0 && code <= 0xFFFF ? char16_t(code) : u'\uFFFD');
                skipChars_ = top.unicodeSkip;
            }
            break;
        case Word::Uc:
            if (hasParam && param >= 0) top.unicodeSkip = std::min(param, 255);
            break;
        case Word::Bin: break;

        case Word::Plain:
            chars = CharProps();
            chars.font = defaultFont_;
            break;
        case Word::Bold: chars.bold = on; break;
        case Word::Italic: chars.italic = on; break;
        case Word::Underline: chars.underline = on; break;
        case Word::UnderlineNone: chars.underline = false; break;
        case Word::Strike: chars.strike = on; break;
        case Word::Hidden: chars.hidden = on; break;
        case Word::FontSize:
            chars.size = hasParam && param > 0 ? std::min(std::max(param, 2), MaxFontSize) : DefaultFontSize;
            break;
        case Word::Foreground: chars.foreground = hasParam ? param : 0; break;
        case Word::Background: chars.background = hasParam ? param : 0; break;
        case Word::Super: chars.verticalAlign = 1; break;
        case Word::Sub: chars.verticalAlign = 2; break;
        case Word::NoSuperSub: chars.verticalAlign = 0; break;
        case Word::Caps: chars.caps = on ? 1 : 0; break;
        case Word::SmallCaps: chars.caps = on ? 2 : 0; break;

        case Word::Pard: para = ParaProps(); break;
        case Word::AlignLeft: para.alignment = 0; break;
        case Word::AlignRight: para.alignment = 1; break;
        case Word::AlignCenter: para.alignment = 2; break;
        case Word::AlignJustify: para.alignment = 3; break;
        case Word::LeftIndent: para.leftIndent = std::clamp(param, -MaxTwips, MaxTwips); break;
        case Word::RightIndent: para.rightIndent = std::clamp(param, -MaxTwips, MaxTwips); break;
        case Word::FirstIndent: para.firstIndent = std::clamp(param, -MaxTwips, MaxTwips); break;
        case Word::SpaceBefore: para.spaceBefore = std::clamp(param, 0, MaxTwips); break;
        case Word::SpaceAfter: para.spaceAfter = std::clamp(param, 0, MaxTwips); break;

        case Word::Par: EndParagraph(); break;
        case Word::Line: TextChar(u'\u2028'); break;
        case Word::Tab: TextChar(u'\t'); break;
        case Word::Cell: EndCell(); break;
        case Word::Row: EndRow(); break;
        case Word::EmDash: TextChar(u'\u2014'); break;
        case Word::EnDash: TextChar(u'\u2013'); break;
        case Word::EmSpace: TextChar(u'\u2003'); break;
        case Word::EnSpace: TextChar(u'\u2002'); break;
        case Word::QmSpace: TextChar(u'\u2005'); break;
        case Word::Bullet: TextChar(u'\u2022'); break;
        case Word::LQuote: TextChar(u'\u2018'); break;
        case Word::RQuote: TextChar(u'\u2019'); break;
        case Word::LDblQuote: TextChar(u'\u201C'); break;
        case Word::RDblQuote: TextChar(u'\u201D'); break;
        case Word::Zwj: TextChar(u'\u200D'); break;
        case Word::Zwnj: TextChar(u'\u200C'); break;
        case Word::LtrMark: TextChar(u'\u200E'); break;
        case Word::RtlMark: TextChar(u'\u200F'); break;

        case Word::PngBlip:
            if (InPicture()) picture_.kind = PictureData::Png;
            break;
        case Word::JpegBlip:
            if (InPicture()) picture_.kind = PictureData::Jpeg;
            break;
        case Word::OtherPicture:
            if (InPicture()) picture_.kind = PictureData::Other;
            break;
        case Word::PicWidthGoal:
            if (InPicture()) picture_.goalWidth = std::max(param, 0);
            break;
        case Word::PicHeightGoal:
            if (InPicture()) picture_.goalHeight = std::max(param, 0);
            break;
        case Word::PicScaleX:
            if (InPicture()) picture_.scaleX = param > 0 ? std::min(param, 10000) : 100;
            break;
        case Word::PicScaleY:
            if (InPicture()) picture_.scaleY = param > 0 ? std::min(param, 10000) : 100;
            break;
        }
    }

    bool InDocument() { return Top().destination == Destination::Text; }
    bool InPicture() { return Top().destination == Destination::Picture; }

    // Destinations nest inside shown text only: inside a skipped one everything stays skipped.
    void EnterDestination(Destination destination) {
        GroupState& top = Top();
        if (top.destination == Destination::Skip || top.destination == Destination::AnsiAlternative) return;
        top.destination = destination;
    }

    // ---- text runs ------------------------------------------------------------------------------

    // Text collects in a run of one character format; bytes wait undecoded until the run ends or a
    // decoded character follows, so the two bytes of a double-byte character meet even when they
    // arrive as two \'hh escapes.
    void BeginText() {
        if (pendingBreak_ || pendingCell_) ResolvePending();
        if (!(Top().chars == runProps_)) {
            CommitRun();
            runProps_ = Top().chars;
        }
    }

    void AddByte(char byte) {
        if (Top().chars.hidden) return;
        BeginText();
        runBytes_.append(byte);
        // An ASCII byte ends any double-byte character, so the bytes before it decode on their own.
        if (runBytes_.size() >= RunChunk && static_cast<unsigned char>(byte) < 0x80) CommitRun();
    }

    void AddChar(char16_t c) {
        if (Top().chars.hidden) return;
        BeginText();
        DecodeRunBytes();
        const auto font = fonts_.find(runProps_.font);
        if (font != fonts_.end() && font->second.codePage == SymbolCodePage) c = MapSymbolFontChar(c, font->second.name);
        runText_.append(QChar(c));
        if (runText_.size() >= RunChunk) CommitRun();
    }

    int CodePageOfFont(int index) const {
        const auto font = fonts_.find(index);
        if (font != fonts_.end() && font->second.codePage != 0) return font->second.codePage;
        return documentCodePage_;
    }

    void DecodeRunBytes() {
        if (runBytes_.isEmpty()) return;
        const int codePage = CodePageOfFont(runProps_.font);
        if (codePage == SymbolCodePage)
            runText_.append(DecodeSymbolFont(runBytes_, fonts_[runProps_.font].name));
        else
            runText_.append(DecodeCodePage(runBytes_, codePage));
        runBytes_.clear();
    }

    void CommitRun() {
        if (finished_) {
            runBytes_.clear();
            runText_.clear();
            return;
        }
        DecodeRunBytes();
        if (runText_.isEmpty()) return;
        KeepToText(runText_);
        const bool full = LimitRun(runText_);
        WriteRun(runText_);
        runText_.clear();
        if (full && !finished_) {
            // What was written stays, up to its last character: the rest is left out.
            if (!pendingBreak_ && EndParagraphHeight()) cursor_.setBlockFormat(BlockFormat(rowPara_.value_or(Top().para)));
            pendingBreak_ = false;
            pendingCell_ = false;
            leftOut_ = true;
            finished_ = true;
        }
    }

    // Qt keeps the shapes of every character it has laid out, so the document ends after
    // MaxDocumentCharacters (LayoutLimits.h). True when text ends here because the document is full.
    bool LimitRun(QString& text) {
        const qsizetype room = MaxDocumentCharacters - written_;
        if (text.size() < room) return false;
        text.truncate(std::max<qsizetype>(room, 0));
        if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
        return true;
    }

    // The document is full (MaxDocumentLines) after the paragraph written last: the rest is left out.
    bool RoomForParagraph() {
        if (++paragraphs_ < MaxDocumentLines) return true;
        pendingBreak_ = false;
        pendingCell_ = false;
        leftOut_ = true;
        finished_ = true;
        return false;
    }

    // Qt lays out a paragraph whole, so a line longer than MaxLineLength goes on in a paragraph of its
    // own, of the same format, as the text viewer cuts the long lines of plain text.
    void WriteRun(QStringView text) {
        const QTextCharFormat format = CharFormat(runProps_);
        const double height = LineHeight(runProps_.size);
        qsizetype from = 0;
        while (from < text.size() && !finished_) {
            qsizetype to = from;
            while (to < text.size() &&
                   (lineLength_ < MaxLineLength || text[to].isLowSurrogate() || text[to] == QChar::LineSeparator)) {
                lineLength_ = text[to] == QChar::LineSeparator ? 0 : lineLength_ + 1;
                ++to;
            }
            const int start = cursor_.position();
            cursor_.insertText(text.sliced(from, to - from).toString(), format);
            written_ += to - from;
            MeasureRun(start, text.sliced(from, to - from), height);
            from = to;
            if (from < text.size() && !finished_) {
                EndLine(cursor_.position(), height);
                if (finished_ || !RoomForParagraph()) break;
                const QTextBlockFormat paragraph = BlockFormat(rowPara_.value_or(Top().para));
                cursor_.setBlockFormat(paragraph);
                cursor_.insertBlock(paragraph, format);
                lineLength_ = 0;
                ++written_;
            }
        }
    }

    // The document model reads some characters as structure: line ends and the paragraph separator
    // would open paragraphs behind the reader's back, and two noncharacters mark frames. Text that
    // carries them (\'0d, \u8233) keeps its words and loses only those.
    static void KeepToText(QString& text) {
        qsizetype kept = 0;
        for (qsizetype k = 0; k < text.size(); ++k) {
            char16_t c = text[k].unicode();
            if ((c < 0x20 && c != u'\t') || c == 0xFDD0 || c == 0xFDD1) continue;
            if (c == 0x2029) c = u'\u2028';
            text[kept++] = QChar(c);
        }
        text.truncate(kept);
    }

    // Paragraph ends and cell ends are written only when something follows them: the last \par of a
    // document is the end of its text (the control has no empty paragraph after it), and the last
    // cell of a row needs no separator.
    void ResolvePending() {
        CommitRun();
        if (finished_) return;
        if (pendingBreak_) {
            pendingBreak_ = false;
            if (!RoomForParagraph()) return;
            cursor_.insertBlock(QTextBlockFormat(), CharFormat(Top().chars));
            lineLength_ = 0;
            ++written_;
        }
        if (pendingCell_) {
            pendingCell_ = false;
            cursor_.insertText(QStringLiteral("\t"), CharFormat(Top().chars));
            ++lineLength_;
            ++written_;
        }
    }

    void EndParagraph() {
        if (Top().destination != Destination::Text) return;
        pendingCell_ = false;
        if (pendingBreak_)
            ResolvePending();
        else
            CommitRun();
        if (finished_ || !EndParagraphHeight()) return;
        cursor_.setBlockFormat(BlockFormat(rowPara_.value_or(Top().para)));
        rowPara_.reset();
        pendingBreak_ = true;
    }

    // Tables are shown flat: the cells of a row separated by tabs, each row a paragraph.
    void EndCell() {
        if (Top().destination != Destination::Text) return;
        if (pendingCell_)
            ResolvePending();  // the cell before was empty: its separator still counts
        else
            CommitRun();
        // Writers reset the paragraph before \row (Word to the left, LibreOffice to the last cell's),
        // so the flattened row takes the alignment and indents of its first cell.
        if (!rowPara_) rowPara_ = Top().para;
        pendingCell_ = true;
    }

    void EndRow() {
        if (Top().destination != Destination::Text) return;
        pendingCell_ = false;
        EndParagraph();
    }

    void Finish() {
        CommitRun();
        if (finished_) return;  // cut short, already closed
        if (!pendingBreak_ && EndParagraphHeight()) cursor_.setBlockFormat(BlockFormat(rowPara_.value_or(Top().para)));
        finished_ = true;
    }

    // ---- the document's height ------------------------------------------------------------------
    // The text layout cannot take documents of any height (LayoutLimits.h), so the reader estimates
    // the height of what it writes and stops after the last whole line that fits.

    double LineHeight(int sizeHalfPoints) const { return sizeHalfPoints / 2.0 * linePixelsPerPoint_; }

    static double Spacing(const ParaProps& para) { return (para.spaceBefore + para.spaceAfter) / TwipsPerPixel; }

    // Text just written from start on: its line breaks end lines, its characters make the current
    // line at least as tall as their font.
    void MeasureRun(int start, QStringView text, double height) {
        for (qsizetype k = 0; k < text.size() && !finished_; ++k) {
            if (text[k] == QChar::LineSeparator)
                EndLine(start + int(k), height);
            else
                lineHeight_ = std::max(lineHeight_, height);
        }
    }

    bool Fits(double paragraphHeight) { return documentHeight_ + paragraphHeight + Spacing(Top().para) <= MaxDocumentHeight; }

    // A line break at position: the line before it is whole.
    void EndLine(int position, double emptyHeight) {
        const double line = std::max(lineHeight_, emptyHeight);
        if (!Fits(paragraphLines_ + line)) {
            Cut();
            return;
        }
        paragraphLines_ += line;
        lineHeight_ = 0;
        fitEnd_ = position;
        fitInParagraph_ = true;
    }

    // The paragraph being written ends: false (and the document cut) when it does not fit.
    bool EndParagraphHeight() {
        const double paragraph = paragraphLines_ + std::max(lineHeight_, LineHeight(Top().chars.size));
        if (!Fits(paragraph)) {
            Cut();
            return false;
        }
        documentHeight_ += paragraph + Spacing(Top().para);
        paragraphLines_ = 0;
        lineHeight_ = 0;
        fitEnd_ = cursor_.position();
        fitInParagraph_ = false;
        return true;
    }

    // Drops everything after the last whole line that fit, and reads no further.
    void Cut() {
        runBytes_.clear();
        runText_.clear();
        cursor_.setPosition(fitEnd_);
        cursor_.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor_.removeSelectedText();
        if (fitInParagraph_)  // the kept part of a paragraph whose end was not reached
            cursor_.setBlockFormat(BlockFormat(rowPara_.value_or(Top().para)));
        pendingBreak_ = false;
        pendingCell_ = false;
        leftOut_ = true;
        finished_ = true;
    }

    QTextCharFormat CharFormat(const CharProps& props) const {
        QTextCharFormat format;
        const auto font = fonts_.find(props.font);
        if (font != fonts_.end() && !font->second.name.isEmpty()) {
            format.setFontFamilies(QStringList{font->second.name});
            if (font->second.hint != QFont::AnyStyle) format.setFontStyleHint(font->second.hint);
        }
        format.setFontPointSize(props.size / 2.0);
        format.setFontWeight(props.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(props.italic);
        format.setFontUnderline(props.underline);
        format.setFontStrikeOut(props.strike);
        const QColor foreground = ColorAt(props.foreground);
        if (foreground.isValid()) format.setForeground(foreground);
        const QColor background = ColorAt(props.background);
        if (background.isValid()) format.setBackground(background);
        if (props.verticalAlign == 1)
            format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        else if (props.verticalAlign == 2)
            format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        if (props.caps == 1)
            format.setFontCapitalization(QFont::AllUppercase);
        else if (props.caps == 2)
            format.setFontCapitalization(QFont::SmallCaps);
        return format;
    }

    static QTextBlockFormat BlockFormat(const ParaProps& para) {
        QTextBlockFormat format;
        switch (para.alignment) {
        case 1: format.setAlignment(Qt::AlignRight); break;
        case 2: format.setAlignment(Qt::AlignHCenter); break;
        case 3: format.setAlignment(Qt::AlignJustify); break;
        default: format.setAlignment(Qt::AlignLeft); break;
        }
        // Negative indents reach into the page margin, which a view does not have.
        const int left = std::max(para.leftIndent, 0);
        format.setLeftMargin(left / TwipsPerPixel);
        format.setRightMargin(std::max(para.rightIndent, 0) / TwipsPerPixel);
        format.setTextIndent(std::max(para.firstIndent, -left) / TwipsPerPixel);
        format.setTopMargin(para.spaceBefore / TwipsPerPixel);
        format.setBottomMargin(para.spaceAfter / TwipsPerPixel);
        return format;
    }

    QColor ColorAt(int index) const {
        if (index < 0 || std::size_t(index) >= colors_.size()) return QColor();
        return colors_[std::size_t(index)];
    }

    // ---- tables -------------------------------------------------------------------------------

    void BeginFontDefinition(int index) {
        EndFontDefinition();
        font_ = FontDefinition();
        font_.active = true;
        font_.index = index;
    }

    int DefinitionCodePage() const {
        if (font_.codePage > 0) return font_.codePage;
        const int fromCharset = font_.charset >= 0 ? CodePageForFontCharset(font_.charset) : 0;
        return fromCharset != 0 ? fromCharset : documentCodePage_;
    }

    void DecodeFontBytes() {
        if (font_.bytes.isEmpty()) return;
        font_.text.append(DecodeCodePage(font_.bytes, DefinitionCodePage()));
        font_.bytes.clear();
    }

    void AddFontByte(char byte) {
        if (font_.active) font_.bytes.append(byte);
    }

    void AddFontChar(char16_t c) {
        if (!font_.active) return;
        DecodeFontBytes();
        font_.text.append(QChar(c));
    }

    void EndFontDefinition() {
        if (!font_.active) return;
        DecodeFontBytes();
        FontEntry entry;
        entry.name = font_.text.trimmed();
        entry.codePage = font_.codePage > 0 ? font_.codePage : font_.charset >= 0 ? CodePageForFontCharset(font_.charset) : 0;
        entry.hint = font_.hint;
        fonts_[font_.index] = entry;
        font_ = FontDefinition();
    }

    void EndColor() {
        colors_.push_back(color_.any ? QColor(color_.red, color_.green, color_.blue) : QColor());
        color_ = ColorDefinition();
    }

    // ---- pictures -----------------------------------------------------------------------------

    void AddHexDigit(char16_t c) {
        const int value = HexValue(c);
        if (value < 0) return;
        if (picture_.pendingNibble < 0) {
            picture_.pendingNibble = value;
        } else {
            picture_.data.append(char(picture_.pendingNibble * 16 + value));
            picture_.pendingNibble = -1;
        }
    }

    void EndPicture() {
        PictureData picture = std::move(picture_);
        picture_ = PictureData();
        if (finished_) return;
        if (picture.kind != PictureData::Png && picture.kind != PictureData::Jpeg)
            return;  // metafiles and device-dependent bitmaps have no reader here
        if (Top().destination != Destination::Text || Top().chars.hidden) return;
        QBuffer buffer(&picture.data);
        auto reader = std::make_unique<QImageReader>(&buffer, picture.kind == PictureData::Png ? "PNG" : "JPEG");
        if (!reader->canRead()) {  // the writer may have named the wrong kind
            buffer.seek(0);
            reader = std::make_unique<QImageReader>(&buffer);
        }
        const QSize full = reader->size();
        if (!reader->canRead() || full.isEmpty()) return;

        double width = picture.goalWidth > 0 ? picture.goalWidth / TwipsPerPixel : full.width();
        double height = picture.goalHeight > 0 ? picture.goalHeight / TwipsPerPixel : full.height();
        width = std::clamp(width * picture.scaleX / 100.0, 1.0, MaxImageSide);
        height = std::clamp(height * picture.scaleY / 100.0, 1.0, MaxImageSide);

        const std::optional<QImage> decoded = DecodeWithinBudget(*reader, full, QSizeF(width, height));
        if (!decoded) {
            // The pictures shown so far left too little of the memory there is for pictures.
            CommitRun();
            if (finished_) return;
            fitEnd_ = cursor_.position();
            fitInParagraph_ = !pendingBreak_;
            Cut();
            return;
        }
        const QImage& image = *decoded;
        if (image.isNull()) return;

        const QUrl name(QStringLiteral("rtf-image:%1").arg(++imageSerial));
        document_.addResource(QTextDocument::ImageResource, name, image);
        CommitRun();
        if (finished_) return;
        if (pictures_ == MaxDocumentPictures) {
            // Pictures side by side add no height, yet each is painted: the count is bounded too.
            fitEnd_ = cursor_.position();
            fitInParagraph_ = !pendingBreak_;
            Cut();
            return;
        }
        ResolvePending();
        QTextImageFormat format;
        format.setName(name.toString());
        format.setWidth(width);
        format.setHeight(height);
        cursor_.insertImage(format);
        ++pictures_;
        lineHeight_ = std::max(lineHeight_, height);
    }

    // A picture is decoded at the size at which it is shown, never larger than it is, and all pictures
    // of a document together within MaxPicturePixels, the decoder's own buffer included: one that
    // would not fit is decoded smaller, and once even that is not possible (nullopt) the document
    // ends before it. JPEG decodes at its size halved up to three times (the smallest such size no
    // smaller than asked for) and is then scaled; other formats decode whole. A null image: the
    // picture could not be read.
    std::optional<QImage> DecodeWithinBudget(QImageReader& reader, QSize full, QSizeF shown) {
        const qint64 left = MaxPicturePixels - picturePixels_;
        if (left < MinPicturePixels) return std::nullopt;
        const bool halves = reader.format().toLower() == "jpeg";
        auto pixels = [](QSize size) { return qint64(size.width()) * size.height(); };
        // The size the decoder makes for a size asked for, and how often it halved the picture for it.
        auto decodedAt = [&](QSize size, int* halved = nullptr) {
            QSize decoded = full;
            int k = 0;
            for (; halves && k < 3 && decoded.width() / 2 >= size.width() && decoded.height() / 2 >= size.height(); ++k)
                decoded = QSize(decoded.width() / 2, decoded.height() / 2);
            if (halved != nullptr) *halved = k;
            return decoded;
        };
        QSize size(std::clamp(int(std::ceil(shown.width())), 1, full.width()),
                   std::clamp(int(std::ceil(shown.height())), 1, full.height()));
        // The decoded picture and the one scaled from it are held at once.
        while (pixels(decodedAt(size)) + pixels(size) > left) {
            int halved = 0;
            const QSize decoded = decodedAt(size, &halved);
            if (!halves || halved == 3 || decoded.width() < 2 || decoded.height() < 2) return std::nullopt;
            // The next smaller size the decoder makes itself.
            size = size.boundedTo(QSize(decoded.width() / 2, decoded.height() / 2));
            if (pixels(size) * 2 > left) {
                // Scaled after all: the budget left is smaller than the next size the decoder makes.
                const double scale = std::sqrt(double(left) / 2 / double(pixels(size)));
                size = QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
            }
        }
        if (size != full) reader.setScaledSize(size);
        QImage image = reader.read();
        if (image.isNull()) return QImage();
        if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picturePixels_ += pixels(image.size());
        return image;
    }

    QStringView input_;
    bool eightBit_;
    QTextDocument& document_;
    QTextCursor cursor_;
    qsizetype pos_ = 0;
    bool finished_ = false;

    std::vector<GroupState> stack_;
    std::size_t overflow_ = 0;  // groups opened beyond MaxGroupDepth, skipped
    bool ignorable_ = false;    // a \* waits for its control word
    int skipChars_ = 0;         // fallback characters of the last \uN still to drop

    int documentCodePage_ = 1252;
    int defaultFont_ = 0;
    std::map<int, FontEntry> fonts_;
    FontDefinition font_;
    std::vector<QColor> colors_;
    ColorDefinition color_;
    PictureData picture_;

    CharProps runProps_;
    QByteArray runBytes_;
    QString runText_;
    bool pendingBreak_ = false;
    bool pendingCell_ = false;
    std::optional<ParaProps> rowPara_;  // the paragraph of a table row's first cell

    double linePixelsPerPoint_;
    double documentHeight_ = 0;    // estimated, of the paragraphs written whole
    double paragraphLines_ = 0;    // of the whole lines of the paragraph being written
    double lineHeight_ = 0;        // of the tallest item of the line being written
    int fitEnd_ = 0;               // where the last whole line that fits ends
    bool fitInParagraph_ = false;  // ... inside the paragraph being written, not at its end
    int pictures_ = 0;
    qsizetype written_ = 0;     // characters written to the document
    qsizetype paragraphs_ = 1;  // in the document
    qint64 picturePixels_ = 0;  // decoded for the document's pictures
    qsizetype lineLength_ = 0;  // of the line being written
    bool leftOut_ = false;
    bool tooDeep_ = false;  // some group lay deeper than MaxGroupDepth
};

bool Parse(QStringView input, bool eightBit, QTextDocument& document, bool* tooDeep) {
    bool leftOut = false;
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.clear();
    {
        RtfParser parser(input, eightBit, document);
        QTextCursor batch(&document);
        batch.beginEditBlock();
        parser.Run();
        leftOut = parser.LeftOut();
        if (tooDeep != nullptr) *tooDeep = parser.TooDeep();
        batch.endEditBlock();
    }
    document.setUndoRedoEnabled(undo);
    return leftOut;
}

}  // namespace

bool LooksLikeRtf(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size() && IsBlank(char16_t(static_cast<unsigned char>(bytes[at])))) ++at;
    return QByteArrayView(bytes).sliced(at).startsWith("{\\rtf");
}

bool ReadRtf(const QByteArray& bytes, QTextDocument& document, bool* leftOut, bool* tooDeep) {
    if (!LooksLikeRtf(bytes)) return false;
    // Latin-1 maps every byte to the character of the same number, so the parser sees the bytes
    // unchanged and decodes them itself by the document's code pages.
    const QString wide = QString::fromLatin1(bytes);
    const bool cut = Parse(wide, true, document, tooDeep);
    if (leftOut != nullptr) *leftOut = cut;
    return true;
}

bool ReadRtf(const QString& text, QTextDocument& document, bool* leftOut, bool* tooDeep) {
    if (!StartsRtf(text)) return false;
    const bool cut = Parse(text, false, document, tooDeep);
    if (leftOut != nullptr) *leftOut = cut;
    return true;
}
