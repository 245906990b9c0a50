#pragma once
// A statement's rows over libpq, and how the backend reads a column's description (its value
// class and ADO type) from the type the server names. A walk of a table goes through a cursor,
// fetched in chunks of rows in binary, so that the connection is free between chunks and only a
// chunk is ever in memory; the answer of a statement as the user wrote it comes whole, as text
// (its types may be any).

#include "db/ado/Backend.h"
#include "db/ado/PgSession.h"

#include <memory>
#include <string>

namespace ado::detail {

ColumnInfo ClassifyPgColumn(const QString& name, Oid type);

// Hands one value of a result to the sink, as its class wants it; false for NULL.
bool ReadPgValue(const PgResult& result, int row, int column, ValueClass valueClass, ValueSink& sink);

class PgAnswer final : public Answer {
public:
    // Every row at hand.
    explicit PgAnswer(PgResult whole);
    // The rows of an open cursor (WITH HOLD), fetched as they are needed; closed when the answer goes.
    PgAnswer(std::shared_ptr<PgSession> session, std::string cursor, std::vector<ColumnInfo> columns);
    ~PgAnswer() override;
    PgAnswer(const PgAnswer&) = delete;
    PgAnswer& operator=(const PgAnswer&) = delete;

    const std::vector<ColumnInfo>& Columns() const override { return columns_; }
    bool Fetch() override;
    bool ReadColumn(int column, ValueSink& sink) override;

private:
    std::shared_ptr<PgSession> session_;
    std::string cursor_;
    std::vector<ColumnInfo> columns_;
    PgResult chunk_;
    int row_ = -1;
    bool done_ = false;
};

}  // namespace ado::detail
