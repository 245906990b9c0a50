/*
 * Turns libpq results into the rows and values the rest of the layer reads. A PgAnswer either
 * holds a whole result or pulls rows from a server cursor through its session, and Fetch hides the
 * difference by stepping within the chunk at hand before asking for more. ReadColumn then hands
 * the current row's value to ReadPgValue, which decodes it by wire format and type into the
 * caller's sink. Fetch must have returned true before a column is read.
 */
#include "db/ado/PgAnswer.h"

#include "db/ado/Failures.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cstring>

namespace ado::detail {
namespace {

// Rows a cursor fetch brings: a walk reads on without a round trip for each record.
constexpr int kCursorRows = 64;
// Bytes, not characters: a value of 600 KiB is decoded in three blocks, two of 256 KiB and one of
// 88 KiB.
constexpr qsizetype kTextBlock = 256 * 1024;

// An empty value makes no call on the sink at all; ReadPgValue still returns true for it, which
// keeps it apart from NULL.
void SendText(const char* data, qsizetype size, ValueSink& sink) {
    // In blocks, a character split between two waiting in the decoder: a piece never splits one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    for (qsizetype at = 0; at < size; at += kTextBlock) {
        const QString piece = decoder.decode(QByteArrayView(data + at, std::min(kTextBlock, size - at)));
        if (!piece.isEmpty()) sink.Text(piece);
    }
}

}  // namespace

ColumnInfo ClassifyPgColumn(const QString& name, Oid type) {
    ColumnInfo info;
    info.name = name;
    // The types psqlODBC reported (bytea as long binary, text as long text), so that fields read
    // the same as they did over ODBC.
    switch (type) {
    case pgtype::Bytea:
        info.valueClass = ValueClass::Binary;
        info.adoType = adLongVarBinary;
        break;
    case pgtype::Text:
        info.valueClass = ValueClass::Text;
        info.adoType = adLongVarWChar;
        break;
    case pgtype::Varchar:
    case pgtype::Bpchar:
    case pgtype::Name:
    case pgtype::Char:
    case pgtype::Bool:
        info.valueClass = ValueClass::Text;
        info.adoType = adVarWChar;
        break;
    case pgtype::Int2:
        info.valueClass = ValueClass::Integer;
        info.adoType = adSmallInt;
        break;
    case pgtype::Int4:
    case pgtype::Oid_:
        info.valueClass = ValueClass::Integer;
        info.adoType = adInteger;
        break;
    case pgtype::Int8:
        info.valueClass = ValueClass::Integer;
        info.adoType = adBigInt;
        break;
    case pgtype::Float4:
    case pgtype::Float8:
        info.valueClass = ValueClass::Real;
        info.adoType = adDouble;
        break;
    // Types not listed count as text of class Other, which ReadPgValue passes on as UTF-8.
    default:
        info.valueClass = ValueClass::Other;
        info.adoType = adVarWChar;
        break;
    }
    return info;
}

// The sink stays untouched for NULL. The result's own format and type choose the decoding;
// valueClass only decides between bytes and text for types without a case of their own.
bool ReadPgValue(const PgResult& result, int row, int column, ValueClass valueClass, ValueSink& sink) {
    if (result.IsNull(row, column)) return false;
    const char* data = result.Data(row, column);
    const int size = result.Length(row, column);
    PGresult* raw = result.get();
    const Oid type = PQftype(raw, column);
    // Format 0 is text, where numbers already arrive as digits and go through as they are; below
    // it the value is binary.
    if (PQfformat(raw, column) == 0) {
        if (type == pgtype::Bytea) {
            size_t length = 0;
            // Text bytea is escaped, so \x4142 becomes the two bytes AB. The returned buffer
            // belongs to libpq and is released with PQfreemem.
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(data), &length);
            if (!bytes) Fail(hr::OutOfMemory, "The value could not be decoded.");
            sink.Bytes(reinterpret_cast<const char*>(bytes), static_cast<qint64>(length));
            PQfreemem(bytes);
        } else if (type == pgtype::Bool) {
            sink.Text(QString::fromLatin1(*data == 't' ? "1" : "0"));
        } else if (valueClass == ValueClass::Binary) {
            sink.Bytes(data, size);
        } else {
            SendText(data, size, sink);
        }
        return true;
    }
    switch (type) {
    case pgtype::Bool: sink.Text(QString::fromLatin1(size > 0 && *data ? "1" : "0")); return true;
    case pgtype::Int2:
    case pgtype::Int4:
    case pgtype::Int8:
    case pgtype::Oid_: {
        // Without an integer the sink gets an empty string, and the value still counts as not
        // NULL.
        const std::optional<qint64> value = result.Integer(row, column);
        sink.Text(value ? QString::number(*value) : QString());
        return true;
    }
    case pgtype::Float4: {
        float value = 0;
        // Binary numbers come in network byte order; the bits are swapped as an integer and then
        // copied into the float.
        const quint32 bits = qFromBigEndian<quint32>(data);
        std::memcpy(&value, &bits, sizeof value);
        // Nine significant digits bring back the same float when parsed, as seventeen do for a
        // double: 0.1 as float4 reads 0.100000001.
        sink.Text(QString::number(value, 'g', 9));
        return true;
    }
    case pgtype::Float8: {
        double value = 0;
        const quint64 bits = qFromBigEndian<quint64>(data);
        std::memcpy(&value, &bits, sizeof value);
        sink.Text(QString::number(value, 'g', 17));
        return true;
    }
    case pgtype::Bytea: sink.Bytes(data, size); return true;
    default:
        // text, varchar, char, name and every value cast to text: their binary form is the UTF-8.
        if (valueClass == ValueClass::Binary)
            sink.Bytes(data, size);
        else
            SendText(data, size, sink);
        return true;
    }
}

// With done_ set from the start, Fetch only walks this chunk and never needs session_, which stays
// null.
PgAnswer::PgAnswer(PgResult whole) : chunk_(std::move(whole)), done_(true) {
    PGresult* raw = chunk_.get();
    const int count = raw ? PQnfields(raw) : 0;
    for (int i = 0; i < count; ++i) {
        ColumnInfo info = ClassifyPgColumn(QString::fromUtf8(PQfname(raw, i)), PQftype(raw, i));
        columns_.push_back(std::move(info));
    }
}

// The columns come from the caller because no row has been fetched yet.
PgAnswer::PgAnswer(std::shared_ptr<PgSession> session, std::string cursor, std::vector<ColumnInfo> columns)
    : session_(std::move(session)), cursor_(std::move(cursor)), columns_(std::move(columns)) {}

PgAnswer::~PgAnswer() {
    // A held cursor outlives its transaction, so it is closed even after its last row was read.
    if (session_ && !cursor_.empty() && session_->IsOpen())
        session_->ExecuteQuietly(QStringLiteral("CLOSE ") + QString::fromStdString(cursor_));
}

bool PgAnswer::Fetch() {
    if (row_ + 1 < chunk_.Rows()) {
        ++row_;
        return true;
    }
    if (done_) {
        // Past the last row, so that ReadColumn refuses and further calls keep returning false.
        row_ = chunk_.Rows();
        return false;
    }
    chunk_ = session_->Run(QStringLiteral("FETCH FORWARD %1 FROM ").arg(kCursorRows) + QString::fromStdString(cursor_), {}, true);
    row_ = 0;
    // A short chunk means the cursor is drained: 130 rows come as 64, 64 and 2 with no fourth
    // trip, while 128 rows take a third, empty fetch to find the end.
    if (chunk_.Rows() < kCursorRows) done_ = true;
    if (chunk_.Rows() == 0) return false;
    return true;
}

bool PgAnswer::ReadColumn(int column, ValueSink& sink) {
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) FailArgument();
    // Refuses before the first Fetch (row_ is -1) and after the end.
    if (row_ < 0 || row_ >= chunk_.Rows()) FailNoCurrentRecord();
    return ReadPgValue(chunk_, row_, column, columns_[static_cast<std::size_t>(column)].valueClass, sink);
}

}  // namespace ado::detail
