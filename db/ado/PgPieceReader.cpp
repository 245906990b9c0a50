/*
 * Reads one column of one row, found by its key, and hands it to a sink block by block, or only
 * measures it. Read picks the route by the column: large objects go through a descriptor on the
 * server, binary and text columns through repeated substring queries, the rest through one plain
 * query. The two routes that take several queries hold a ReadSnapshot for their whole run. A
 * missing row is raised as a failure, while NULL comes back as false.
 */
#include "db/ado/PgPieceReader.h"

#include "db/ado/Failures.h"
#include "db/ado/PgAnswer.h"
#include "db/ado/PgTable.h"
#include "db/ado/PostgreSqlText.h"

#include <QStringDecoder>

#include <optional>

namespace ado::detail {
namespace {

// A piece is at most 4 MiB in libpq's result: bytes for binary values, and text's 1 Mi characters
// are at most 4 MiB of UTF-8 too.
constexpr qint64 kPieceBytes = 4 * 1024 * 1024;
constexpr qint64 kPieceChars = 1024 * 1024;
// INV_READ: a descriptor that reads the object as the transaction's snapshot sees it.
constexpr int kReadObject = 0x40000;

// Every piece read from one snapshot; the transaction ends however the read ends.
class ReadSnapshot {
public:
    explicit ReadSnapshot(PgSession& session) : session_(session) { session_.Execute(postgresql::BeginSnapshot()); }
    ~ReadSnapshot() { session_.ExecuteQuietly(postgresql::EndSnapshot()); }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    PgSession& session_;
};

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): the three bytes 61 C3 A9 hold
// two. ReadSubstrings needs this because substring on text counts characters, so stepping on by
// bytes would skip part of the value.
qint64 Characters(const char* data, int size) {
    qint64 count = 0;
    for (int i = 0; i < size; ++i)
        if ((static_cast<unsigned char>(data[i]) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

PgPieceReader::PgPieceReader(PgTable& table, int column, Key key) : table_(table), column_(column), key_(std::move(key)) {}

// The size is in bytes for text too, and nothing of the value is fetched. Given a probe,
// ReadLargeObject returns before its first loread, so the empty sink gets no call.
ValueProbe PgPieceReader::Probe() {
    ValueProbe probe;
    if (table_.IsLargeObject(column_)) {
        struct Nothing final : ValueSink {
            void Bytes(const char*, qint64) override {}
            void Text(QStringView) override {}
        } nothing;
        ReadLargeObject(nothing, &probe);
        return probe;
    }
    PgParams params;
    table_.BindKey(params, key_);
    const PgResult answer =
        table_.Session()->RunPrepared(QStringLiteral("SELECT octet_length(") + table_.QuotedColumn(column_) +
                                          QStringLiteral(") FROM ") + table_.QuotedName() + table_.WhereKey(1),
                                      params);
    if (answer.Rows() == 0) FailPgRowGone();
    probe.isNull = answer.IsNull(0, 0);
    probe.size = answer.Integer(0, 0).value_or(0);
    return probe;
}

bool PgPieceReader::Read(ValueSink& sink) {
    if (table_.IsLargeObject(column_)) return ReadLargeObject(sink, nullptr);
    const ValueClass valueClass = table_.ColumnClass(column_);
    if (valueClass == ValueClass::Binary || valueClass == ValueClass::Text) return ReadSubstrings(sink);
    return ReadWhole(sink);
}

bool PgPieceReader::ReadSubstrings(ValueSink& sink) {
    const bool text = table_.ColumnClass(column_) == ValueClass::Text;
    const qint64 piece = text ? kPieceChars : kPieceBytes;
    // The key's placeholders follow the two of the range, hence WhereKey(3), and BindKey comes
    // after both values. The casts are needed because PgInt declares its values as int8 while
    // substring takes integer.
    const QString sql = QStringLiteral("SELECT substring(") + table_.QuotedColumn(column_) +
                        QStringLiteral(" FROM CAST($1 AS integer) FOR CAST($2 AS integer)) FROM ") + table_.QuotedName() +
                        table_.WhereKey(3);
    PgSession& session = *table_.Session();
    const ReadSnapshot snapshot(session);
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Positions count from 1. A bytea of 5 MiB gives 4194304 bytes at 1, then 1048576 at 4194305,
    // and that short piece ends the loop. A value of exactly 4 MiB costs one more query, which
    // returns an empty piece.
    for (qint64 start = 1;;) {
        PgParams params{PgInt(start), PgInt(piece)};
        table_.BindKey(params, key_);
        const PgResult answer = session.RunPrepared(sql, params);
        if (answer.Rows() == 0) FailPgRowGone();
        // A NULL value shows at the first piece; an empty one returns true without a call to the
        // sink.
        if (answer.IsNull(0, 0)) return start != 1;
        const char* data = answer.Data(0, 0);
        const int size = answer.Length(0, 0);
        qint64 got = size;
        if (text) {
            got = Characters(data, size);
            const QString decoded = decoder.decode(QByteArrayView(data, size));
            if (!decoded.isEmpty()) sink.Text(decoded);
        } else if (size > 0) {
            sink.Bytes(data, size);
        }
        if (got < piece) return true;
        start += got;
    }
}

bool PgPieceReader::ReadLargeObject(ValueSink& sink, ValueProbe* probe) {
    PgSession& session = *table_.Session();
    // The descriptor from lo_open lives only as long as the transaction, so a probe needs the
    // snapshot too, and the transaction's end closes the descriptor.
    const ReadSnapshot snapshot(session);
    PgParams params{PgInt(kReadObject)};
    table_.BindKey(params, key_);
    const PgResult opened =
        session.RunPrepared(QStringLiteral("SELECT lo_open(") + table_.QuotedColumn(column_) +
                                QStringLiteral(", CAST($1 AS integer)) FROM ") + table_.QuotedName() + table_.WhereKey(2),
                            params);
    if (opened.Rows() == 0) FailPgRowGone();
    const std::optional<qint64> descriptor = opened.Integer(0, 0);
    // A NULL column makes lo_open answer NULL, so there is no descriptor.
    if (!descriptor) {
        if (probe) *probe = ValueProbe{};
        return false;
    }
    // SEEK_END, then back to the start.
    const PgResult end =
        session.RunPrepared(QStringLiteral("SELECT lo_lseek64(CAST($1 AS integer), 0, 2)"), {PgInt(*descriptor)});
    const qint64 size = end.Integer(0, 0).value_or(0);
    if (probe) {
        probe->isNull = false;
        probe->size = size;
        return true;
    }
    session.RunPrepared(QStringLiteral("SELECT lo_lseek64(CAST($1 AS integer), 0, 0)"), {PgInt(*descriptor)});
    // Each loread goes on where the last one stopped: 9 MiB come as 4, 4 and 1 MiB.
    for (qint64 at = 0; at < size;) {
        const PgResult piece = session.RunPrepared(QStringLiteral("SELECT loread(CAST($1 AS integer), CAST($2 AS integer))"),
                                                   {PgInt(*descriptor), PgInt(std::min(kPieceBytes, size - at))});
        const int got = piece.Length(0, 0);
        if (got <= 0) break;
        sink.Bytes(piece.Data(0, 0), got);
        at += got;
    }
    return true;
}

bool PgPieceReader::ReadWhole(ValueSink& sink) {
    PgParams params;
    table_.BindKey(params, key_);
    // The server turns a value of class Other into text. A single statement sees one state of the
    // row, so this route takes no ReadSnapshot.
    const bool asText = table_.ColumnClass(column_) == ValueClass::Other;
    const QString value = asText ? QStringLiteral("CAST(") + table_.QuotedColumn(column_) + QStringLiteral(" AS text)")
                                 : table_.QuotedColumn(column_);
    const PgResult answer = table_.Session()->RunPrepared(
        QStringLiteral("SELECT ") + value + QStringLiteral(" FROM ") + table_.QuotedName() + table_.WhereKey(1), params);
    if (answer.Rows() == 0) FailPgRowGone();
    return ReadPgValue(answer, 0, 0, table_.ColumnClass(column_), sink);
}

}  // namespace ado::detail
