#pragma once
// One column of a recordset's current record. Values are never held whole: CopyValueTo reads the
// value from the database in pieces into a Stream, AppendChunk sends a new value piece by piece.

#include "db/ado/Constants.h"

#include <QByteArray>
#include <QString>

namespace ado {

class Recordset;
class Stream;

class Field {
public:
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    QString Name() const;
    // ADO's DataTypeEnum for the column (adLongVarBinary, adLongVarWChar, adInteger, ...).
    long Type() const;

    // Length of the current value in bytes, as the server keeps it. 0 for an empty value, and 0 for
    // NULL as well: a NULL field counts as empty (IsNull() tells the two apart).
    qint64 ActualSize() const;
    bool IsNull() const;

    // Appends the current value to an open stream in pieces: to a binary stream as bytes (text as
    // UTF-8), to a text stream as text through the stream's character set (bytes taken as UTF-8).
    // NULL appends nothing.
    void CopyValueTo(Stream& stream) const;

    // The current value as text, whole: meant for small values (names, types, numbers). Empty for NULL.
    QString ValueAsText() const;
    // What a record binding into a character buffer of bufferBytes bytes (terminating zero included)
    // would report: adFldOK when the value arrived whole, adFldNull, adFldTruncated (its 8-bit form
    // needs bufferBytes or more), adFldCantConvertValue (it has no 8-bit form).
    long BoundStatus(qint64 bufferBytes) const;

    // Writes go with the pending record (AddNew) or start an edit of the current record; Update
    // stores them, CancelBatch drops them.
    void SetValue(const QString& text);
    void SetNull();
    // The first chunk of an edit replaces the value, later ones are added to its end. The chunks go
    // to the database as they come, never collected here.
    void AppendChunk(const QByteArray& chunk);
    // The size the appended chunks will add up to, told before the first one: lets the value be
    // written in place (SQLite). Appending more fails; Update after fewer fails.
    void ExpectChunkTotal(qint64 total);
    // True when the table writes an appended value in place, at the size ExpectChunkTotal told
    // (SQLite); false when the chunks go to the server as they come.
    bool WritesInPlace() const;

private:
    friend class Recordset;
    Field(Recordset* owner, int index) : owner_(owner), index_(index) {}

    Recordset* owner_;
    int index_;
};

}  // namespace ado
