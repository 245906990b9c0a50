#pragma once
// One prepared statement of the MySQL backend: parameters bound by value (never written into the
// statement text), values streamed in with mysql_stmt_send_long_data, and rows fetched unbuffered
// (no mysql_stmt_store_result), each column read in blocks from the row the library holds.

#include "db/ado/Backend.h"
#include "db/ado/MySqlSession.h"

#include <QByteArray>
#include <QStringDecoder>

#include <deque>
#include <memory>

namespace ado::detail {

class MySqlStatement final : public MySqlResult {
public:
    MySqlStatement(std::shared_ptr<MySqlSession> session, const QString& sql);
    ~MySqlStatement() override;
    MySqlStatement(const MySqlStatement&) = delete;
    MySqlStatement& operator=(const MySqlStatement&) = delete;

    // Parameters in order, before Execute.
    void Bind(const QVariant& value, ValueClass valueClass);
    // Drops the parameters bound so far, so that the prepared statement runs again with others.
    void ClearParameters();
    void BindText(const QString& text);
    void BindInt64(qint64 value);
    void BindNull();
    // A parameter whose value comes with SendLongData; text is sent as UTF-8.
    void BindLong(bool text);
    // The next piece of a long parameter (0-based parameter index).
    void SendLongData(int parameter, const char* data, qint64 size);

    // Before Execute: every result column comes as a 64-bit integer in the server's binary form,
    // read with Integer (a list of integer keys makes no text on either side). A value that does
    // not fit (an unsigned one past the signed range) is flagged: NotAnInteger.
    void TakeIntegers() { integers_ = true; }
    bool NotAnInteger(int column) const;

    void Execute();
    bool Fetch();
    // Columns of the current row, 0-based.
    bool IsNull(int column) const;
    qint64 Integer(int column);
    // Sends the column's value: bytes, or text decoded from UTF-8 with decoder (which keeps a
    // character split between two reads). False for NULL.
    bool ReadColumn(int column, bool asText, ValueSink& sink, QStringDecoder& decoder);
    qint64 AffectedRows();
    qint64 InsertId();

    void LetGo() noexcept override;
    void Abandon() noexcept override;
    // When another statement needs the connection before the last row was read, the server is
    // told to stop sending (KILL QUERY) instead of sending the rest for nothing.
    void StopWhenLetGo() { stopWhenLetGo_ = true; }
    bool ResultOpen() const { return resultOpen_; }

private:
    struct Parameter {
        enum_field_types type = MYSQL_TYPE_NULL;
        QByteArray bytes;
        qint64 integer = 0;
        double real = 0;
        unsigned long length = 0;
        my_bool isNull = 0;
    };
    struct Column {
        QByteArray buffer;
        qint64 integer = 0;
        unsigned long length = 0;
        my_bool isNull = 0;
        my_bool error = 0;
    };
    [[noreturn]] void Raise(const char* fallback);
    void BindParameters();
    void FreeResult() noexcept;

    std::shared_ptr<MySqlSession> session_;
    MYSQL_STMT* statement_ = nullptr;
    std::deque<Parameter> parameters_;  // stays put while bound
    std::vector<MYSQL_BIND> parameterBinds_;
    std::vector<Column> columns_;
    std::vector<MYSQL_BIND> columnBinds_;
    bool parametersBound_ = false;
    bool resultOpen_ = false;
    bool stopWhenLetGo_ = false;
    bool integers_ = false;
};

}  // namespace ado::detail
