/*
 * Splits RTF into tokens in one forward pass and hands each to the sink as soon as it is read. Run
 * picks the token by its first character and leaves what follows a backslash to ReadControl, which
 * passes \binN on to Binary. All of them advance the shared pos_, which stays on the first unread
 * character. Done is asked before each token, so the sink can stop between tokens but not inside
 * one. Brace balance is not checked here.
 */
#include "media/rtf/RtfTokenizer.h"

#include <QString>

#include <algorithm>
#include <limits>

namespace rtf {
namespace {

// No RTF control word is longer than this; a longer run of letters is read and ignored.
constexpr qsizetype MaxWordLength = 32;

// ASCII only, so any other letter ends a control word and the narrowing to char in ReadControl
// loses nothing.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

class Tokenizer {
public:
    Tokenizer(QStringView input, TokenSink& sink) : input_(input), sink_(sink) {}

    void Run() {
        pos_ = RtfStartOf(input_);
        const qsizetype end = input_.size();
        while (pos_ < end && !sink_.Done()) {
            const char16_t c = input_[pos_].unicode();
            ++pos_;
            switch (c) {
            case u'{': sink_.OpenGroup(); break;
            case u'}': sink_.CloseGroup(); break;
            case u'\\': ReadControl(); break;
            case u'\r':
            case u'\n': break;
            default: sink_.Literal(c); break;
            }
        }
    }

private:
    void ReadControl() {
        const qsizetype end = input_.size();
        if (pos_ >= end) return;
        const char16_t c = input_[pos_].unicode();
        if (IsLetter(c)) {
            const qsizetype start = pos_;
            while (pos_ < end && IsLetter(input_[pos_].unicode())) ++pos_;
            char word[MaxWordLength + 1] = {};
            const qsizetype length = pos_ - start;
            if (length <= MaxWordLength) {
                for (qsizetype k = 0; k < length; ++k) word[k] = char(input_[start + k].unicode());
            }
            bool hasParam = false;
            qint64 value = 0;
            bool negative = false;
            // A minus belongs to the parameter only when a digit follows; in "\b-x" it stays
            // unread and becomes literal text.
            if (pos_ + 1 < end && input_[pos_] == u'-' && IsDigit(input_[pos_ + 1].unicode())) {
                negative = true;
                ++pos_;
            }
            while (pos_ < end && IsDigit(input_[pos_].unicode())) {
                hasParam = true;
                // Past 2^40 further digits are consumed but no longer added, so the value cannot
                // overflow before it is clamped: 99999999999999 ends as 2147483647.
                if (value < (qint64(1) << 40)) value = value * 10 + (input_[pos_].unicode() - u'0');
                ++pos_;
            }
            if (negative) value = -value;
            value = std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            // One space ends the word and is swallowed; a second one is text.
            if (pos_ < end && input_[pos_] == u' ') ++pos_;
            // The view points into the local buffer, so the sink must copy a name it wants to
            // keep.
            const std::string_view name =
                length <= MaxWordLength ? std::string_view(word, std::size_t(length)) : std::string_view();
            if (name == "bin")
                Binary(hasParam ? int(value) : 0);
            else
                sink_.ControlWord(name, hasParam, int(value));
        } else if (c == u'\'') {
            ++pos_;
            const int high = pos_ < end ? HexValue(input_[pos_].unicode()) : -1;
            // The character that is no hex digit stays unread: in "\'4}" the 4 is dropped, but the
            // brace still closes its group.
            if (high < 0) return;
            ++pos_;
            const int low = pos_ < end ? HexValue(input_[pos_].unicode()) : -1;
            if (low < 0) return;  // a truncated escape stands for nothing
            ++pos_;
            sink_.HexByte(char(high * 16 + low));
        } else {
            ++pos_;
            // Escaped braces and backslashes come this way, so "\{" opens no group.
            sink_.ControlSymbol(c);
        }
    }

    void Binary(int count) {
        // A negative count becomes 0 and one beyond the input becomes what is left. Skipping the
        // whole run keeps braces and backslashes in the data from being read as RTF.
        const qsizetype length = std::clamp<qsizetype>(count, 0, input_.size() - pos_);
        sink_.Binary(input_.sliced(pos_, length));
        pos_ += length;
    }

    QStringView input_;
    TokenSink& sink_;
    qsizetype pos_ = 0;
};

}  // namespace

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

qsizetype RtfStartOf(QStringView text) {
    qsizetype at = 0;
    while (at < text.size() && IsBlank(text[at].unicode())) ++at;
    return at;
}

// Only the prefix is compared, case-sensitively, so "{\rtf1" passes.
bool StartsRtf(QStringView text) { return text.mid(RtfStartOf(text)).startsWith(QLatin1String("{\\rtf")); }

void Tokenize(QStringView input, TokenSink& sink) { Tokenizer(input, sink).Run(); }

}  // namespace rtf
