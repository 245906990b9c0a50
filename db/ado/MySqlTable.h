#pragma once
// One user table of the MySQL backend: its columns and key, the keys fetched unbuffered, a walk of
// a table without a key, and the statements that read, store and delete by key.

#include "db/ado/Backend.h"
#include "db/ado/MySqlSession.h"

#include <map>
#include <memory>

namespace ado::detail {

class MySqlPieceReader;
class MySqlStatement;

class MySqlTable final : public Table {
public:
    MySqlTable(std::shared_ptr<MySqlSession> session, const QString& name);
    ~MySqlTable() override;

    const std::vector<ColumnInfo>& Columns() const override { return columns_; }
    int KeyWidth() const override { return static_cast<int>(keyColumns_.size()); }
    RecordKeys FetchKeys() override;
    qint64 Count() override;
    std::unique_ptr<Answer> Walk() override;
    ValueProbe Probe(int column, const Key& key) override;
    bool Read(int column, const Key& key, ValueSink& sink) override;
    // In MySqlExport.cpp.
    void ReadInOrder(int column, const RecordKeys& keys, OrderedValueSink& sink) override;
    std::unique_ptr<PendingStore> Insert(const std::vector<WriteValue>& values, int streamedColumn, qint64 streamedSize) override;
    std::unique_ptr<PendingStore> Update(const Key& key, const std::vector<WriteValue>& values, int streamedColumn,
                                         qint64 streamedSize) override;
    qint64 Delete(const Key& key) override;
    bool WritesInPlace() const override { return false; }

    // For the piece reader and the store.
    const std::shared_ptr<MySqlSession>& Session() const { return session_; }
    const QString& QuotedName() const { return quoted_; }
    QString QuotedColumn(int column) const;
    ValueClass ColumnClass(int column) const { return columns_.at(static_cast<std::size_t>(column)).valueClass; }
    // " WHERE k1 = ? AND k2 = ?" over the key columns, each name after alias and a dot when given.
    QString WhereKey(const QString& alias = QString()) const;
    void BindKey(MySqlStatement& statement, const Key& key) const;
    // The key of a record just inserted, from its own values when they hold the whole key.
    std::optional<Key> KeyFromValues(const std::vector<WriteValue>& values) const;
    // True when the key is one column the server generates.
    bool HasGeneratedKey() const;
    // The statement that reads a column's value in one, prepared once for the table and run again
    // record after record (a round trip and the server's parsing less for each value): a reader
    // takes it, and gives it back when its read ended well. None when there is none to take.
    std::unique_ptr<MySqlStatement> TakePieceStatement(int column, bool sequence);
    void GiveBackPieceStatement(int column, bool sequence, std::unique_ptr<MySqlStatement> statement);

private:
    std::vector<QString> FindKey();
    QString KeyListStatement() const;
    // None when a key is not a signed 64-bit integer.
    std::optional<RecordKeys> FetchIntegerKeys();
    RecordKeys FetchKeysAsText();
    // The key is the table's primary key, in its order (MySqlExport.cpp).
    bool KeyIsPrimary();

    std::shared_ptr<MySqlSession> session_;
    QString quoted_;
    std::vector<ColumnInfo> columns_;
    std::vector<int> keyColumns_;
    // The read a Probe started, for the Read that follows it.
    std::unique_ptr<MySqlPieceReader> primed_;
    std::map<std::pair<int, bool>, std::unique_ptr<MySqlStatement>> pieceStatements_;
};

[[noreturn]] void FailRowGone();

}  // namespace ado::detail
