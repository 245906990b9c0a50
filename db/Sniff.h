#pragma once
// Names binary content by its first bytes (and an ID3v1 trailer): the extension under which the
// content is saved so the media player knows what it is.

#include <QString>
#include <array>

class CRunLog;

namespace ado {
class Stream;
}

struct Signature {
    std::array<unsigned char, 3> bytes;
    const char* extension;
};

// The signatures, in the order they are tried; the first match wins.
extern const std::array<Signature, 17> SignatureTable;

// ".bmp", ".avi", ".jpg", ... or empty when the kind is unknown. The stream is at position 0 after.
QString SniffExtension(CRunLog* log, ado::Stream& stream);
