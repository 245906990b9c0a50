#pragma once
// A statement's rows over MySQL's text protocol, fetched unbuffered: one row in memory at a time.
// Also how the backend reads a column's description (its value class and ADO type).

#include "db/ado/Backend.h"
#include "db/ado/MySqlSession.h"

#include <QByteArray>

#include <deque>
#include <optional>

namespace ado::detail {

ColumnInfo ClassifyMySqlField(const MYSQL_FIELD& field);

class MySqlAnswer final : public Answer, public MySqlResult {
public:
    MySqlAnswer(std::shared_ptr<MySqlSession> session, const QString& statement);
    ~MySqlAnswer() override;
    MySqlAnswer(const MySqlAnswer&) = delete;
    MySqlAnswer& operator=(const MySqlAnswer&) = delete;

    const std::vector<ColumnInfo>& Columns() const override { return columns_; }
    bool Fetch() override;
    bool ReadColumn(int column, ValueSink& sink) override;
    // The current row's value as the server wrote it (UTF-8 text); empty for NULL.
    QString Text(int column) const;
    bool IsNull(int column) const;
    // The current value as a 64-bit integer, read in place; none for NULL or a value that is not
    // one (a BIGINT UNSIGNED past the signed range).
    std::optional<qint64> Integer(int column) const;

    void LetGo() noexcept override;

private:
    using Row = std::vector<std::optional<QByteArray>>;
    void Free() noexcept;
    // The current value: in the library's row while the answer holds the connection, else kept.
    const char* Data(int column, qsizetype* size) const;

    std::shared_ptr<MySqlSession> session_;
    MYSQL_RES* result_ = nullptr;
    std::vector<ColumnInfo> columns_;
    std::vector<bool> binary_;
    MYSQL_ROW libraryRow_ = nullptr;
    const unsigned long* lengths_ = nullptr;
    Row row_;
    std::deque<Row> kept_;  // the rest of the rows, once another statement needed the connection
    bool keptAll_ = false;
};

}  // namespace ado::detail
