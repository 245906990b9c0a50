#pragma once
// Reads one value of the PostgreSQL backend in pieces, all from one snapshot (an update committed
// between two pieces must not give a mix of two values): a bytea or text value by binary
// substring, prepared once for the session and run piece after piece (the server reads only the
// stored chunks a piece covers of a value kept uncompressed); a large object through one
// descriptor, its size from lo_lseek64 and its bytes by loread.

#include "db/ado/Backend.h"

namespace ado::detail {

class PgTable;

class PgPieceReader {
public:
    PgPieceReader(PgTable& table, int column, Key key);

    ValueProbe Probe();
    // Sends the value in pieces; false for NULL.
    bool Read(ValueSink& sink);

private:
    bool ReadSubstrings(ValueSink& sink);
    bool ReadLargeObject(ValueSink& sink, ValueProbe* probe);
    bool ReadWhole(ValueSink& sink);

    PgTable& table_;
    int column_;
    Key key_;
};

}  // namespace ado::detail
