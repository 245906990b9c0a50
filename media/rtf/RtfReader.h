#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

// Reads Rich Text Format into a QTextDocument, the way the rich-text control streamed RTF in: text
// with its character and paragraph formatting, tables flattened to tab-separated rows, embedded PNG
// and JPEG pictures as document images. Everything it does not understand is skipped, never fatal;
// damaged input gives whatever could be read before and around the damage.

// True when the bytes start (after optional whitespace) with "{\rtf".
bool LooksLikeRtf(const QByteArray& bytes);

// Parses 8-bit RTF into the document (replacing its content). False, document untouched, when the bytes
// are not RTF. \'hh escapes and bytes above 127 are decoded in the code page of the current font's
// charset, else that of \ansicpg (Windows-1252 when neither says).
// A document taller than the text layout can take (LayoutLimits.h), or with more pictures, keeps what
// fits up to the end of a line; *leftOut (when given) says whether the rest was left out. Groups
// nested deeper than MaxGroupDepth (ReaderLimits.h) are left out whole; *tooDeep says so.
bool ReadRtf(const QByteArray& bytes, QTextDocument& document, bool* leftOut = nullptr, bool* tooDeep = nullptr);

// The same for RTF that arrived as Unicode text (the control's Unicode stream-in): characters above 127
// are literal text.
bool ReadRtf(const QString& text, QTextDocument& document, bool* leftOut = nullptr, bool* tooDeep = nullptr);
