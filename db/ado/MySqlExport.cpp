// A column's values of every record in key order, in one statement (MySqlTable::ReadInOrder): the
// table joined with MariaDB's Sequence engine answers a row per piece of each value, fetched
// unbuffered, so that no value is ever whole in memory and the records cost no round trip each.

#include "db/ado/Failures.h"
#include "db/ado/MySqlAnswer.h"
#include "db/ado/MySqlStatement.h"
#include "db/ado/MySqlTable.h"

#include <QStringDecoder>

namespace ado::detail {
namespace {

// As the piece reader's: 4 MiB a row, and 1 Mi characters of text are at most 4 MiB of UTF-8.
constexpr qint64 kPieceBytes = 4 * 1024 * 1024;
constexpr qint64 kPieceChars = 1024 * 1024;

}  // namespace

bool MySqlTable::KeyIsPrimary() {
    // SHOW INDEX: Key_name third, Seq_in_index fourth, Column_name fifth; in index order.
    MySqlAnswer answer(session_, QStringLiteral("SHOW INDEX FROM ") + quoted_);
    std::vector<QString> primary;
    while (answer.Fetch())
        if (answer.Text(2) == QLatin1String("PRIMARY")) primary.push_back(answer.Text(4));
    if (primary.size() != keyColumns_.size()) return false;
    for (std::size_t i = 0; i < primary.size(); ++i)
        if (primary[i].compare(columns_.at(static_cast<std::size_t>(keyColumns_[i])).name, Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

void MySqlTable::ReadInOrder(int column, const RecordKeys& keys, OrderedValueSink& sink) {
    const ValueClass valueClass = ColumnClass(column);
    const bool text = valueClass == ValueClass::Text;
    if ((valueClass != ValueClass::Binary && !text) || keyColumns_.empty() ||
        session_->PieceStatementKind() != PieceStatement::Sequence || !KeyIsPrimary())
        return Table::ReadInOrder(column, keys, sink);

    const QString value = QStringLiteral("v.") + QuotedColumn(column);
    const QString piece = QString::number(text ? kPieceChars : kPieceBytes);
    const QString length = (text ? QStringLiteral("CHAR_LENGTH(") : QStringLiteral("LENGTH(")) + value + QLatin1Char(')');
    QString order;
    for (int key : keyColumns_)
        order += (order.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("v.") + QuotedColumn(key);
    // STRAIGHT_JOIN keeps the table first, read in the order of its primary key (forced: else the
    // server reads the table whole and sorts the pieces in a temporary table), and each record's
    // pieces come in the Sequence engine's own order;
    // the piece numbers are checked as they come all the same. The statement runs for as long as
    // the values take to be written out, so the server's statement limit is off for it.
    const QString sql =
        QStringLiteral("SET STATEMENT max_statement_time = 0 FOR SELECT SUBSTRING(%1, p.n * %2 + 1, %2), p.n, %1 IS NULL FROM ")
            .arg(value, piece) +
        quoted_ +
        QStringLiteral(
            " v STRAIGHT_JOIN (SELECT seq AS n FROM seq_0_to_65535) p ON p.n < GREATEST(CEILING(COALESCE(%1, 0) / %2), 1) ORDER "
            "BY ")
            .arg(length, piece) +
        order;
    MySqlStatement statement(session_, sql);
    statement.StopWhenLetGo();
    statement.Execute();
    QStringDecoder decoder(QStringDecoder::Utf8);
    qint64 record = -1;
    ValueSink* into = nullptr;
    bool isNull = false;
    qint64 expected = 0;
    while (statement.Fetch()) {
        const qint64 n = statement.Integer(1);
        if (n == 0) {
            if (into && !sink.End(record, isNull)) return;
            into = &sink.Begin(++record);
            isNull = statement.Integer(2) != 0;
            decoder.resetState();
            expected = 0;
        }
        if (!into || n != expected) Fail(hr::Fail, "The server answered the pieces of the value out of order.");
        ++expected;
        if (!isNull) statement.ReadColumn(0, text, *into, decoder);
    }
    if (into) sink.End(record, isNull);
}

}  // namespace ado::detail
