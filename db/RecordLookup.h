#pragma once
// Going to one record of the open table: by its position (1 to the record count) or, where the
// table has a one-column key, by that key's value as the user typed it. What the user typed is
// checked here and a refusal says why in words of its own; the record shown stays then.

#include <QString>
#include <QVariant>

namespace ado {
class Recordset;
}

// What the table offers the question.
struct GoToChoices {
    long count = 0;             // records of the table
    bool positions = false;     // it can be positioned at once (else it is walked to the record)
    bool oneColumnKey = false;  // a key value can be asked for
    QVariant sampleKey;         // the current record's key value (its type is the key's), if any
};
GoToChoices ReadGoToChoices(ado::Recordset& table);

struct GoToTarget {
    long position = 0;  // 1-based; 0 when refused
    QString refusal;    // why there is no such record; empty when found
};

// The position the user's input names. Raises ComError for database failures only.
GoToTarget FindGoToTarget(ado::Recordset& table, const GoToChoices& choices, bool byKey, const QString& input);

// Makes the record at position (1-based) current: at once where the table can be positioned,
// else by walking from the first record.
void MoveToRecord(ado::Recordset& table, long position);
