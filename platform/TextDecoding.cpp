#include "platform/TextDecoding.h"

#include "platform/Registry.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes it leaves unassigned map to
// the C1 controls of the same value, as Windows' own conversion does, so no byte is ever lost. The
// table is our own rather than Qt's, whose Windows-1252 exists only where Qt was built with ICU.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

QString DecodeWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        *out++ = QChar(value >= 0x80 && value < 0xA0 ? kWindows1252High[value - 0x80] : char16_t(value));
    }
    return text;
}

// Empty when the bytes are not valid UTF-8 (a sequence cut at the end counts as invalid).
std::optional<QString> DecodeValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Empty when Qt does not know the name or the code page has no character for some byte: a
// substituted character would lose that byte.
std::optional<QString> DecodeNamedCodePage(const QByteArray& bytes, const QByteArray& codePage) {
    const QByteArray name = codePage.trimmed();
    if (name.isEmpty()) return std::nullopt;
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The bytes without a UTF-8 sequence that the end of the part cut short.
QByteArray WithoutCutUtf8Tail(const QByteArray& bytes) {
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.left(bytes.size() - back) : bytes;
    }
    return bytes;
}

QByteArray ConfiguredCodePage() {
    const auto key = RegistryKey::Open(kTirvassoKey);
    if (!key) return QByteArray();
    return key->QueryValue(kCodePageValue).value_or(QByteArray());
}

}  // namespace

bool HasUtf16Mark(const QByteArray& bytes) { return bytes.startsWith("\xFF\xFE"); }

// The units are copied, not converted: a converter would also drop a second mark, which here is text.
QString DecodeUtf16Units(const QByteArray& bytes) {
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.constData(), units, text.data());
    return text;
}

QString DecodeEightBitText(const QByteArray& bytes) { return DecodeEightBitText(bytes, ConfiguredCodePage()); }

QString DecodeEightBitText(const QByteArray& bytes, const QByteArray& codePage) {
    if (std::optional<QString> text = DecodeValidUtf8(bytes)) return *text;
    if (std::optional<QString> text = DecodeNamedCodePage(bytes, codePage)) return *text;
    return DecodeWindows1252(bytes);
}

QString DecodeTextFile(const QByteArray& bytes) {
    return HasUtf16Mark(bytes) ? DecodeUtf16Units(bytes.mid(2)) : DecodeEightBitText(bytes);
}

QString DecodeTextFileStart(const QByteArray& start, bool whole) {
    if (whole) return DecodeTextFile(start);
    if (!HasUtf16Mark(start)) {
        // Only UTF-8 loses the end of a character to the cut; any other code page reads every byte.
        // A part that is ASCII up to its last bytes says nothing of UTF-8: those are read as they are.
        const QByteArray trimmed = WithoutCutUtf8Tail(start);
        const bool anyUtf8 = std::any_of(trimmed.begin(), trimmed.end(), [](char byte) { return byte & 0x80; });
        if (trimmed.size() != start.size() && anyUtf8)
            if (std::optional<QString> text = DecodeValidUtf8(trimmed)) return *text;
        return DecodeEightBitText(start);
    }
    QString text = DecodeUtf16Units(start.mid(2));
    if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
    return text;
}
