#pragma once
// One INSERT or UPDATE of the PostgreSQL backend, in a transaction of its own. A streamed value is
// never held whole:
// - an INSERT of a bytea or text value of known size goes as one row of COPY ... FROM STDIN in
//   binary form, the pieces fed to the copy as they come (the server writes the value once);
// - otherwise the pieces go, as binary parameters of lowrite, to a large object of the
//   transaction, and the statement takes the value from there (an oid column keeps the object as
//   its value, and a record's old object goes); a staging object goes again.
// A Cancel or a failure rolls all of it back; until Finish has committed, nothing is written.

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
    // The copy's form fits: an INSERT of a streamed bytea or text value of known size, whose other
    // values are of types whose binary form is plain (text, integers).
    bool Copies() const;
    void StartCopy();
    qint64 FinishCopy(std::optional<Key>* newKey);

    PgTable& table_;
    Plan plan_;
    bool begun_ = false;
    bool done_ = false;
    qint64 object_ = 0;
    qint64 descriptor_ = -1;
    bool copying_ = false;
    qint64 sent_ = 0;
};

}  // namespace ado::detail
