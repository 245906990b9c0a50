// The content sniffer on any bytes: it names one of the extensions it knows or none, and hands the
// stream back at position 0 whatever the content.

#include "db/Sniff.h"
#include "db/ado/Stream.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Where an input past the spill threshold goes, as a record's content goes to the owner's folder.
    static const QTemporaryDir spillFolder;
    ado::Stream stream(spillFolder.path());
    stream.Open();
    stream.SetType(ado::adTypeBinary);
    stream.Write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    const QString extension = SniffExtension(nullptr, stream);
    if (stream.Position() != 0) std::abort();
    static const QStringList known = SniffedExtensions();
    if (!extension.isEmpty() && !known.contains(extension)) std::abort();
    return 0;
}
