#include "media/rtf/RtfCodePages.h"

#include <QStringDecoder>

#include <map>
#include <memory>

namespace {

// Decoders are costly to make (ICU converters behind them) and a document switches code pages per
// run of text, so each thread keeps the ones it made.
QStringDecoder* DecoderFor(int codePage) {
    thread_local std::map<int, std::unique_ptr<QStringDecoder>> cache;
    auto found = cache.find(codePage);
    if (found != cache.end()) return found->second.get();

    QByteArray name;
    switch (codePage) {
    case 65001: name = "UTF-8"; break;
    case 10000: name = "macintosh"; break;
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 865:
    case 866:
    case 869: name = "IBM" + QByteArray::number(codePage); break;
    case 932: name = "Shift_JIS"; break;
    case 936: name = "GBK"; break;
    case 950: name = "Big5"; break;
    default:
        if (codePage > 0 && codePage < 100000) name = "windows-" + QByteArray::number(codePage);
        break;
    }
    std::unique_ptr<QStringDecoder> decoder;
    if (!name.isEmpty()) {
        decoder = std::make_unique<QStringDecoder>(name.constData(), QStringConverter::Flag::Stateless);
        // Windows' own variants first: ICU knows "windows-932" as Microsoft's Shift_JIS (with its
        // extra rows), likewise 936 and 950; the plain names are the fall-back.
        if (codePage == 932 || codePage == 936 || codePage == 950) {
            auto windows = std::make_unique<QStringDecoder>(("windows-" + QByteArray::number(codePage)).constData(),
                                                            QStringConverter::Flag::Stateless);
            if (windows->isValid()) decoder = std::move(windows);
        }
        if (!decoder->isValid()) decoder.reset();
    }
    QStringDecoder* result = decoder.get();
    cache.emplace(codePage, std::move(decoder));
    return result;
}

bool IsWingdings(const QString& fontName) { return fontName.startsWith(QLatin1String("Wingdings"), Qt::CaseInsensitive); }

char16_t MapSymbolByte(unsigned char byte, bool wingdings) {
    if (wingdings) {
        switch (byte) {
        case 0x6C: return u'\u25CF';  // black circle
        case 0x6E: return u'\u25A0';  // black square
        case 0x71: return u'\u2751';  // shadowed square
        case 0x76: return u'\u2756';  // diamond minus x
        case 0x9F: return u'\u2022';
        case 0xA7: return u'\u25AA';  // small black square
        case 0xA8: return u'\u25FB';
        case 0xD8: return u'\u27A2';  // arrowhead
        case 0xFC: return u'\u2713';  // check mark
        default: break;
        }
    } else if (byte == 0xB7) {
        return u'\u2022';
    }
    return char16_t(byte);
}

}  // namespace

int CodePageForFontCharset(int charset) {
    switch (charset) {
    case 0: return 1252;  // ANSI
    case 2: return SymbolCodePage;
    case 77: return 10000;  // Mac Roman
    case 128: return 932;   // Shift-JIS
    case 129: return 949;   // Hangul
    case 130: return 1361;  // Johab
    case 134: return 936;   // GB 2312
    case 136: return 950;   // Big5
    case 161: return 1253;  // Greek
    case 162: return 1254;  // Turkish
    case 163: return 1258;  // Vietnamese
    case 177: return 1255;  // Hebrew
    case 178: return 1256;  // Arabic
    case 186: return 1257;  // Baltic
    case 204: return 1251;  // Cyrillic
    case 222: return 874;   // Thai
    case 238: return 1250;  // Eastern European
    case 254: return 437;   // PC 437
    case 255: return 850;   // OEM
    default: return 0;      // DEFAULT_CHARSET and the unknown ones: the document decides
    }
}

bool IsKnownCodePage(int codePage) { return codePage == SymbolCodePage || DecoderFor(codePage) != nullptr; }

QString DecodeCodePage(const QByteArray& bytes, int codePage) {
    if (bytes.isEmpty()) return QString();
    if (codePage == SymbolCodePage) return DecodeSymbolFont(bytes, QString());
    QStringDecoder* decoder = DecoderFor(codePage);
    if (decoder == nullptr) return QString::fromLatin1(bytes);
    return decoder->decode(bytes);
}

QString DecodeSymbolFont(const QByteArray& bytes, const QString& fontName) {
    const bool wingdings = IsWingdings(fontName);
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes) text.append(QChar(MapSymbolByte(static_cast<unsigned char>(byte), wingdings)));
    return text;
}

char16_t MapSymbolFontChar(char16_t c, const QString& fontName) {
    if (c < 0xF020 || c > 0xF0FF) return c;
    // The same reading as the glyph's byte would get, so \uN and \'hh forms of one text agree.
    return MapSymbolByte(static_cast<unsigned char>(c - 0xF000), IsWingdings(fontName));
}
