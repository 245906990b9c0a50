#pragma once
// The RTF text read as tokens: group braces, control words and symbols, \'hh escapes, literal
// characters and the raw bytes of \binN. What they mean is the sink's business.

#include <QStringView>

#include <string_view>

namespace rtf {

bool IsBlank(char16_t c);
// The value of a hex digit, or -1.
int HexValue(char16_t c);
// Where the RTF starts after leading white space.
qsizetype RtfStartOf(QStringView text);
bool StartsRtf(QStringView text);

class TokenSink {
public:
    virtual void OpenGroup() = 0;
    virtual void CloseGroup() = 0;
    // name is empty for a run of letters longer than any control word; the parameter is clamped to
    // int. \binN never comes here: its N bytes come to Binary.
    virtual void ControlWord(std::string_view name, bool hasParam, int param) = 0;
    virtual void ControlSymbol(char16_t c) = 0;
    virtual void HexByte(char byte) = 0;
    // A character outside any control; line ends are not passed on.
    virtual void Literal(char16_t c) = 0;
    // The characters \binN stands for (fewer when the input ends first), one byte each.
    virtual void Binary(QStringView bytes) = 0;
    // Reading stops once this is true.
    virtual bool Done() const = 0;

protected:
    ~TokenSink() = default;
};

// Hands the input's tokens to the sink from the start of its RTF to its end, or until the sink is done.
void Tokenize(QStringView input, TokenSink& sink);

}  // namespace rtf
