#pragma once
// The viewer's place in the open table: which record is current, the "Record n of m" counter, the
// Next and Prev walks (by key, or through a table without one), the Shift jumps to the ends, and the
// statuses each of them leaves. It reaches the session only inside calls the session's worker
// runs, and it shows nothing itself: what is read, and what is to be told, goes to a RecordDisplay.

#include <QString>
#include <QVariant>
#include <cstdint>

class CRunLog;
class DbSession;

// What the user has chosen so far.
struct ViewerSelection {
    QString server;
    QString database;
    QString table;
    std::int32_t tableId = -1;
    QString column;
    std::int32_t mediaKind = -1;
};

// How text content is read and saved; flags used as booleans.
struct TextOptions {
    std::int32_t unicode = 0;
    std::int32_t rawText = 1;
    std::int32_t saveAsUnicode = 0;
};

// The side of the window that the navigator hands its results to.
class RecordDisplay {
public:
    virtual ~RecordDisplay() = default;
    // Before a record of a media column is read: the old content goes. False when nothing could
    // be readied to show it (the player could not start); the record is then not read.
    virtual bool PrepareMediaRead() = 0;
    // The current record's value, in file (a name relative to the session's temp folder), shown as
    // mediaKind says. May throw; the navigator tells that as a display failure.
    virtual void ShowRecordFile(const QString& file, std::int32_t mediaKind) = 0;
    // A text record that has nothing to show: the text of the one before goes.
    virtual void ClearText() = 0;
    virtual void ShowStatus(const QString& text) = 0;
    // The record has nothing to show ("empty data", "unknown file format"): its status, and for a
    // text record the text of the one before goes.
    virtual void ShowNoContent(const QString& status, std::int32_t mediaKind);
    // The counter's text; repaint asks for the window to be painted again at once.
    virtual void ShowCounter(const QString& text, bool repaint) = 0;
    // A database call failed; its error is in the run log, and the user is to be told so.
    virtual void TellDatabaseFailure() = 0;
    // The Shift jumps are armed (true) or back to single steps.
    virtual void JumpModeChanged(bool on) = 0;
};

// What is known of the record last read.
struct RecordDetails {
    bool read = false;  // a record was read; the rest is about it
    QVariantList key;   // its key values, in key order; empty for a table walked without keys
    qint64 size = -1;   // the value's size as the database gives it; -1 when not known
    QString extension;  // the sniffed kind, as the temp file is named (".jpg", ".txt"); empty: unknown
};

// Where the current record stands, for the commands that change the table.
struct RecordPlace {
    bool positions = false;      // the table can be positioned (it has a key)
    std::int32_t position = -1;  // 1-based; -1 when the table cannot tell
    std::int32_t count = 0;      // records in the table
};

class RecordNavigator {
public:
    // The session, the options and the display must outlive the navigator.
    RecordNavigator(DbSession& session, const TextOptions& options, RecordDisplay& display);

    ViewerSelection& Selection() { return selection_; }
    const ViewerSelection& Selection() const { return selection_; }
    // Where the database failures the navigator meets are written; none drops them.
    void SetRunLog(CRunLog* log) { log_ = log; }

    // Reads the current record (at position first, when moveTo) and hands it to the display. False
    // when it could not be shown: cancelled ("read cancelled", the record stays the one it was),
    // or failed ("Error displaying data"; a database failure is also told). An empty value ("empty
    // data") or content of no known kind ("unknown file format") counts as shown.
    bool ShowCurrentRecord(bool moveTo, std::int32_t position);
    // The last ShowCurrentRecord was cancelled.
    bool ReadCancelled() const { return readCancelled_; }
    // The record last read (kept through a cancelled read, which leaves the record as it was).
    const RecordDetails& Details() const { return details_; }
    // No record is shown any more (another server): details and counter go.
    void ForgetRecord();
    // "Record n of m", or nothing where the table cannot tell its position (or none is open).
    QString CounterText();
    void UpdateRecordCounter(bool repaint);

    // One record on, or back; in jump mode the last, or the first.
    void Next() { Step(true); }
    void Prev() { Step(false); }
    // Shift held: Next and Prev jump to the ends. Only a table that can be positioned has them.
    void BeginJumpMode();
    void EndJumpMode();
    bool JumpMode() const { return jumpMode_; }

    // Shows the record at a 1-based position of a table that can be positioned. False when it
    // could not be shown (as ShowCurrentRecord), or the table has no such place (nothing changes).
    bool GoTo(std::int32_t position);
    // What GoToKey did.
    enum class KeyLookup { Shown, NotShown, NoSuchKey, NoKeys };
    // Shows the record with these key values (a table's key columns, in key order); a key of no
    // record, or a table walked without a key, leaves the current record as it is.
    KeyLookup GoToKey(const QVariantList& key);

    // Whether a table is open.
    bool TableOpen();
    // Where the current record stands; how many records there are is asked of the table only as
    // count says. Database failures are thrown (ComError).
    enum class Count { No, WherePositioned, Yes };
    RecordPlace Place(Count count);
    // Closes the open table (a new selection).
    void CloseTable();
    // After an insert: the new record is found again by its key; where its key could not be told,
    // the end of the table (endPosition, when positions) is taken for it.
    void ShowAddedRecord(bool positions, std::int32_t endPosition);
    // Deletes the current record of place and shows the one now at that place, or the new last one.
    // False when the delete failed (told); *left is how many records are left.
    bool DeleteCurrent(const RecordPlace& place, std::int32_t* left);

private:
    void Step(bool forward);
    // Database failures outside the display: logged and told. False when one happened.
    template <typename Action>
    bool Guarded(Action action);

    DbSession& session_;
    const TextOptions& options_;
    RecordDisplay& display_;
    CRunLog* log_ = nullptr;
    ViewerSelection selection_;
    bool jumpMode_ = false;
    bool readCancelled_ = false;
    RecordDetails details_;
};
