#pragma once
// The destinations that define what the text refers to: the font table (names, code pages, style
// hints) and the colour table, with the document's own code page.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>

#include <map>
#include <vector>

namespace rtf {

struct FontEntry {
    QString name;
    int codePage = 0;  // 0: the document's code page
    QFont::StyleHint hint = QFont::AnyStyle;
};

struct DocumentTables {
    int codePage = 1252;  // \ansi, \mac, \pc, \pca or \ansicpgN
    std::map<int, FontEntry> fonts;
    std::vector<QColor> colors;

    // The code page of text in the font: its own, else the document's.
    int CodePageOfFont(int index) const;
    // Empty for a font the table does not define.
    QString FontName(int index) const;
    // Invalid (the default colour) outside the table and for an entry without a colour.
    QColor ColorAt(int index) const;
};

// Reads the entries of \fonttbl into the tables. An entry's name may arrive in pieces of bytes and
// \u characters; the bytes decode in the entry's own code page.
class FontTableReader {
public:
    explicit FontTableReader(DocumentTables& tables) : tables_(tables) {}

    // \fN inside the table: the entry before ends.
    void Begin(int index);
    bool Active() const { return active_; }
    void SetCharset(int charset);
    void SetCodePage(int codePage);
    void SetHint(QFont::StyleHint hint) { hint_ = hint; }
    void AddByte(char byte);
    void AddChar(char16_t c);
    // ";" or the end of the entry's group: the entry goes into the table.
    void End();

private:
    int DefinitionCodePage() const;
    void DecodeBytes();
    void Reset();

    DocumentTables& tables_;
    bool active_ = false;
    int index_ = 0;
    int charset_ = -1;
    int codePage_ = 0;
    QFont::StyleHint hint_ = QFont::AnyStyle;
    QByteArray bytes_;
    QString text_;
};

// Reads the entries of \colortbl into the tables: \redN\greenN\blueN;, or a bare ";" for the default.
class ColorTableReader {
public:
    explicit ColorTableReader(DocumentTables& tables) : tables_(tables) {}

    void Reset();
    void SetRed(int value);
    void SetGreen(int value);
    void SetBlue(int value);
    void End();

private:
    DocumentTables& tables_;
    int red_ = 0;
    int green_ = 0;
    int blue_ = 0;
    bool any_ = false;
};

}  // namespace rtf
