#pragma once
// libsqlite3, loaded by the first SQLite session rather than linked: a run that opens no SQLite
// file (a command-line run against a server) neither maps it nor pays at start-up for resolving
// its symbols, which the library asks for all at once.

#include <sqlite3.h>

#include <QString>

#include <memory>

namespace ado::detail {

// Every libsqlite3 function the backend calls.
// Kept as written: clang-format 14 reflows a list of macro calls differently on every pass.
// clang-format off
#define TIRVASSO_SQLITE_FUNCTIONS(X)                                                                      \
    X(sqlite3_bind_blob64) X(sqlite3_bind_double) X(sqlite3_bind_int64) X(sqlite3_bind_null)              \
    X(sqlite3_bind_text16) X(sqlite3_blob_bytes) X(sqlite3_blob_close) X(sqlite3_blob_open)               \
    X(sqlite3_blob_read) X(sqlite3_blob_write) X(sqlite3_busy_handler) X(sqlite3_changes)                 \
    X(sqlite3_close) X(sqlite3_close_v2) X(sqlite3_column_blob) X(sqlite3_column_bytes)                   \
    X(sqlite3_column_bytes16) X(sqlite3_column_count) X(sqlite3_column_decltype) X(sqlite3_column_double) \
    X(sqlite3_column_int) X(sqlite3_column_int64) X(sqlite3_column_name) X(sqlite3_column_text16)         \
    X(sqlite3_column_type) X(sqlite3_errmsg) X(sqlite3_errstr) X(sqlite3_exec)                            \
    X(sqlite3_extended_result_codes) X(sqlite3_finalize) X(sqlite3_get_autocommit) X(sqlite3_interrupt)    \
    X(sqlite3_last_insert_rowid) X(sqlite3_open_v2) X(sqlite3_prepare_v2) X(sqlite3_reset) X(sqlite3_step)
// clang-format on

// The loaded library: its functions under their own names, called as lib.sqlite3_step(...).
class SqliteLibrary {
public:
    // The library with every function above; nullptr, with the reason in *error, when it cannot be
    // loaded or lacks one. Each call takes a reference of its own on the one mapped copy.
    static std::shared_ptr<const SqliteLibrary> Load(QString* error);
    ~SqliteLibrary();
    SqliteLibrary(const SqliteLibrary&) = delete;
    SqliteLibrary& operator=(const SqliteLibrary&) = delete;

// NOLINTNEXTLINE(bugprone-macro-parentheses): name is a declarator and a qualified name, no expression
#define TIRVASSO_SQLITE_MEMBER(name) decltype(&::name) name = nullptr;
    TIRVASSO_SQLITE_FUNCTIONS(TIRVASSO_SQLITE_MEMBER)
#undef TIRVASSO_SQLITE_MEMBER

private:
    SqliteLibrary() = default;

    void* handle_ = nullptr;
};

}  // namespace ado::detail
