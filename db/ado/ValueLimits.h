#pragma once
// The largest value the program reads from a record or stores into one.

#include "db/ado/Failures.h"

#include <QtGlobal>

#include <string>

namespace ado {

// 2 GiB less one byte: the most SQL Server's image, text and varbinary(max) columns hold, and more
// than MariaDB (max_allowed_packet, 1 GiB at most) or SQLite (a billion bytes unless rebuilt) take.
// Content past 4 MiB spills to a file (Stream), so this bounds disk, not memory: neither a damaged
// size announcement nor a runaway driver can fill the temp folder, and a file too large for every
// server is refused before anything is sent.
inline constexpr qint64 MaxValueBytes = 0x7FFFFFFF;

[[noreturn]] inline void FailValueTooLarge(qint64 size) {
    Fail(code::FeatureNotAvailable, "The value of " + std::to_string(size) + " bytes is larger than the " +
                                        std::to_string(MaxValueBytes) + " bytes a value may hold.");
}

inline void RequireValueSize(qint64 size) {
    if (size > MaxValueBytes) FailValueTooLarge(size);
}

}  // namespace ado
