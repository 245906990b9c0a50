#pragma once
// The rows of a statement or a table, with ADO's operations.
//
// A table opened with adCmdTable is walked by its record keys (primary key, else a unique index over
// NOT NULL columns): opening fetches the keys only, and a field's value is read for the current
// record when it is asked for. Such a table supports positioning (adApproxPosition). A table without
// a usable key is walked with one forward-only statement: it cannot be positioned, AbsolutePosition
// is adPosUnknown, its current record cannot be updated or deleted; RecordCount comes from COUNT(*);
// MovePrevious reads the statement's answer again up to the record before (fine for the tables
// that have no key). A statement (adCmdText) is read forward only; RecordCount is -1.
// Closing the connection closes the recordsets opened on it.

#include "db/ado/Constants.h"
#include "db/ado/Field.h"

#include <QString>
#include <QVariant>

#include <cstdio>
#include <memory>

// stdio's EOF macro would stand in the way of the ADO name below; code that needs the end-of-file
// value can use std::char_traits<char>::eof().
#undef EOF

namespace ado {

class Connection;
class Stream;

// Receives a column's values record after record (Recordset::ReadInOrder).
class ValuesInOrder {
public:
    virtual ~ValuesInOrder() = default;
    // The open stream the value of the record at this 1-based position is written into.
    virtual Stream& Begin(long position) = 0;
    // After the value; false stops the read.
    virtual bool End(long position, bool isNull) = 0;
};

class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    long State() const;
    // Closes; a pending record is dropped. The object can be opened again.
    void Close();

    // Kept for ADO's sake: every table walked by key can be positioned wherever its rows live.
    void SetCursorLocation(long location);
    long CursorLocation() const;

    // options adCmdTable: source is a table name; otherwise it is a statement. lockType
    // adLockReadOnly makes the recordset read-only.
    void Open(const QString& source, const std::shared_ptr<Connection>& connection, long cursorType = adOpenForwardOnly,
              long lockType = adLockReadOnly, long options = adCmdText);
    std::shared_ptr<Connection> ActiveConnection() const;

    // Records of a table; -1 for a statement's answer.
    long RecordCount() const;

    // The column's field of the current record; an unknown name throws. References stay valid until
    // the recordset is closed.
    Field& Fields(const QString& name);
    int FieldCount() const;
    Field& FieldAt(int index);

    void AddNew();
    void Update();
    void UpdateBatch(long affect = adAffectAll);
    void CancelUpdate();
    void CancelBatch(long affect = adAffectAll);
    // Deletes the current record; it stays current (its fields unreadable) until the next move.
    void Delete(long affect = adAffectCurrent);

    void MoveNext();
    void MovePrevious();
    void MoveFirst();
    void MoveLast();
    bool EOF() const;
    bool BOF() const;
    // 1-based; adPosBOF, adPosEOF, or adPosUnknown where the recordset cannot be positioned.
    long AbsolutePosition() const;
    void SetAbsolutePosition(long position);
    // A table walked by key: the current record's key values. Setting a bookmark makes its record
    // current; one of no record of the recordset is refused.
    QVariant Bookmark() const;
    // The key of the record at a 1-based position, as Bookmark gives it, without moving there or
    // asking the server (a keyed table only).
    QVariant BookmarkAt(long position) const;
    void SetBookmark(const QVariant& bookmark);
    // The bookmark of the record that the last AddNew stored, kept when the recordset is closed so
    // that the record can be found again after reopening; null when its key could not be told.
    QVariant LastAddedBookmark() const;
    bool Supports(long cursorOptions) const;

    // A table walked by key: the column's value of every record in key order, in one statement
    // where the backend can (else record after record), numbered as they come. A pending record
    // is stored first; the current record stays. False, with nothing read, for a forward-only walk.
    bool ReadInOrder(const QString& column, ValuesInOrder& values);

private:
    friend class Field;
    struct Impl;
    std::unique_ptr<Impl> d_;
    Impl& D() const { return *d_; }
};

}  // namespace ado
