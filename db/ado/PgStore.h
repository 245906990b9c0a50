#pragma once
// One INSERT or UPDATE of the PostgreSQL backend. A streamed value is never held whole: its pieces
// go as they come, as binary parameters of lowrite, to a large object of the store's own
// transaction; the statement then takes the value from there (an oid column keeps the object as
// its value, and a record's old object goes), and the staging object goes again. A Cancel or a
// failure rolls all of it back; until Finish has committed, nothing is written.

#include "db/ado/Backend.h"

#include <memory>

namespace ado::detail {

class PgTable;

class PgStore final : public PendingStore {
public:
    struct Plan {
        std::vector<WriteValue> values;
        int streamedColumn = -1;
        qint64 streamedSize = -1;
        bool isInsert = false;
        std::optional<Key> knownKey;
        Key key;  // the record an UPDATE changes
    };

    PgStore(PgTable& table, Plan plan);
    ~PgStore() override;
    void Put(const char* data, qint64 size) override;
    qint64 Finish(std::optional<Key>* newKey) override;
    void Cancel() noexcept override;

private:
    void Begin();
    QString Statement(bool* answersKey) const;

    PgTable& table_;
    Plan plan_;
    bool begun_ = false;
    bool done_ = false;
    qint64 object_ = 0;
    qint64 descriptor_ = -1;
};

}  // namespace ado::detail
