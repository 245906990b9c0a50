#include "db/StoreFile.h"

#include "db/ComErrorReport.h"
#include "db/ado/Connection.h"
#include "db/ado/KeptCommandTimeout.h"
#include "db/ado/Recordset.h"
#include "db/ado/Stream.h"
#include "db/ado/ValueLimits.h"
#include "platform/TextDecoding.h"

#include <QFile>
#include <QFileInfo>

namespace {

void DropPendingChanges(ado::Recordset& recordset) {
    if (recordset.State() == ado::adStateOpen) recordset.CancelBatch(ado::adAffectAll);
}

std::int32_t Failed(StoreFailure* failure, StoreFailure why) {
    if (failure) *failure = why;
    return 0;
}

// The handler of both stores: pending changes dropped, the error logged.
std::int32_t FailStore(CRunLog* log, ado::Recordset& recordset, const ComError& error, StoreFailure* failure) {
    try {
        DropPendingChanges(recordset);
    } catch (const ComError& cancelError) {
        ReportComError(log, cancelError);
    }
    ReportComError(log, error);
    return Failed(failure, StoreFailure::Database);
}

// A leading mark FF FE settles the file as UTF-16; of odd length, its stray last byte is dropped.
// Without the mark the second byte tells the forms apart: zero for UTF-16, else 8-bit (as is
// content of odd length). 8-bit text ends at its first zero byte, UTF-16 text at its first zero unit.
QString DecodeStoredText(const QByteArray& bytes) {
    const bool marked = HasUtf16Mark(bytes);
    const QByteArray content = marked ? bytes.mid(2) : bytes;
    if (!marked && ((content.size() >= 2 && content[1] != '\0') || content.size() % 2 == 1)) {
        const qsizetype end = content.indexOf('\0');
        return DecodeEightBitText(end < 0 ? content : content.left(end));
    }
    const QString text = DecodeUtf16Units(content);
    const qsizetype end = text.indexOf(QChar(u'\0'));
    return end < 0 ? text : text.left(end);
}

}  // namespace

void AppendFieldChunk(ado::Recordset& recordset, const QByteArray& chunk, const QString& column) {
    if (const auto connection = recordset.ActiveConnection()) connection->SetCommandTimeout(0);
    recordset.Fields(column).AppendChunk(chunk);
}

std::int32_t StoreMediaFile(CRunLog* log, ado::Recordset& recordset, const QString& column, const QString& fileName,
                            std::int32_t updateCurrent, const StoreProgress& progress, StoreFailure* failure) {
    const ado::KeptCommandTimeout keptTimeout(recordset.ActiveConnection());
    // A Cancel stops the store at any moment: until the last byte has gone the progress says so,
    // after it the database's own store rolls back up to its commit.
    const qint64 size = QFileInfo(fileName).size();
    qint64 done = 0;
    const auto stopped = [&] { return progress && !progress(done, size); };
    try {
        // Lifted from the start, as for every chunk: what the progress is told comes within the store.
        if (const auto connection = recordset.ActiveConnection()) connection->SetCommandTimeout(0);
        if (stopped()) return Failed(failure, StoreFailure::Stopped);
        // A file larger than any value may be is refused before the record is touched.
        ado::RequireValueSize(QFileInfo(fileName).size());
        const long count = recordset.RecordCount();
        if (!updateCurrent || count <= 0) recordset.AddNew();

        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            DropPendingChanges(recordset);
            return Failed(failure, StoreFailure::FileUnreadable);
        }
        const qint64 total = file.size();
        // SQLite writes the value in place at its announced size (a file that then shrinks is
        // refused whole); the network drivers take the pieces as they come, so only what was read
        // is stored.
        if (recordset.Fields(column).WritesInPlace()) recordset.Fields(column).ExpectChunkTotal(total);
        qint64 remaining = total;
        while (remaining > 0) {
            const QByteArray chunk = file.read(std::min(kStoreChunkSize, remaining));
            // A file that shrank while it was read: only the bytes it gave are stored.
            if (chunk.isEmpty()) break;
            AppendFieldChunk(recordset, chunk, column);
            remaining -= chunk.size();
            done += chunk.size();
            if (stopped()) {
                DropPendingChanges(recordset);
                return Failed(failure, StoreFailure::Stopped);
            }
        }
        recordset.Update();
        recordset.Close();
        return 1;
    } catch (const ComError& error) {
        // What a Cancel made the database say is no failure.
        if (stopped()) {
            try {
                DropPendingChanges(recordset);
            } catch (const ComError&) {
            }
            return Failed(failure, StoreFailure::Stopped);
        }
        return FailStore(log, recordset, error, failure);
    }
}

std::int32_t StoreTextFile(CRunLog* log, ado::Recordset& recordset, const QString& column, const QString& fileName,
                           std::int32_t updateCurrent, StoreFailure* failure) {
    // A text file too large for memory passes through the connection's own spill folder.
    const std::shared_ptr<ado::Connection> connection = recordset.ActiveConnection();
    ado::Stream stream(connection ? connection->SpillFolder() : TempFolderRef());
    try {
        stream.Open();
        stream.SetType(ado::adTypeText);
        ado::RequireValueSize(QFileInfo(fileName).size());
        stream.LoadFromFile(fileName);
        if (!updateCurrent) recordset.AddNew();
        stream.SetType(ado::adTypeBinary);
        const QByteArray bytes = stream.Read();
        recordset.Fields(column).SetValue(DecodeStoredText(bytes));
        stream.Close();
        recordset.UpdateBatch(ado::adAffectAll);
        recordset.Close();
        return 1;
    } catch (const ComError& error) {
        return FailStore(log, recordset, error, failure);
    }
}
