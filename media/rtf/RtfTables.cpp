/*
 * Builds the font and colour tables entry by entry and looks entries up by index. Each reader
 * gathers the parts of one entry in its own fields; End writes them to the shared DocumentTables
 * and clears the fields for the next. A font entry must be opened with Begin, while the colour
 * reader takes parts at any time. A lookup for an index without an entry gives a fallback.
 */
#include "media/rtf/RtfTables.h"

#include "media/rtf/RtfCodePages.h"

#include <algorithm>

namespace rtf {

int DocumentTables::CodePageOfFont(int index) const {
    const auto font = fonts.find(index);
    if (font != fonts.end() && font->second.codePage != 0) return font->second.codePage;
    return codePage;
}

QString DocumentTables::FontName(int index) const {
    const auto font = fonts.find(index);
    return font != fonts.end() ? font->second.name : QString();
}

QColor DocumentTables::ColorAt(int index) const {
    if (index < 0 || std::size_t(index) >= colors.size()) return QColor();
    return colors[std::size_t(index)];
}

void FontTableReader::Begin(int index) {
    // Stores an entry that was still open, so a missing ";" does not lose it. Reset then also
    // clears a hint set while no entry was active.
    End();
    Reset();
    active_ = true;
    index_ = index;
}

void FontTableReader::SetCharset(int charset) {
    if (active_) charset_ = charset;
}

void FontTableReader::SetCodePage(int codePage) {
    if (active_) codePage_ = codePage;
}

void FontTableReader::AddByte(char byte) {
    if (active_) bytes_.append(byte);
}

void FontTableReader::AddChar(char16_t c) {
    if (!active_) return;
    // Waiting bytes go in first to keep the name in order. They are held until now because a
    // multi-byte character may arrive over several AddByte calls.
    DecodeBytes();
    text_.append(QChar(c));
}

void FontTableReader::End() {
    if (!active_) return;
    DecodeBytes();
    FontEntry entry;
    entry.name = text_.trimmed();
    entry.codePage = codePage_ > 0 ? codePage_ : charset_ >= 0 ? CodePageForFontCharset(charset_) : 0;
    entry.hint = hint_;
    // A later entry with the same index replaces the earlier one.
    tables_.fonts[index_] = entry;
    Reset();
}

int FontTableReader::DefinitionCodePage() const {
    if (codePage_ > 0) return codePage_;
    const int fromCharset = charset_ >= 0 ? CodePageForFontCharset(charset_) : 0;
    return fromCharset != 0 ? fromCharset : tables_.codePage;
}

void FontTableReader::DecodeBytes() {
    if (bytes_.isEmpty()) return;
    text_.append(DecodeCodePage(bytes_, DefinitionCodePage()));
    bytes_.clear();
}

void FontTableReader::Reset() {
    active_ = false;
    index_ = 0;
    charset_ = -1;
    codePage_ = 0;
    hint_ = QFont::AnyStyle;
    bytes_.clear();
    text_.clear();
}

void ColorTableReader::Reset() {
    red_ = green_ = blue_ = 0;
    any_ = false;
}

void ColorTableReader::SetRed(int value) {
    red_ = std::clamp(value, 0, 255);
    any_ = true;
}

void ColorTableReader::SetGreen(int value) {
    green_ = std::clamp(value, 0, 255);
    any_ = true;
}

void ColorTableReader::SetBlue(int value) {
    blue_ = std::clamp(value, 0, 255);
    any_ = true;
}

void ColorTableReader::End() {
    // An entry's position is its index, so a bare ";" must add a colour too: ";\red255;" gives 0
    // the default and 1 red.
    tables_.colors.push_back(any_ ? QColor(red_, green_, blue_) : QColor());
    Reset();
}

}  // namespace rtf
