/*
 * Writes one row, by INSERT or UPDATE, with at most one large value that arrives in pieces, so
 * that either all of it is stored or none. An insert of known size into a bytea or text column
 * streams through a binary COPY if the other values allow it; other streamed values are staged in
 * a server large object, which the final statement reads. The first Put picks the route, or Finish
 * if there was no Put. Finish writes, checks for a cancel, commits and only then hands out the
 * key. begun_ and copying_ record what is open on the session, and Cancel undoes just that.
 */
#include "db/ado/PgStore.h"

#include "db/ado/Failures.h"
#include "db/ado/PgSession.h"
#include "db/ado/PgTable.h"
#include "db/ado/PostgreSqlText.h"

#include <QtEndian>

#include <limits>

namespace ado::detail {
namespace {

// One lowrite each: a piece the server takes in one message and libpq holds once.
constexpr qint64 kStagedPiece = 1024 * 1024;
// INV_WRITE
constexpr int kWriteObject = 0x20000;

void Append(QString& list, const QString& item) {
    if (!list.isEmpty()) list += QStringLiteral(", ");
    list += item;
}

}  // namespace

PgStore::PgStore(PgTable& table, Plan plan) : table_(table), plan_(std::move(plan)) {}

// A store dropped before Finish rolls back what it began. After a successful Finish both flags are
// false, so nothing is sent.
PgStore::~PgStore() { Cancel(); }

// Builds the statement with its parameters numbered in the order Finish binds them: the staged
// object, the plain values, the key. An update with a streamed column and two values uses $1 for
// the object, $2 and $3 for the values, and the key starts at $4. answersKey tells Finish whether
// the insert returns the generated key.
QString PgStore::Statement(bool* answersKey) const {
    *answersKey = false;
    int n = 1;
    const auto mark = [&n] { return QStringLiteral("$") + QString::number(n++); };
    QString streamed;
    if (plan_.streamedColumn >= 0) {
        // The mark is taken here, before any other, so the object is $1 even though its column
        // comes last in the lists. Its number travels as a bigint because an oid is unsigned and
        // may exceed a signed 32-bit integer.
        const QString object = QStringLiteral("CAST(CAST(") + mark() + QStringLiteral(" AS bigint) AS oid)");
        // A large object column stores the object's number itself. Other columns get the content,
        // read back by lo_get as bytes and, for text, decoded as UTF-8.
        if (table_.IsLargeObject(plan_.streamedColumn))
            streamed = object;
        else if (table_.ColumnClass(plan_.streamedColumn) == ValueClass::Text)
            streamed = QStringLiteral("convert_from(lo_get(") + object + QStringLiteral("), 'UTF8')");
        else
            streamed = QStringLiteral("lo_get(") + object + QLatin1Char(')');
    }
    if (plan_.isInsert) {
        QString names, marks;
        for (const WriteValue& v : plan_.values) {
            Append(names, table_.QuotedColumn(v.column));
            Append(marks, mark());
        }
        if (!streamed.isEmpty()) {
            Append(names, table_.QuotedColumn(plan_.streamedColumn));
            Append(marks, streamed);
        }
        QString sql = QStringLiteral("INSERT INTO ") + table_.QuotedName();
        sql += names.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                               : QStringLiteral(" (") + names + QStringLiteral(") VALUES (") + marks + QLatin1Char(')');
        // The generated value comes with the insert itself (a sequence's lastval() would be any
        // insert's of the session, a trigger's included).
        if (!plan_.knownKey && table_.HasGeneratedKey()) {
            sql += QStringLiteral(" RETURNING CAST(") + table_.QuotedColumn(table_.KeyColumn(0)) + QStringLiteral(" AS bigint)");
            *answersKey = true;
        }
        return sql;
    }
    QString assignments;
    for (const WriteValue& v : plan_.values) Append(assignments, table_.QuotedColumn(v.column) + QStringLiteral(" = ") + mark());
    if (!streamed.isEmpty()) Append(assignments, table_.QuotedColumn(plan_.streamedColumn) + QStringLiteral(" = ") + streamed);
    // An update that sets nothing has no valid SQL; the empty string tells Finish to send nothing.
    if (assignments.isEmpty()) return {};
    // n is now the first unused parameter number, so the key's marks follow those of the SET list.
    return QStringLiteral("UPDATE ") + table_.QuotedName() + QStringLiteral(" SET ") + assignments + table_.WhereKey(n);
}

// Decides whether the value can go by COPY. That only inserts, and the field's length precedes its
// bytes, so the size must be known up front. Bytea and text qualify because their binary form is
// the bytes themselves, which lets pieces pass through unchanged.
bool PgStore::Copies() const {
    if (!plan_.isInsert || plan_.streamedColumn < 0 || plan_.streamedSize < 0 || table_.IsLargeObject(plan_.streamedColumn))
        return false;
    const ValueClass streamed = table_.ColumnClass(plan_.streamedColumn);
    if (streamed != ValueClass::Binary && streamed != ValueClass::Text) return false;
    if (table_.ColumnType(plan_.streamedColumn) != pgtype::Bytea && table_.ColumnType(plan_.streamedColumn) != pgtype::Text)
        return false;
    // These are the types StartCopy knows how to encode in binary. A type added here needs its
    // encoding there; any other sends the store through a large object.
    for (const WriteValue& v : plan_.values) switch (table_.ColumnType(v.column)) {
        case pgtype::Text:
        case pgtype::Varchar:
        case pgtype::Int2:
        case pgtype::Int4:
        case pgtype::Int8: break;
        default: return false;
        }
    return true;
}

// Opens the transaction and the COPY, then sends all that precedes the streamed bytes. The
// streamed column is named last so that its data can follow as the open end of the row.
void PgStore::StartCopy() {
    PgSession& session = *table_.Session();
    begun_ = true;
    session.Execute(postgresql::BeginStore());
    QString names;
    for (const WriteValue& v : plan_.values) Append(names, table_.QuotedColumn(v.column));
    Append(names, table_.QuotedColumn(plan_.streamedColumn));
    session.StartCopyIn(QStringLiteral("COPY ") + table_.QuotedName() + QStringLiteral(" (") + names +
                        QStringLiteral(") FROM STDIN (FORMAT binary)"));
    // Set as soon as the server expects data, so that a failure below makes Cancel end the copy
    // before rolling back.
    copying_ = true;
    // The header, the row's field count, every other value, then the streamed value's length.
    QByteArray head("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19);
    auto int16 = [&head](qint16 value) {
        char bytes[2];
        qToBigEndian(value, bytes);
        head.append(bytes, 2);
    };
    auto int32 = [&head](qint32 value) {
        char bytes[4];
        qToBigEndian(value, bytes);
        head.append(bytes, 4);
    };
    // The row's field count includes the streamed column: two plain values give 3.
    int16(static_cast<qint16>(plan_.values.size() + 1));
    for (const WriteValue& v : plan_.values) {
        if (v.isNull) {
            // A length of -1 stands for NULL and no bytes follow it.
            int32(-1);
            continue;
        }
        const Oid type = table_.ColumnType(v.column);
        if (type == pgtype::Text || type == pgtype::Varchar) {
            const QByteArray text = v.text.toUtf8();
            int32(static_cast<qint32>(text.size()));
            head.append(text);
            continue;
        }
        bool ok = false;
        const qint64 number = v.text.trimmed().toLongLong(&ok);
        if (!ok) Fail(code::TypeMismatch, "The value for " + table_.QuotedColumn(v.column).toStdString() + " is not a number.");
        // The width must match the column's type exactly. An Int4 value of 7 goes out as the
        // length 00 00 00 04, then 00 00 00 07.
        const int width = type == pgtype::Int2 ? 2 : type == pgtype::Int4 ? 4 : 8;
        int32(width);
        char bytes[8];
        if (width == 2)
            qToBigEndian(static_cast<qint16>(number), bytes);
        else if (width == 4)
            qToBigEndian(static_cast<qint32>(number), bytes);
        else
            qToBigEndian(number, bytes);
        head.append(bytes, width);
    }
    // The length goes out as a signed 32-bit number, so a larger size cannot be expressed. The
    // copy is already open here; the caller's handler aborts it through Cancel.
    if (plan_.streamedSize > std::numeric_limits<qint32>::max())
        Fail(code::FeatureNotAvailable, "The value is larger than the 1 GiB a PostgreSQL field holds; nothing was written.");
    int32(static_cast<qint32>(plan_.streamedSize));
    session.PutCopyData(head.constData(), head.size());
}

qint64 PgStore::FinishCopy(std::optional<Key>* newKey) {
    PgSession& session = *table_.Session();
    // The server was promised exactly streamedSize bytes. With fewer sent, the copy is aborted by
    // message; copying_ is cleared first so that Cancel does not end it a second time and only
    // rolls back.
    if (sent_ != plan_.streamedSize) {
        copying_ = false;
        session.EndCopyIn("the value ended at another size than it said");
        Fail(hr::Fail, "The value's pieces did not add up to the size it was given; nothing was written.");
    }
    // A field count of -1 where the next row would start marks the end of the binary data.
    const char trailer[2] = {'\xff', '\xff'};
    session.PutCopyData(trailer, 2);
    copying_ = false;
    const qint64 rows = session.EndCopyIn();
    std::optional<Key> key = plan_.knownKey;
    // COPY returns no rows, so the key takes a query of its own. pg_get_serial_sequence parses its
    // first argument as an identifier, hence the quoted table name, but takes the column name
    // literally. Without a sequence it gives NULL, and the key stays empty.
    if (!key && table_.HasGeneratedKey() && rows > 0) {
        // The session's own last value of the key's sequence, taken in the store's transaction.
        const PgResult id = session.Run(
            QStringLiteral("SELECT CAST(currval(pg_get_serial_sequence($1, $2)) AS bigint)"),
            {PgText(table_.QuotedName()), PgText(table_.Columns().at(static_cast<std::size_t>(table_.KeyColumn(0))).name)});
        if (const std::optional<qint64> value = id.Integer(0, 0)) key = Key{QVariant::fromValue(*value)};
    }
    if (session.CancelMarked()) Fail(hr::Fail, "The store was cancelled; nothing was written.");
    session.Execute(postgresql::CommitStore());
    // Cleared only after the commit went through; if that throws, Finish's handler still rolls
    // back.
    begun_ = false;
    if (newKey && rows > 0) *newKey = key;
    return rows;
}

// Opens the transaction and creates the large object that collects the pieces. The descriptor from
// lo_open is valid only within this transaction, so the writes must all run inside it.
void PgStore::Begin() {
    PgSession& session = *table_.Session();
    // Taken as begun before it is asked for: a Cancel of the request may come after the server ran it.
    begun_ = true;
    session.Execute(postgresql::BeginStore());
    object_ = session.Run(QStringLiteral("SELECT CAST(lo_create(0) AS bigint)")).Integer(0, 0).value_or(0);
    descriptor_ = session
                      .RunPrepared(QStringLiteral("SELECT lo_open(CAST(CAST($1 AS bigint) AS oid), CAST($2 AS integer))"),
                                   {PgInt(object_), PgInt(kWriteObject)})
                      .Integer(0, 0)
                      .value_or(-1);
}

// Takes the next piece of the streamed value; the first call opens the transaction. A call refused
// by the two checks up front leaves the work so far untouched, while a failure after them rolls
// everything back.
void PgStore::Put(const char* data, qint64 size) {
    if (done_) FailIllegal("The value has been written already.");
    if (plan_.streamedColumn < 0) FailIllegal("The statement has no streamed value.");
    try {
        PgSession& session = *table_.Session();
        if (copying_ || (!begun_ && Copies())) {
            if (!copying_) StartCopy();
            // Checked before sending, so the field never overruns its announced length: with a
            // size of 10 and 8 bytes sent, a piece of 3 is refused.
            if (sent_ + size > plan_.streamedSize)
                Fail(hr::Fail, "The value is longer than the size it was given; nothing was written.");
            session.PutCopyData(data, size);
            sent_ += size;
            return;
        }
        if (!begun_) Begin();
        // A piece of 2.5 MiB becomes writes of 1, 1 and 0.5 MiB. fromRawData does not copy, so the
        // caller's buffer must stay valid until RunPrepared has its answer.
        for (qint64 at = 0; at < size; at += kStagedPiece) {
            const qint64 piece = std::min(kStagedPiece, size - at);
            session.RunPrepared(QStringLiteral("SELECT lowrite(CAST($1 AS integer), $2)"),
                                {PgInt(descriptor_), PgBytes(QByteArray::fromRawData(data + at, static_cast<qsizetype>(piece)))});
        }
    } catch (...) {
        Cancel();
        throw;
    }
}

// Completes the store and returns the rows written. newKey is emptied first and filled only after
// the commit, so a failed store never leaves a key in it.
qint64 PgStore::Finish(std::optional<Key>* newKey) {
    if (done_) FailIllegal("The value has been written already.");
    if (newKey) newKey->reset();
    bool answersKey = false;
    const QString sql = Statement(&answersKey);
    if (sql.isEmpty()) {  // nothing was changed
        done_ = true;
        // Counts as one row although the server was not asked whether the key exists.
        return 1;
    }
    PgSession& session = *table_.Session();
    try {
        if (copying_ || (!begun_ && Copies())) {
            // Reached when no piece was put; a value of size 0 is then stored as an empty field.
            if (!copying_) StartCopy();
            done_ = true;
            return FinishCopy(newKey);
        }
        const bool streamed = plan_.streamedColumn >= 0;
        // Without any Put the object is created here and stays empty, so the column receives an
        // empty value.
        if (streamed && !begun_) Begin();
        if (!begun_) {
            // In a transaction of its own, so that a Cancel that reaches the server only once the
            // statement has ended still undoes it.
            begun_ = true;
            session.Execute(postgresql::BeginStore());
        }
        qint64 previous = 0;
        if (streamed) {
            session.RunPrepared(QStringLiteral("SELECT lo_close(CAST($1 AS integer))"), {PgInt(descriptor_)});
            // Updating a large object column overwrites the only number the row holds for its old
            // object, so it is read before the update. NULL reads as 0, meaning there is nothing
            // to remove.
            if (!plan_.isInsert && table_.IsLargeObject(plan_.streamedColumn)) {
                PgParams keyParams;
                table_.BindKey(keyParams, plan_.key);
                const PgResult old =
                    session.Run(QStringLiteral("SELECT CAST(") + table_.QuotedColumn(plan_.streamedColumn) +
                                    QStringLiteral(" AS bigint) FROM ") + table_.QuotedName() + table_.WhereKey(1),
                                keyParams);
                previous = old.Integer(0, 0).value_or(0);
            }
        }
        // This order must match the numbering in Statement.
        PgParams params;
        if (streamed) params.push_back(PgInt(object_));
        for (const WriteValue& v : plan_.values) params.push_back(v.isNull ? PgNull() : PgText(v.text));
        if (!plan_.isInsert) table_.BindKey(params, plan_.key);
        done_ = true;
        const PgResult result = session.Run(sql, params);
        const qint64 rows = result.Affected();
        if (streamed) {
            // For a bytea or text column the object was only staging, and the statement has copied
            // its content. For a large object column the row now refers to the new object, and the
            // one it replaced is removed. Both happen before the commit, so a rollback restores
            // them.
            if (!table_.IsLargeObject(plan_.streamedColumn))
                session.RunPrepared(QStringLiteral("SELECT lo_unlink(CAST(CAST($1 AS bigint) AS oid))"), {PgInt(object_)});
            else if (rows > 0 && previous != 0 && previous != object_)
                session.RunPrepared(QStringLiteral("SELECT lo_unlink(CAST(CAST($1 AS bigint) AS oid))"), {PgInt(previous)});
        }
        // A Cancel that came while the server wrote is honoured up to the commit.
        if (session.CancelMarked()) Fail(hr::Fail, "The store was cancelled; nothing was written.");
        session.Execute(postgresql::CommitStore());
        begun_ = false;
        if (newKey && plan_.isInsert && rows > 0) {
            if (plan_.knownKey)
                *newKey = plan_.knownKey;
            else if (answersKey && result.Rows() > 0)
                if (const std::optional<qint64> id = result.Integer(0, 0)) *newKey = Key{QVariant::fromValue(*id)};
        }
        return rows;
    } catch (...) {
        // Closes the store for good: later calls to Put or Finish are refused.
        done_ = true;
        if (newKey) newKey->reset();
        Cancel();
        throw;
    }
}

// Undoes whatever is open and does nothing otherwise, so repeated calls do no harm. An open copy
// must end first, since the connection takes no other statement, the rollback included, while it
// expects copy data.
void PgStore::Cancel() noexcept {
    if (copying_) {
        copying_ = false;
        // The records keep what ended the store, not the copy's refusal that follows.
        const Errors kept = table_.Session()->ErrorRecords();
        try {
            table_.Session()->EndCopyIn("cancelled");
        } catch (const ComError&) {
        }
        table_.Session()->ErrorRecords() = kept;
    }
    if (!begun_) return;
    begun_ = false;
    table_.Session()->ExecuteQuietly(postgresql::RollBackStore());
}

}  // namespace ado::detail
