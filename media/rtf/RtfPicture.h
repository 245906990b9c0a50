#pragma once
// The \pict destination: the picture's bytes, given in hex or by \bin, its kind and the size the
// document wants it shown at; and decoding it within the memory all pictures of a document share.

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QStringView>

#include <optional>

class QImageReader;

namespace rtf {

struct PictureData {
    enum Kind { Unknown, Png, Jpeg, Other };
    Kind kind = Unknown;
    QByteArray data;
    int pendingNibble = -1;
    int goalWidth = 0;  // twips
    int goalHeight = 0;
    int scaleX = 100;  // percent
    int scaleY = 100;

    // A hex digit of the picture's data; anything else between them is ignored.
    void AddHexDigit(char16_t c);
    // The bytes of \binN, one a character.
    void AddBytes(QStringView bytes);
};

// The pixels of all pictures of a document together, the decoder's own buffers included.
class PictureBudget {
public:
    // The picture decoded at the size at which it is shown, never larger than it is, and within what
    // is left of the budget: one that would not fit is decoded smaller, and once even that is not
    // possible, nullopt (the document ends before it). A null image: the picture could not be read.
    std::optional<QImage> Decode(QImageReader& reader, QSize full, QSizeF shown);

private:
    qint64 used_ = 0;
};

struct ShownPicture {
    enum Status { Unreadable, NoRoom, Ready };
    Status status = Unreadable;
    QImage image;
    QSizeF size;  // in document pixels
};

// A PNG or JPEG picture decoded for showing; Unreadable for other kinds (metafiles and
// device-dependent bitmaps have no reader here) and for damaged data.
ShownPicture DecodePicture(PictureData& picture, PictureBudget& budget);

}  // namespace rtf
