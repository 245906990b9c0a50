#pragma once
// Texts for well-known HRESULT codes, standing in for the operating system's message table,
// and the explanation rules that fall back on generic texts for every other code.

#include <cstdint>
#include <optional>
#include <string>

// The table's own text for a code, exactly as stored (Windows-style, ending in CR LF), if any.
std::optional<std::string> SystemMessageText(std::uint32_t code);

// The explanation line of an error record: the table's text with one trailing line feed and then
// one carriage return removed (texts of one character are kept whole); without a table text
// "IDispatch error #%d" for 0x80040201..0x8004FFFF, else "Unknown error 0x%0lX".
std::string ExplainCode(std::uint32_t code);

// The same rule over a given lookup result; the explanation logic apart from the table.
std::string ExplainCode(std::uint32_t code, const std::optional<std::string>& systemText);
