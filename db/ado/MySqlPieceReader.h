#pragma once
// Reads one value of the MySQL backend. The server reads a large value once per statement that
// touches it (from disk once it outgrows the buffer pool), so the value comes in ONE statement
// that answers a row per piece, fetched unbuffered: joined with MariaDB's Sequence engine, else
// with a recursive CTE; the value's size comes in the first row. On servers with neither, and
// for what a CTE's thousand rows do not reach, one statement per piece, all in one snapshot.

#include "db/ado/Backend.h"

#include <memory>

namespace ado::detail {

class MySqlStatement;
class MySqlTable;

class MySqlPieceReader {
public:
    MySqlPieceReader(MySqlTable& table, int column, Key key);
    ~MySqlPieceReader();

    // True when the value's size can come from the read's own first row (the Sequence statement,
    // which needs no snapshot around it): Prime then starts the read and tells the size, and a
    // Read that follows goes on from there, so the server reads the value once for both.
    static bool CanPrime(MySqlTable& table, int column);
    ValueProbe Prime();
    // True while a primed read for this column and key can still go on (no other statement has
    // taken the connection since).
    bool IsPrimedFor(int column, const Key& key) const;

    // Sends the value in pieces; false for NULL.
    bool Read(ValueSink& sink);

private:
    bool ReadWhole(ValueSink& sink);
    // One statement, a row per piece, up to its first row.
    void StartInOne(bool sequence);
    void Prepare(bool sequence);
    // The rest of the rows. Leaves nextPiece_ at the pieces it gave.
    void ReadRows(ValueSink& sink);
    // The read of a NULL value ends: false.
    bool EndOfNull();
    // One statement per piece from firstPiece on; false for NULL (only before the first piece).
    bool ReadPerPiece(ValueSink& sink, qint64 firstPiece);

    MySqlTable& table_;
    int column_;
    Key key_;
    bool text_;
    qint64 piece_;  // characters for text, bytes for binary values
    std::unique_ptr<MySqlStatement> statement_;
    bool sequence_ = false;  // the kind of statement_, for giving it back to the table
    ValueProbe probe_;
    qint64 pieces_ = 0;
    qint64 nextPiece_ = 0;
};

}  // namespace ado::detail
