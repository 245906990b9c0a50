/*
 * Turns what the user types, a record number or a key value, into a position in the table, and
 * moves the table there. ReadGoToChoices first notes the record count and a sample key;
 * FindGoToTarget checks the input against these and returns either a position or 0 with a message.
 * Finding and moving are separate steps: a key search moves the table only for a moment, and
 * MoveToRecord makes the lasting move.
 */
#include "db/RecordLookup.h"

#include "db/ado/Constants.h"
#include "db/ado/Recordset.h"
#include "platform/ComError.h"

namespace {

// The layer's code for a bookmark that names no record of the table.
constexpr HRESULT kNoSuchBookmark = static_cast<HRESULT>(0x800A0BB9u);

bool IsWholeNumberType(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}

QString RangeText(long count) {
    return count == 1 ? QStringLiteral("the table has one record") : QStringLiteral("the table has records 1 to %1").arg(count);
}

}  // namespace

GoToChoices ReadGoToChoices(ado::Recordset& table) {
    GoToChoices choices;
    choices.count = table.RecordCount();
    choices.positions = table.Supports(ado::adApproxPosition);
    // The sample key comes from the current record, so the table must stand on one. A bookmark
    // that is not a list of exactly one value leaves oneColumnKey unset, and FindGoToTarget then
    // refuses a lookup by key.
    if (choices.positions && choices.count > 0 && !table.BOF() && !table.EOF()) {
        const QVariantList key = table.Bookmark().toList();
        if (key.size() == 1) {
            choices.oneColumnKey = true;
            choices.sampleKey = key.constFirst();
        }
    }
    return choices;
}

GoToTarget FindGoToTarget(ado::Recordset& table, const GoToChoices& choices, bool byKey, const QString& input) {
    const QString typed = input.trimmed();
    if (typed.isEmpty())
        return {0, byKey ? QStringLiteral("Type the key value of the record to go to.")
                         : QStringLiteral("Type the number of the record to go to.")};
    if (!byKey) {
        bool number = false;
        const qlonglong position = typed.toLongLong(&number);
        if (!number)
            return {
                0,
                QStringLiteral("\"%1\" is not a record number: type a whole number from 1 to %2.").arg(typed).arg(choices.count)};
        if (choices.count <= 0) return {0, QStringLiteral("The table has no records.")};
        // With 5 records, 6 is refused with "the table has records 1 to 5". The count is the one
        // noted in choices, not read anew from the table.
        if (position < 1 || position > choices.count)
            return {0, QStringLiteral("There is no record %1: %2.").arg(typed, RangeText(choices.count))};
        return {static_cast<long>(position), QString()};
    }
    if (!choices.oneColumnKey) return {0, QStringLiteral("This table has no one-column key to look a record up by.")};
    QVariant wanted = typed;
    // The sample's type decides how the text is read: for a whole-number key "42" becomes the
    // number 42 and "4.5" is refused.
    if (IsWholeNumberType(choices.sampleKey)) {
        bool number = false;
        const qlonglong value = typed.toLongLong(&number);
        if (!number) return {0, QStringLiteral("\"%1\" is not a key of this table: its key is a whole number.").arg(typed)};
        wanted = QVariant(value);
    } else if (choices.sampleKey.typeId() == QMetaType::Double) {
        bool number = false;
        const double value = typed.toDouble(&number);
        if (!number) return {0, QStringLiteral("\"%1\" is not a key of this table: its key is a number.").arg(typed)};
        wanted = QVariant(value);
    } else if (choices.sampleKey.isValid() && choices.sampleKey.typeId() != QMetaType::QString) {
        // Whatever else a key holds is compared in the key's own type.
        if (!wanted.convert(choices.sampleKey.metaType()))
            return {0, QStringLiteral("\"%1\" is not a key of this table.").arg(typed)};
    }
    // The record shown stays current whatever the search finds.
    const long before = table.AbsolutePosition();
    try {
        table.SetBookmark(QVariant(QVariantList{wanted}));
    } catch (const ComError& error) {
        // Only a key that is not there is an answer for the user; other failures go on to the
        // caller.
        if (error.Code() != kNoSuchBookmark) throw;
        return {0, QStringLiteral("No record has the key \"%1\".").arg(typed)};
    }
    // Read before going back, as moving back changes it. With before below 1 there is no record to
    // return to, and the table stays on the one found.
    const long found = table.AbsolutePosition();
    if (before >= 1) table.SetAbsolutePosition(before);
    return {found, QString()};
}

void MoveToRecord(ado::Recordset& table, long position) {
    if (table.Supports(ado::adApproxPosition)) {
        table.SetAbsolutePosition(position);
        return;
    }
    // Without positions the records are walked: position 4 takes MoveFirst and three MoveNext. The
    // walk stops at the end when the table has fewer.
    table.MoveFirst();
    for (long at = 1; at < position && !table.EOF(); ++at) table.MoveNext();
}
