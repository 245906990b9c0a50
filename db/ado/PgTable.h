#pragma once
// One user table of the PostgreSQL backend: its columns and key, the keys copied out in binary
// (COPY ... TO STDOUT streams them a row at a time, never the whole answer at once), a walk of a
// table without a key through a cursor, and the statements that read, store and delete by key.

#include "db/ado/Backend.h"
#include "db/ado/PgSession.h"

#include <memory>

namespace ado::detail {

class PgTable final : public Table {
public:
    PgTable(std::shared_ptr<PgSession> session, const QString& name);
    ~PgTable() override;

    const std::vector<ColumnInfo>& Columns() const override { return columns_; }
    int KeyWidth() const override { return static_cast<int>(keyColumns_.size()); }
    RecordKeys FetchKeys() override;
    qint64 Count() override;
    std::unique_ptr<Answer> Walk() override;
    ValueProbe Probe(int column, const Key& key) override;
    bool Read(int column, const Key& key, ValueSink& sink) override;
    std::unique_ptr<PendingStore> Insert(const std::vector<WriteValue>& values, int streamedColumn, qint64 streamedSize) override;
    std::unique_ptr<PendingStore> Update(const Key& key, const std::vector<WriteValue>& values, int streamedColumn,
                                         qint64 streamedSize) override;
    qint64 Delete(const Key& key) override;
    // No: a store is not told its size first, so inserts stage through a large object. (Told the
    // size, an insert would go as one binary COPY row, see PgStore; but COPY takes the table's
    // lock before its first byte, where a cancel then lands on the copy itself.)
    bool WritesInPlace() const override { return false; }

    // For the piece reader and the store.
    const std::shared_ptr<PgSession>& Session() const { return session_; }
    const QString& QuotedName() const { return quoted_; }
    QString QuotedColumn(int column) const;
    ValueClass ColumnClass(int column) const { return columns_.at(static_cast<std::size_t>(column)).valueClass; }
    bool IsLargeObject(int column) const { return columns_.at(static_cast<std::size_t>(column)).largeObject; }
    // " WHERE k1 = $n AND k2 = $n+1 ..." over the key columns, numbered from firstParameter.
    QString WhereKey(int firstParameter) const;
    void BindKey(PgParams& params, const Key& key) const;
    std::optional<Key> KeyFromValues(const std::vector<WriteValue>& values) const;
    bool HasGeneratedKey() const;
    int KeyColumn(std::size_t i) const { return keyColumns_.at(i); }
    Oid ColumnType(int column) const { return types_.at(static_cast<std::size_t>(column)); }

private:
    void Describe(const QString& name);
    void FindKey(const QString& name);

    std::shared_ptr<PgSession> session_;
    QString quoted_;
    std::vector<ColumnInfo> columns_;
    std::vector<Oid> types_;
    std::vector<int> keyColumns_;
};

[[noreturn]] void FailPgRowGone();

// "?" marks of a statement written for ODBC as libpq's $1, $2, ... from first on.
QString PgNumbered(const QString& sql, int first = 1);

}  // namespace ado::detail
