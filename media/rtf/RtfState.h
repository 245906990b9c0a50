#pragma once
// What an RTF group carries: where its text goes, and the character and paragraph formatting in
// force. Each group starts as a copy of the one around it and ends with it.

#include <vector>

namespace rtf {

// RTF's own default size, in half-points (12 pt).
inline constexpr int DefaultFontSize = 24;
// Twips per pixel at the 96 dpi that document units are laid out in.
inline constexpr double TwipsPerPixel = 15.0;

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

// The groups open at the moment, the innermost last.
using GroupStack = std::vector<GroupState>;

}  // namespace rtf
