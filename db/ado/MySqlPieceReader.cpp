#include "db/ado/MySqlPieceReader.h"

#include "db/ado/Failures.h"
#include "db/ado/MySqlStatement.h"
#include "db/ado/MySqlTable.h"

#include <QStringDecoder>

#include <optional>

namespace ado::detail {
namespace {

// A row per piece keeps the library's buffer at one piece: 4 MiB, and text's 1 Mi characters
// are at most 4 MiB of UTF-8 too.
constexpr qint64 kPieceBytes = 4 * 1024 * 1024;
constexpr qint64 kPieceChars = 1024 * 1024;
// MySQL stops a recursive CTE at 1000 rows unless told otherwise (cte_max_recursion_depth).
constexpr int kCteRows = 1000;

// Counts what passes through, in the server's units: bytes, or characters (a surrogate pair is one).
class CountingSink final : public ValueSink {
public:
    explicit CountingSink(ValueSink& target) : target_(target) {}
    qint64 units = 0;
    void Bytes(const char* data, qint64 size) override {
        units += size;
        target_.Bytes(data, size);
    }
    void Text(QStringView text) override {
        for (const QChar c : text)
            if (!c.isLowSurrogate()) ++units;
        target_.Text(text);
    }

private:
    ValueSink& target_;
};

// Every piece read from one snapshot (InnoDB): an update committed between two statements must
// not give a mix of two values. The transaction ends however the read ends.
class ReadSnapshot {
public:
    explicit ReadSnapshot(MySqlSession& session) : session_(session) {
        // Without SESSION this sets the next transaction only; a server configured for READ
        // COMMITTED would otherwise take a new snapshot for every statement.
        session_.Execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
        session_.Execute(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT"));
    }
    ~ReadSnapshot() { session_.ExecuteQuietly(QStringLiteral("COMMIT")); }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    MySqlSession& session_;
};

}  // namespace

MySqlPieceReader::MySqlPieceReader(MySqlTable& table, int column, Key key)
    : table_(table),
      column_(column),
      key_(std::move(key)),
      text_(table.ColumnClass(column) == ValueClass::Text),
      piece_(text_ ? kPieceChars : kPieceBytes) {}

MySqlPieceReader::~MySqlPieceReader() = default;

bool MySqlPieceReader::CanPrime(MySqlTable& table, int column) {
    const ValueClass valueClass = table.ColumnClass(column);
    return (valueClass == ValueClass::Binary || valueClass == ValueClass::Text) &&
           table.Session()->PieceStatementKind() == PieceStatement::Sequence;
}

ValueProbe MySqlPieceReader::Prime() {
    try {
        StartInOne(true);
    } catch (const ComError&) {
        if (!table_.Session()->SequenceMissing()) throw;
        // The value's size the plain way; the read then takes the kind the server has.
        statement_.reset();
        MySqlStatement s(table_.Session(), QStringLiteral("SELECT LENGTH(") + table_.QuotedColumn(column_) +
                                               QStringLiteral(") FROM ") + table_.QuotedName() + table_.WhereKey());
        table_.BindKey(s, key_);
        s.Execute();
        if (!s.Fetch()) FailRowGone();
        probe_.isNull = s.IsNull(0);
        probe_.size = probe_.isNull ? 0 : s.Integer(0);
    }
    return probe_;
}

bool MySqlPieceReader::IsPrimedFor(int column, const Key& key) const {
    return statement_ && statement_->ResultOpen() && nextPiece_ == 0 && column == column_ && key == key_;
}

bool MySqlPieceReader::Read(ValueSink& sink) {
    const ValueClass valueClass = table_.ColumnClass(column_);
    if (valueClass != ValueClass::Binary && valueClass != ValueClass::Text) return ReadWhole(sink);
    if (IsPrimedFor(column_, key_)) {
        if (probe_.isNull) return EndOfNull();
        ReadRows(sink);
        return true;
    }
    const PieceStatement kind = table_.Session()->PieceStatementKind();
    // One statement reads from one snapshot by itself; the others need one around them all.
    std::optional<ReadSnapshot> snapshot;
    if (kind != PieceStatement::Sequence) snapshot.emplace(*table_.Session());
    if (kind == PieceStatement::PerPiece) return ReadPerPiece(sink, 0);
    try {
        StartInOne(kind == PieceStatement::Sequence);
    } catch (const ComError&) {
        if (kind != PieceStatement::Sequence || !table_.Session()->SequenceMissing()) throw;
        statement_.reset();
        return Read(sink);
    }
    if (probe_.isNull) return EndOfNull();
    ReadRows(sink);
    if (nextPiece_ < pieces_) ReadPerPiece(sink, nextPiece_);
    return true;
}

bool MySqlPieceReader::ReadWhole(ValueSink& sink) {
    MySqlStatement s(table_.Session(), QStringLiteral("SELECT ") + table_.QuotedColumn(column_) + QStringLiteral(" FROM ") +
                                           table_.QuotedName() + table_.WhereKey());
    table_.BindKey(s, key_);
    s.Execute();
    if (!s.Fetch()) FailRowGone();
    QStringDecoder decoder(QStringDecoder::Utf8);
    return s.ReadColumn(0, true, sink, decoder);
}

void MySqlPieceReader::StartInOne(bool sequence) {
    sequence_ = sequence;
    statement_ = table_.TakePieceStatement(column_, sequence);
    if (!statement_) Prepare(sequence);
    statement_->ClearParameters();
    table_.BindKey(*statement_, key_);
    statement_->Execute();
    nextPiece_ = 0;
    if (!statement_->Fetch()) FailRowGone();
    probe_.isNull = statement_->IsNull(2);
    probe_.size = probe_.isNull ? 0 : statement_->Integer(2);
    pieces_ = probe_.isNull ? 0 : statement_->Integer(3);
    if (pieces_ > 1) statement_->StopWhenLetGo();
}

void MySqlPieceReader::Prepare(bool sequence) {
    const QString value = QStringLiteral("v.") + table_.QuotedColumn(column_);
    const QString p = QString::number(piece_);
    const QString length = (text_ ? QStringLiteral("CHAR_LENGTH(") : QStringLiteral("LENGTH(")) + value + QLatin1Char(')');
    // The first row also tells the size (bytes) and how many pieces the value has; a NULL value
    // still answers that one row, a value of no length too.
    QString sql = QStringLiteral(
                      "SELECT SUBSTRING(%1, p.n * %3 + 1, %3), p.n, IF(p.n = 0, LENGTH(%1), NULL), "
                      "IF(p.n = 0, CEILING(COALESCE(%2, 0) / %3), NULL) FROM ")
                      .arg(value, length, p) +
                  table_.QuotedName() + QStringLiteral(" v JOIN ");
    if (sequence)
        // The range on the engine's own key keeps the rows in order without a sort.
        sql += QStringLiteral("(SELECT seq AS n FROM seq_0_to_65535) p");
    else
        sql = QStringLiteral("WITH RECURSIVE p(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM p WHERE n < %1) ").arg(kCteRows - 1) +
              sql + QStringLiteral("p");
    sql += table_.WhereKey(QStringLiteral("v"));
    sql += (table_.KeyWidth() > 0 ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) +
           QStringLiteral("p.n < GREATEST(CEILING(COALESCE(%1, 0) / %2), 1) ORDER BY p.n").arg(length, p);
    // The one statement runs for as long as the rows take to be read (a slow link, a slow disk),
    // so the server's statement limit is off for it; the socket's time-outs still bound each wait
    // for the server.
    if (mariadb_connection(table_.Session()->Handle()))
        sql.prepend(QStringLiteral("SET STATEMENT max_statement_time = 0 FOR "));
    else
        sql.replace(sql.indexOf(QStringLiteral("SELECT SUBSTRING(")), 6, QStringLiteral("SELECT /*+ MAX_EXECUTION_TIME(0) */"));
    statement_ = std::make_unique<MySqlStatement>(table_.Session(), sql);
}

void MySqlPieceReader::ReadRows(ValueSink& sink) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    do {
        if (statement_->Integer(1) != nextPiece_) Fail(hr::Fail, "The server answered the pieces of the value out of order.");
        statement_->ReadColumn(0, text_, sink, decoder);
        ++nextPiece_;
    } while (statement_->Fetch());
    // Every row read: the statement can run again for the next value. (A read that fails on the
    // way drops it instead, with whatever state it was left in.)
    table_.GiveBackPieceStatement(column_, sequence_, std::move(statement_));
}

bool MySqlPieceReader::EndOfNull() {
    // A NULL value answers its one row only.
    while (statement_->Fetch()) {
    }
    table_.GiveBackPieceStatement(column_, sequence_, std::move(statement_));
    return false;
}

bool MySqlPieceReader::ReadPerPiece(ValueSink& sink, qint64 firstPiece) {
    const QString sql = QStringLiteral("SELECT SUBSTRING(") + table_.QuotedColumn(column_) + QStringLiteral(", ?, ?) FROM ") +
                        table_.QuotedName() + table_.WhereKey();
    QStringDecoder decoder(QStringDecoder::Utf8);
    for (qint64 piece = firstPiece;; ++piece) {
        MySqlStatement s(table_.Session(), sql);
        s.BindInt64(piece * piece_ + 1);
        s.BindInt64(piece_);
        table_.BindKey(s, key_);
        s.Execute();
        if (!s.Fetch()) FailRowGone();
        CountingSink counter(sink);
        if (!s.ReadColumn(0, text_, counter, decoder)) return piece != 0;
        if (counter.units < piece_) return true;
    }
}

}  // namespace ado::detail
