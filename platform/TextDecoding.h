#pragma once
// How the bytes of a text file become text, for storing a text file and for the text viewer alike.
// A file that starts with the mark FF FE is UTF-16 little-endian. Any other file is 8-bit text:
// UTF-8 when it is valid UTF-8, else the code page named by the registry value "CodePage" of the
// program's key, else Windows-1252. Decoding 8-bit text never yields U+FFFD for a byte of the file.

#include <QByteArray>
#include <QString>

// The registry value, under "Software\Tirvasso", that names the code page of 8-bit text that is
// not UTF-8 (a name Qt's converters know, as "ISO-8859-5" or "KOI8-R"; empty or absent for
// Windows-1252).
inline const QString kCodePageValue = QStringLiteral("CodePage");

// True when the bytes begin with the UTF-16 little-endian mark FF FE.
bool HasUtf16Mark(const QByteArray& bytes);

// UTF-16 little-endian units, taken as they are (no mark is skipped or added); a stray last byte
// of odd-length content is dropped.
QString DecodeUtf16Units(const QByteArray& bytes);

// 8-bit text with the code page configured in the registry.
QString DecodeEightBitText(const QByteArray& bytes);
// 8-bit text with the code page given by name: UTF-8 when the bytes are valid UTF-8 (a leading
// UTF-8 mark is dropped), else the named code page when Qt knows it and it reads every byte,
// else Windows-1252 (its five unassigned bytes become the C1 controls of the same value).
QString DecodeEightBitText(const QByteArray& bytes, const QByteArray& codePage);

// A whole text file: UTF-16 after its mark FF FE, else 8-bit text as above.
QString DecodeTextFile(const QByteArray& bytes);
// The first part of a text file, as DecodeTextFile reads the whole (whole: it is the whole file).
// A character cut in two at the end of the part is dropped, so that UTF-8 cut in the middle of a
// character is still read as UTF-8.
QString DecodeTextFileStart(const QByteArray& start, bool whole);
