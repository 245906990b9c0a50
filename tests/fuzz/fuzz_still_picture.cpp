// The still-picture path on any bytes, as the viewer takes a record: the sniffer names the content,
// it is saved under that extension, and the picture loads or fails with a reason. Content the sniffer
// does not name is tried under each picture extension in turn (the extension decides then).

#include "db/Sniff.h"
#include "db/ado/Stream.h"
#include "media/image/PictureLimits.h"
#include "media/image/StillPicture.h"
#include "tests/fuzz/FuzzGui.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;

void Load(const QByteArray& bytes, const QString& extension) {
    const QString path = folder->filePath(QStringLiteral("temp") + extension);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
    file.close();
    if (!IsStillPictureFile(path)) return;
    QString why;
    bool unsupported = false;
    // As the viewer shows it, and at the stored size as a view of the whole picture would.
    for (const QSize shown : {DisplayPictureSize, QSize()}) {
        const QImage image = LoadStillPicture(path, shown, &why, &unsupported);
        if (image.isNull() && why.isEmpty()) std::abort();
        if (!image.isNull() && !shown.isEmpty() && image.width() * qint64(image.height()) > MaxShownPixels) std::abort();
    }
    IsAnimatedGif(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartFuzzGui(argc, argv);
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ado::Stream stream(folder->path());
    stream.Open();
    stream.SetType(ado::adTypeBinary);
    stream.Write(bytes);
    const QString sniffed = SniffExtension(nullptr, stream);
    if (!sniffed.isEmpty()) {
        Load(bytes, sniffed);
        return 0;
    }
    for (const char* extension :
         {".jpg", ".bmp", ".gif", ".tga", ".png", ".webp", ".tif", ".ico", ".svg", ".heic", ".avif", ".pdf"})
        Load(bytes, QString::fromLatin1(extension));
    return 0;
}
