#include "db/ado/MySqlAnswer.h"

#include "db/ado/Failures.h"

#include <QStringDecoder>

#include <charconv>

namespace ado::detail {
namespace {

constexpr unsigned int kBinaryCharset = 63;
constexpr qsizetype kTextBlock = 256 * 1024;

// The row as the library holds it, copied out (the library's buffer goes with the next fetch).
std::vector<std::optional<QByteArray>> CopyRow(MYSQL_ROW row, const unsigned long* lengths, unsigned int count) {
    std::vector<std::optional<QByteArray>> values(count);
    for (unsigned int i = 0; i < count; ++i)
        if (row[i]) values[i] = QByteArray(row[i], static_cast<qsizetype>(lengths[i]));
    return values;
}

}  // namespace

ColumnInfo ClassifyMySqlField(const MYSQL_FIELD& field) {
    ColumnInfo info;
    info.name = QString::fromUtf8(field.name, static_cast<qsizetype>(field.name_length));
    info.nullable = (field.flags & NOT_NULL_FLAG) == 0;
    info.autoIncrement = (field.flags & AUTO_INCREMENT_FLAG) != 0;
    const bool binary = field.charsetnr == kBinaryCharset;
    // The types Connector/ODBC's Unicode driver reported, so that fields read the same either way.
    switch (field.type) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        info.valueClass = binary ? ValueClass::Binary : ValueClass::Text;
        info.adoType = binary ? adLongVarBinary : adLongVarWChar;
        break;
    case MYSQL_TYPE_STRING:
        info.valueClass = binary ? ValueClass::Binary : ValueClass::Text;
        info.adoType = binary ? adBinary : adVarWChar;
        break;
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
        info.valueClass = binary ? ValueClass::Binary : ValueClass::Text;
        info.adoType = binary ? adVarBinary : adVarWChar;
        break;
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
        info.valueClass = ValueClass::Integer;
        info.adoType = adSmallInt;
        break;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
        info.valueClass = ValueClass::Integer;
        info.adoType = adInteger;
        break;
    case MYSQL_TYPE_LONGLONG:
        info.valueClass = ValueClass::Integer;
        info.adoType = adBigInt;
        break;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        info.valueClass = ValueClass::Real;
        info.adoType = adDouble;
        break;
    default:
        info.valueClass = ValueClass::Other;
        info.adoType = adVarWChar;
        break;
    }
    return info;
}

MySqlAnswer::MySqlAnswer(std::shared_ptr<MySqlSession> session, const QString& statement) : session_(std::move(session)) {
    MYSQL* mysql = session_->Ready();
    const QByteArray sql = statement.toUtf8();
    if (mysql_real_query(mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        session_->Raise("The statement failed.");
    result_ = mysql_use_result(mysql);
    if (!result_) {
        // A statement that should answer rows but whose answer cannot be read fails here: read as
        // "no rows", a catalog list would come back empty instead of failing.
        if (mysql_field_count(mysql) != 0) session_->Raise("The statement's answer could not be read.");
        keptAll_ = true;
        return;
    }
    const unsigned int count = mysql_num_fields(result_);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
    for (unsigned int i = 0; i < count; ++i) {
        columns_.push_back(ClassifyMySqlField(fields[i]));
        // Numbers and dates carry the binary character set too, yet are read as their text.
        binary_.push_back(columns_.back().valueClass == ValueClass::Binary);
    }
    session_->Hold(this);
}

MySqlAnswer::~MySqlAnswer() { Free(); }

void MySqlAnswer::Free() noexcept {
    libraryRow_ = nullptr;
    if (!result_) return;
    session_->Release(this);
    // Reads what is left of the answer, so that the connection takes the next statement.
    if (session_->IsOpen()) mysql_free_result(result_);
    result_ = nullptr;
}

void MySqlAnswer::LetGo() noexcept {
    if (!result_) return;
    // The rest of the rows move into memory: the answer reads on as if it held the connection.
    try {
        const unsigned int count = mysql_num_fields(result_);
        // The current row lives in the library's buffer, which goes with the result.
        if (libraryRow_) row_ = CopyRow(libraryRow_, lengths_, count);
        libraryRow_ = nullptr;
        while (MYSQL_ROW row = mysql_fetch_row(result_)) kept_.push_back(CopyRow(row, mysql_fetch_lengths(result_), count));
    } catch (...) {
        kept_.clear();
    }
    keptAll_ = true;
    session_->Release(this);
    mysql_free_result(result_);
    result_ = nullptr;
}

bool MySqlAnswer::Fetch() {
    row_.clear();
    libraryRow_ = nullptr;
    if (keptAll_) {
        if (kept_.empty()) return false;
        row_ = std::move(kept_.front());
        kept_.pop_front();
        return true;
    }
    if (!session_->IsOpen()) FailClosed();
    MYSQL_ROW row = mysql_fetch_row(result_);
    if (!row) {
        const bool failed = mysql_errno(session_->Handle()) != 0;
        if (failed) {
            const MySqlDiagnostic diagnostic = DiagnosticOf(session_->Handle());
            Free();
            RaiseMySql(session_->ErrorRecords(), diagnostic, "The next row could not be read.");
        }
        Free();
        keptAll_ = true;
        return false;
    }
    // Read in place: a key listing makes no copy of each row.
    libraryRow_ = row;
    lengths_ = mysql_fetch_lengths(result_);
    return true;
}

const char* MySqlAnswer::Data(int column, qsizetype* size) const {
    if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) FailArgument();
    if (libraryRow_) {
        *size = static_cast<qsizetype>(lengths_[column]);
        return libraryRow_[column];
    }
    if (row_.empty()) FailNoCurrentRecord();
    const std::optional<QByteArray>& value = row_[static_cast<std::size_t>(column)];
    *size = value ? value->size() : 0;
    return value ? value->constData() : nullptr;
}

bool MySqlAnswer::IsNull(int column) const {
    qsizetype size = 0;
    return Data(column, &size) == nullptr;
}

std::optional<qint64> MySqlAnswer::Integer(int column) const {
    qsizetype size = 0;
    const char* data = Data(column, &size);
    if (!data) return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(data, data + size, value);
    if (error != std::errc() || end != data + size) return std::nullopt;
    return value;
}

QString MySqlAnswer::Text(int column) const {
    qsizetype size = 0;
    const char* data = Data(column, &size);
    return data ? QString::fromUtf8(data, size) : QString();
}

bool MySqlAnswer::ReadColumn(int column, ValueSink& sink) {
    qsizetype size = 0;
    const char* data = Data(column, &size);
    if (!data) return false;
    if (binary_.at(static_cast<std::size_t>(column))) {
        sink.Bytes(data, size);
        return true;
    }
    // In blocks, a character split between two waiting in the decoder: a piece never splits one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    for (qsizetype at = 0; at < size; at += kTextBlock) {
        const QString piece = decoder.decode(QByteArrayView(data + at, std::min(kTextBlock, size - at)));
        if (!piece.isEmpty()) sink.Text(piece);
    }
    return true;
}

}  // namespace ado::detail
