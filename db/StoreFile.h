#pragma once
// Stores a file's content into the media column of a new record or of the current one.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class CRunLog;

namespace ado {
class Recordset;
}

inline constexpr qint64 kStoreChunkSize = 0x100000;  // 1 MiB

// Why a store did not happen. A database failure is already in the run log; the caller tells the user.
enum class StoreFailure { None, FileUnreadable, Database, Stopped };

// Told the bytes stored so far and the total, before the first byte, after each chunk and once
// more when the database has failed; answering false stops the store (nothing is kept).
using StoreProgress = std::function<bool(qint64 done, qint64 total)>;

// A binary file in 1 MiB chunks. 1 stored (the recordset is then closed), 0 failed (pending
// changes dropped; a COM error is logged; the reason in *failure when given).
// With updateCurrent the current record is overwritten, except in an empty table, where a
// record is added.
std::int32_t StoreMediaFile(CRunLog* log, ado::Recordset& recordset, const QString& column, const QString& fileName,
                            std::int32_t updateCurrent, const StoreProgress& progress = {}, StoreFailure* failure = nullptr);

// Appends one chunk to the column of the pending record; raises ComError on failure.
void AppendFieldChunk(ado::Recordset& recordset, const QByteArray& chunk, const QString& column);

// A text file, UTF-16LE (after its mark FF FE, or told by a zero second byte) or 8-bit (decoded as
// platform/TextDecoding.h says), stored as Unicode text. Results as StoreMediaFile; with
// updateCurrent no record is ever added.
std::int32_t StoreTextFile(CRunLog* log, ado::Recordset& recordset, const QString& column, const QString& fileName,
                           std::int32_t updateCurrent, StoreFailure* failure = nullptr);
