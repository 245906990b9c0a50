#pragma once

#include <QByteArray>
#include <QString>

// The 8-bit code pages of RTF text: what a font's \fcharset means, and decoding bytes in a code page.

// Pseudo code page of the symbol-charset fonts (Symbol, Wingdings): their bytes are glyph numbers,
// not characters of any code page.
inline constexpr int SymbolCodePage = 42;

// The Windows code page of a font charset (\fcharsetN): 1252 for ANSI (0), 1251 for Russian (204) and
// so on; SymbolCodePage for the symbol charset (2); 0 when the charset names no code page of its own
// (DEFAULT_CHARSET 1, or unknown), so the document's \ansicpg applies.
int CodePageForFontCharset(int charset);

// Decodes bytes written in a Windows code page. A code page that this system cannot decode is read as
// Latin-1, which keeps ASCII intact and every byte visible. An incomplete multi-byte sequence at the end
// is dropped; nothing carries over between calls.
QString DecodeCodePage(const QByteArray& bytes, int codePage);

// True when the code page can be decoded as itself rather than through the Latin-1 fallback.
bool IsKnownCodePage(int codePage);

// Decodes bytes of a symbol-charset font. The bullets that word processors put in list labels come out
// as the bullet characters they show (Symbol's 0xB7, Wingdings' 0xA7 and friends); other bytes are
// taken as Latin-1. The glyph numbers also arrive as \u of the private-use range U+F020..U+F0FF, which
// MapSymbolFontChar folds the same way (other characters pass unchanged).
QString DecodeSymbolFont(const QByteArray& bytes, const QString& fontName);
char16_t MapSymbolFontChar(char16_t c, const QString& fontName);
