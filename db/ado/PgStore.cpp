#include "db/ado/PgStore.h"

#include "db/ado/Failures.h"
#include "db/ado/PgSession.h"
#include "db/ado/PgTable.h"
#include "db/ado/PostgreSqlText.h"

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

PgStore::~PgStore() { Cancel(); }

QString PgStore::Statement(bool* answersKey) const {
    *answersKey = false;
    int n = 1;
    const auto mark = [&n] { return QStringLiteral("$") + QString::number(n++); };
    QString streamed;
    if (plan_.streamedColumn >= 0) {
        const QString object = QStringLiteral("CAST(CAST(") + mark() + QStringLiteral(" AS bigint) AS oid)");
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
    if (assignments.isEmpty()) return {};
    return QStringLiteral("UPDATE ") + table_.QuotedName() + QStringLiteral(" SET ") + assignments + table_.WhereKey(n);
}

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

void PgStore::Put(const char* data, qint64 size) {
    if (done_) FailIllegal("The value has been written already.");
    if (plan_.streamedColumn < 0) FailIllegal("The statement has no streamed value.");
    try {
        if (!begun_) Begin();
        PgSession& session = *table_.Session();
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

qint64 PgStore::Finish(std::optional<Key>* newKey) {
    if (done_) FailIllegal("The value has been written already.");
    if (newKey) newKey->reset();
    bool answersKey = false;
    const QString sql = Statement(&answersKey);
    if (sql.isEmpty()) {  // nothing was changed
        done_ = true;
        return 1;
    }
    PgSession& session = *table_.Session();
    try {
        const bool streamed = plan_.streamedColumn >= 0;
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
        PgParams params;
        if (streamed) params.push_back(PgInt(object_));
        for (const WriteValue& v : plan_.values) params.push_back(v.isNull ? PgNull() : PgText(v.text));
        if (!plan_.isInsert) table_.BindKey(params, plan_.key);
        done_ = true;
        const PgResult result = session.Run(sql, params);
        const qint64 rows = result.Affected();
        if (streamed) {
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
        done_ = true;
        if (newKey) newKey->reset();
        Cancel();
        throw;
    }
}

void PgStore::Cancel() noexcept {
    if (!begun_) return;
    begun_ = false;
    table_.Session()->ExecuteQuietly(postgresql::RollBackStore());
}

}  // namespace ado::detail
