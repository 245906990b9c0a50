#pragma once

#include <cstddef>

// How deeply the RTF reader follows nested groups. Each level copies the character and paragraph
// state of the one around it, so hostile input of a hundred thousand "{" must not grow that stack
// without end; real documents stay far below this (tables and fields nest a dozen levels at most).
// Groups opened deeper are left out whole, and the reader says so (ReadRtf's *tooDeep), which the
// viewer shows in its status line.
inline constexpr std::size_t MaxGroupDepth = 256;
