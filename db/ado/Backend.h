#pragma once
// Inside the data-access layer: what Connection and Recordset need of a database library. Four
// backends stand behind it: ODBC (SQL Server; MySQL/MariaDB when a setting names an ODBC driver),
// MySQL/MariaDB natively over Connector/C, PostgreSQL natively over libpq, and SQLite. Every failure throws
// ComError, after the backend has put the library's diagnostics into the connection's Errors.

#include "db/ado/ConnectionText.h"
#include "db/ado/Constants.h"
#include "db/ado/Errors.h"
#include "db/ado/RecordKeys.h"
#include "platform/TempFolderRef.h"

#include <QString>
#include <QStringView>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace ado::detail {

enum class ValueClass { Binary, Text, Integer, Real, Other };

struct ColumnInfo {
    QString name;
    ValueClass valueClass = ValueClass::Other;
    long adoType = adEmpty;
    bool nullable = true;
    bool autoIncrement = false;
    // PostgreSQL: an oid column whose values are large objects, read and written as their bytes.
    bool largeObject = false;
};

// Receives one value in pieces: binary values as bytes, all others as text. A text piece never
// ends inside a surrogate pair.
class ValueSink {
public:
    virtual ~ValueSink() = default;
    virtual void Bytes(const char* data, qint64 size) = 0;
    virtual void Text(QStringView text) = 0;
};

// Receives the values of one column record after record (Table::ReadInOrder): each value's pieces
// go to the sink Begin gives, End follows it.
class OrderedValueSink {
public:
    virtual ~OrderedValueSink() = default;
    virtual ValueSink& Begin(qint64 record) = 0;
    // False stops the read after this record.
    virtual bool End(qint64 record, bool isNull) = 0;
};

// A forward-only answer: a statement's rows, read once from first to last.
class Answer {
public:
    virtual ~Answer() = default;
    virtual const std::vector<ColumnInfo>& Columns() const = 0;
    // Moves to the next row; false after the last.
    virtual bool Fetch() = 0;
    // Reads one column of the current row. Each column once, in increasing order. False for NULL.
    virtual bool ReadColumn(int column, ValueSink& sink) = 0;
};

struct ValueProbe {
    bool isNull = true;
    qint64 size = 0;  // bytes as the server keeps the value
};

struct WriteValue {
    int column = -1;
    QString text;
    bool isNull = false;
};

// The key of a record as the values written to it tell it: the values of keyColumns, in that
// order; none when one of them is not written or written NULL.
inline std::optional<Key> KeyFromWrittenValues(const std::vector<int>& keyColumns, const std::vector<WriteValue>& values) {
    Key key;
    for (int column : keyColumns) {
        const auto found =
            std::find_if(values.begin(), values.end(), [column](const WriteValue& v) { return v.column == column; });
        if (found == values.end() || found->isNull) return std::nullopt;
        key.push_back(found->text);
    }
    if (key.empty()) return std::nullopt;
    return key;
}

// One INSERT or UPDATE. When it has a streamed column, the statement is under way from the start:
// each Put sends the next piece of that value, Finish completes it. Cancel (or destroying it
// unfinished) leaves the table as it was.
class PendingStore {
public:
    virtual ~PendingStore() = default;
    virtual void Put(const char* data, qint64 size) = 0;
    // Rows affected; *newKey gets the key of an inserted record when it can be told.
    virtual qint64 Finish(std::optional<Key>* newKey) = 0;
    virtual void Cancel() noexcept = 0;
};

// One user table, walked by its record keys or, without a usable key, by one forward-only statement.
class Table {
public:
    virtual ~Table() = default;
    virtual const std::vector<ColumnInfo>& Columns() const = 0;
    // Number of key columns; 0 when the table has no usable key.
    virtual int KeyWidth() const = 0;
    // Every record's key in table order.
    virtual RecordKeys FetchKeys() = 0;
    virtual qint64 Count() = 0;
    // All columns of all records, for a table without a key.
    virtual std::unique_ptr<Answer> Walk() = 0;

    virtual ValueProbe Probe(int column, const Key& key) = 0;
    // Sends the value in pieces; false for NULL.
    virtual bool Read(int column, const Key& key, ValueSink& sink) = 0;
    // The column's value of every record in key order, numbered from 0 as they come. A backend
    // that can answers them all in one statement, read unbuffered and each value in pieces, and
    // numbers the records as the table holds them then; this one reads the records of keys one
    // after the other.
    virtual void ReadInOrder(int column, const RecordKeys& keys, OrderedValueSink& sink) {
        for (qint64 record = 0; record < keys.Count(); ++record) {
            const bool value = Read(column, keys.At(record), sink.Begin(record));
            if (!sink.End(record, !value)) return;
        }
    }

    // streamedColumn -1: no streamed value. streamedSize: the final size when known, else -1.
    virtual std::unique_ptr<PendingStore> Insert(const std::vector<WriteValue>& values, int streamedColumn,
                                                 qint64 streamedSize) = 0;
    virtual std::unique_ptr<PendingStore> Update(const Key& key, const std::vector<WriteValue>& values, int streamedColumn,
                                                 qint64 streamedSize) = 0;
    // Rows deleted.
    virtual qint64 Delete(const Key& key) = 0;

    // True when a streamed value is written in place at a size told before its first piece
    // (SQLite's zero-blob): the store then wants that size, and takes exactly that many bytes.
    // False when the pieces go to the server as they come (data-at-execution on ODBC).
    virtual bool WritesInPlace() const = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual Dialect GetDialect() const = 0;
    virtual bool IsOpen() const = 0;
    // Ends the session; everything opened from it becomes unusable (and says so).
    virtual void Close() noexcept = 0;
    virtual void Execute(const QString& statement) = 0;
    virtual std::unique_ptr<Answer> Query(const QString& statement) = 0;
    virtual std::unique_ptr<Table> OpenTable(const QString& name) = 0;
    virtual void SetDefaultDatabase(const QString& database) = 0;
    virtual QString DefaultDatabase() const = 0;
    virtual void SetCommandTimeout(long seconds) = 0;
    // Where a backend that keeps a value aside while it passes puts it (the connection's spill folder).
    virtual void SetSpillFolder(const TempFolderRef& /*folder*/) {}
    // Safe from any thread: the statement under way ends with an error as soon as it can.
    virtual void Cancel() noexcept {}
    // How the link to the server was protected when it was opened (SQLite has no link: Plain).
    virtual LinkProtection Protection() const { return LinkProtection::Plain; }

    // A Cancel also leaves a mark, for the statement that ended before the Cancel reached it: a
    // store about to make its writing stay finds the mark and rolls back instead.
    void MarkCancel() noexcept { cancelMarked_.store(true); }
    void ClearCancelMark() noexcept { cancelMarked_.store(false); }
    bool CancelMarked() const noexcept { return cancelMarked_.load(); }

private:
    std::atomic<bool> cancelMarked_{false};
};

// Opens the backend that the target names; throws ComError (with Errors filled) when it cannot.
std::shared_ptr<Backend> OpenOdbcBackend(const ConnectionTarget& target, const ConnectionSettings& settings,
                                         std::shared_ptr<Errors> errors, long commandTimeout);
// MySQL and MariaDB natively, over MariaDB Connector/C.
std::shared_ptr<Backend> OpenMySqlBackend(const ConnectionTarget& target, const ConnectionSettings& settings,
                                          std::shared_ptr<Errors> errors, long commandTimeout);
// PostgreSQL natively, over libpq.
std::shared_ptr<Backend> OpenPgBackend(const ConnectionTarget& target, const ConnectionSettings& settings,
                                       std::shared_ptr<Errors> errors, long commandTimeout);
std::shared_ptr<Backend> OpenSqliteBackend(const ConnectionTarget& target, std::shared_ptr<Errors> errors);

}  // namespace ado::detail
