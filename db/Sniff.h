#pragma once
// Names binary content by its first bytes (and an ID3v1 trailer): the extension under which the
// content is saved so the media player knows what it is.

#include <QString>
#include <QStringList>
#include <array>

class CRunLog;

namespace ado {
class Stream;
}

struct Signature {
    std::array<unsigned char, 3> bytes;
    const char* extension;
};

// The three-byte signatures of the formats of the first release, in the order they are tried; the
// first match wins. The checks around it (Sniff.cpp) decide first where these three bytes would take
// a later format for something it is not.
extern const std::array<Signature, 17> SignatureTable;

// The most content the checks look at, from offset 0; every check decides within it (and the
// content's size).
inline constexpr qint64 kSniffHeadSize = 16 * 1024;

// ".bmp", ".avi", ".jpg", ".png", ... or empty when the kind is unknown. The stream is at position 0 after.
QString SniffExtension(CRunLog* log, ado::Stream& stream);

// Every extension the table and the checks name, each once: SniffExtension gives no other.
QStringList SniffedExtensions();
