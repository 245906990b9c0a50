/*
 * Places the recordset on a record, reads that record's value into a temp file and hands the
 * file's name to the display. Steps, jumps, GoTo, key lookups and the moves after an insert or a
 * delete all end in ShowCurrentRecord, and the counter is written after it. The recordset is
 * touched only inside session_.Run, with results carried out through captured locals. A ComError
 * from there is logged and told, except that Place and CloseTable let it through to their caller
 * and GoToKey takes it as a refused key.
 */
#include "app/navigator/RecordNavigator.h"

#include "db/ComErrorReport.h"
#include "db/Connect.h"
#include "db/DbSession.h"
#include "db/MediaField.h"
#include "db/ado/Recordset.h"

#include <algorithm>

void RecordDisplay::ShowNoContent(const QString& status, std::int32_t mediaKind) {
    ShowStatus(status);
    if (mediaKind == Text) ClearText();
}

namespace {
const QString kErrorDisplaying = QStringLiteral("Error displaying data");

// The current record's key and value size, after its value was read into fileName (empty: none).
// What cannot be told stays unknown: the details are no reason for a failure.
RecordDetails Describe(ado::Recordset& table, const QString& column, const QString& fileName) {
    // The fields are filled in the order extension, key, size, and a ComError keeps what is
    // already there: if the key cannot be read, read and extension stay set and size stays -1.
    RecordDetails details;
    try {
        if (table.BOF() || table.EOF()) return details;
        details.read = true;
        // The part after the last dot counts, so "a.b.jpg" gives ".jpg".
        details.extension = fileName.isEmpty() ? QString() : QLatin1Char('.') + fileName.section(QLatin1Char('.'), -1);
        if (table.Supports(ado::adBookmark)) details.key = table.Bookmark().toList();
        details.size = table.Fields(column).ActualSize();
    } catch (const ComError&) {
    }
    return details;
}

// Where the current record stands, when the table can tell (-1 otherwise).
std::int32_t CurrentPosition(ado::Recordset& table) {
    if (!table.Supports(ado::adApproxPosition)) return -1;
    return static_cast<std::int32_t>(table.AbsolutePosition());
}
}  // namespace

RecordNavigator::RecordNavigator(DbSession& session, const TextOptions& options, RecordDisplay& display)
    : session_(session), options_(options), display_(display) {}

template <typename Action>
bool RecordNavigator::Guarded(Action action) {
    // Only ComError is turned into a false result; other exceptions pass through to the caller.
    try {
        action();
        return true;
    } catch (const ComError& error) {
        ReportComError(log_, error);
        display_.TellDatabaseFailure();
        return false;
    }
}

bool RecordNavigator::TableOpen() {
    bool open = false;
    // A failed check leaves open false, so callers see "no table" after the failure has been told.
    Guarded([&] { session_.Run([&] { open = IsTableOpen(session_); }); });
    return open;
}

void RecordNavigator::CloseTable() {
    // Cleared before the close, so the old record's details are gone even if closing throws.
    details_ = RecordDetails();
    session_.Run([this] {
        if (IsTableOpen(session_)) session_.recordset->Close();
    });
}

void RecordNavigator::ForgetRecord() {
    details_ = RecordDetails();
    display_.ShowCounter(QString(), true);
}

QString RecordNavigator::CounterText() {
    QString text;
    Guarded([&] {
        session_.Run([&] {
            if (IsTableOpen(session_) && session_.recordset->Supports(ado::adApproxPosition)) {
                const long position = session_.recordset->AbsolutePosition();
                const long count = session_.recordset->RecordCount();
                // An unknown position or an empty table leaves the text empty, which blanks the
                // counter; position 3 of 10 gives "Record 3 of 10".
                if (position != ado::adPosUnknown && count != 0)
                    text = QStringLiteral("Record %1 of %2").arg(position).arg(count);
            }
        });
    });
    return text;
}

void RecordNavigator::UpdateRecordCounter(bool repaint) { display_.ShowCounter(CounterText(), repaint); }

bool RecordNavigator::ShowCurrentRecord(bool moveTo, std::int32_t position) {
    const bool multimedia = selection_.mediaKind == Multimedia;
    // Reset before the first return, so ReadCancelled speaks of this call and not of an earlier
    // one.
    readCancelled_ = false;
    try {
        if (multimedia && !display_.PrepareMediaRead()) return false;
        QString fileName;
        std::int32_t result = 0;
        long before = ado::adPosUnknown;
        RecordDetails details;
        // The read works from this copy, so a change made through Selection() meanwhile cannot
        // pair one table with another table's column.
        const ViewerSelection selection = selection_;
        const std::int32_t charset = options_.rawText ? 0 : 1;
        const bool done = session_.Run(
            [&] {
                DbSession& session = session_;
                // A closed or absent recordset is opened here, so this method also serves as the
                // first display after a table was chosen.
                if (!session.recordset || session.recordset->State() != ado::adStateOpen)
                    OpenTable(session, selection.table, selection.database);
                if (moveTo) {
                    // Noted before the move, as it is the only way back after a cancel; without a
                    // move it stays unknown.
                    before = session.recordset->AbsolutePosition();
                    session.recordset->SetAbsolutePosition(position);
                }
                result = ReadMediaField(log_, session.tempFolder, *session.recordset, selection.column, selection.mediaKind,
                                        fileName, ado::adSaveCreateOverWrite, charset);
                details = Describe(*session.recordset, selection.column, fileName);
            },
            WaitKind::Transfer);
        if (!done) {
            // Nothing half-read is shown, and the record stays the one it was.
            readCancelled_ = true;
            // A move from 4 to 9 that is cancelled puts the table back on 4. Step calls with
            // moveTo false and takes back its own move by bookmark. details_ is not yet assigned
            // here, so it still describes the record on show.
            if (moveTo && before > 0) session_.Run([&] { session_.recordset->SetAbsolutePosition(before); });
            display_.ShowStatus(QStringLiteral("read cancelled"));
            return false;
        }
        details_ = details;
        // A negative result means no data, and an empty name with any other result means data of
        // no known kind. Both return true, so callers treat the record as shown.
        if (result < 0 || fileName.isEmpty()) {
            display_.ShowNoContent(result < 0 ? QStringLiteral("empty data") : QStringLiteral("unknown file format"),
                                   selection_.mediaKind);
            return true;
        }
        display_.ShowRecordFile(fileName, selection_.mediaKind);
        return true;
    } catch (const ComError& error) {
        // Unlike a cancel, a database failure leaves it uncertain which record is current, so the
        // details are dropped.
        details_ = RecordDetails();
        ReportComError(log_, error);
        display_.ShowStatus(kErrorDisplaying);
        display_.TellDatabaseFailure();
    } catch (...) {
        // Whatever else is thrown, for instance by ShowRecordFile, gets the status alone, since it
        // is no database failure. If the read had finished, details_ already describes the new
        // record.
        display_.ShowStatus(kErrorDisplaying);
    }
    return false;
}

void RecordNavigator::Step(bool forward) {
    if (!TableOpen()) {
        display_.ShowStatus(QStringLiteral("not connected to database"));
        return;
    }
    const QString endReachedText = forward ? QStringLiteral("last record reached") : QStringLiteral("first record reached");
    Guarded([&] {
        bool empty = false, jump = false;
        long count = 0;
        session_.Run([&] {
            const ado::Recordset& table = *session_.recordset;
            // Both ends at once is how a recordset says it holds no records; either one alone only
            // means the walk has run past that end.
            empty = table.BOF() && table.EOF();
            jump = !empty && jumpMode_ && table.Supports(ado::adApproxPosition);
            // The count is asked for only when a jump needs it as its target.
            if (jump) count = table.RecordCount();
        });
        // An empty table is no failure: there is just no record to go to.
        if (empty) {
            display_.ShowStatus(QStringLiteral("no records"));
            return;
        }
        // After a failed display its status stays: the end was not shown.
        if (jump) {
            // With 250 records Next goes to position 250 and Prev to 1; the positions are 1-based.
            const bool shown = ShowCurrentRecord(true, forward ? static_cast<std::int32_t>(count) : 1);
            UpdateRecordCounter(false);
            if (shown) display_.ShowStatus(endReachedText);
            return;
        }
        // The walk: by key where the table has one, else through the table's one statement.
        bool endReached = false;
        QVariant before;
        session_.Run([&] {
            ado::Recordset& table = *session_.recordset;
            // Where a cancelled read puts the table back.
            if (table.Supports(ado::adBookmark)) before = table.Bookmark();
            forward ? table.MoveNext() : table.MovePrevious();
            // Past the end the last record stays shown (before the start, the first).
            endReached = forward ? table.EOF() : table.BOF();
            // Moving past an end leaves no current record, and the read below needs one. Next on
            // record 10 of 10 sets EOF, and MoveLast makes record 10 current again.
            if (endReached) forward ? table.MoveLast() : table.MoveFirst();
        });
        const bool shown = ShowCurrentRecord(false, -1);
        if (readCancelled_) {
            // Done before the counter is written, so that the counter names the record still on
            // show.
            if (!before.isNull()) session_.Run([&] { session_.recordset->SetBookmark(before); });
            UpdateRecordCounter(false);
            return;
        }
        if (endReached) {
            UpdateRecordCounter(false);
            if (shown) display_.ShowStatus(endReachedText);
        } else {
            UpdateRecordCounter(true);
        }
    });
}

void RecordNavigator::BeginJumpMode() {
    // Only an open table without positions refuses the mode. With no table open it is still armed,
    // and Step asks the table again before it jumps.
    bool positions = true;
    Guarded([&] {
        session_.Run([&] {
            if (IsTableOpen(session_) && !session_.recordset->Supports(ado::adApproxPosition)) positions = false;
        });
    });
    // Returning when the mode is already on keeps a repeated call from telling the display twice.
    if (!positions || jumpMode_) return;
    jumpMode_ = true;
    display_.JumpModeChanged(true);
}

void RecordNavigator::EndJumpMode() {
    if (!jumpMode_) return;
    jumpMode_ = false;
    display_.JumpModeChanged(false);
}

bool RecordNavigator::GoTo(std::int32_t position) {
    // A place the table does not have leaves the record shown as it is, and nothing is told.
    bool inRange = false;
    Guarded([&] {
        session_.Run([&] {
            // Tested from left to right, so the count is asked only of an open table that has
            // positions. With 250 records, 0 and 251 are both refused.
            inRange = IsTableOpen(session_) && session_.recordset->Supports(ado::adApproxPosition) && position >= 1 &&
                      position <= session_.recordset->RecordCount();
        });
    });
    if (!inRange) return false;
    const bool shown = ShowCurrentRecord(true, position);
    UpdateRecordCounter(true);
    return shown;
}

RecordNavigator::KeyLookup RecordNavigator::GoToKey(const QVariantList& key) {
    KeyLookup found = KeyLookup::NoKeys;
    try {
        session_.Run([&] {
            if (!IsTableOpen(session_) || !session_.recordset->Supports(ado::adBookmark)) return;
            // Set before the attempt: if SetBookmark throws, this value is what remains and tells
            // the caller the key was refused.
            found = KeyLookup::NoSuchKey;
            // A key of no record is refused, and the record stays current.
            session_.recordset->SetBookmark(QVariant(key));
            found = KeyLookup::Shown;
        });
    } catch (const ComError&) {
        // Only the refusal of an unknown key comes here once the table has keys.
    }
    if (found != KeyLookup::Shown) return found;
    // The bookmark has already made the record current, so nothing is moved here.
    const bool shown = ShowCurrentRecord(false, -1);
    UpdateRecordCounter(true);
    return shown ? KeyLookup::Shown : KeyLookup::NotShown;
}

RecordPlace RecordNavigator::Place(Count count) {
    RecordPlace place;
    session_.Run([&] {
        // A table must be open, since the recordset is used without a check.
        ado::Recordset& table = *session_.recordset;
        place.positions = table.Supports(ado::adApproxPosition);
        place.position = CurrentPosition(table);
        // When the count is not asked for, place.count stays 0, which then does not mean an empty
        // table.
        if (count == Count::Yes || (count == Count::WherePositioned && place.positions))
            place.count = static_cast<std::int32_t>(table.RecordCount());
    });
    return place;
}

void RecordNavigator::ShowAddedRecord(bool positions, std::int32_t endPosition) {
    QVariant added;
    session_.Run([&] { added = positions ? session_.recordset->LastAddedBookmark() : QVariant(); });
    // Null covers two cases: a table without positions, where the current record is shown, and a
    // positioned table that cannot tell the new key, where endPosition is taken.
    if (added.isNull()) {
        ShowCurrentRecord(positions, endPosition);
    } else {
        const ViewerSelection selection = selection_;
        try {
            session_.Run([&] {
                // The table is opened again first, so the bookmark is looked up in a table read
                // after the insert.
                OpenTable(session_, selection.table, selection.database);
                session_.recordset->SetBookmark(added);
            });
        } catch (const ComError& error) {
            ReportComError(log_, error);
            display_.ShowStatus(kErrorDisplaying);
            display_.TellDatabaseFailure();
            return;
        }
        ShowCurrentRecord(false, -1);
    }
    UpdateRecordCounter(true);
}

bool RecordNavigator::DeleteCurrent(const RecordPlace& place, std::int32_t* left) {
    const ViewerSelection selection = selection_;
    try {
        session_.Run([&] {
            ado::Recordset& table = *session_.recordset;
            // Delete, close and reopen run as one call. If any of them throws, the method returns
            // false and *left is not written.
            table.Delete();
            table.Close();
            OpenTable(session_, selection.table, selection.database);
        });
    } catch (const ComError& error) {
        ReportComError(log_, error);
        display_.ShowStatus(kErrorDisplaying);
        display_.TellDatabaseFailure();
        return false;
    }
    // The record now at that place, or the new last one; "empty data" when none is left.
    *left = place.count - 1;
    // place must come from before the delete and include the count. Deleting 5 of 10 leaves 9 and
    // shows position 5, the former sixth; deleting 10 of 10 shows min(10, 9) = 9. With no records
    // left or an unknown position, the reopened table's current record is read instead.
    if (place.position > 0 && *left > 0)
        ShowCurrentRecord(true, std::min(place.position, *left));
    else
        ShowCurrentRecord(false, -1);
    UpdateRecordCounter(true);
    return true;
}
