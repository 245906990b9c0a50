#pragma once
// unixODBC's driver manager, loaded by the first OdbcEnvironment() rather than linked: a
// command-line run against MySQL or SQLite neither maps it nor resolves its symbols at start-up.
// Once loaded it stays for the life of the process, as the drivers it loads do.

#include <sql.h>
#include <sqlext.h>

#include <QString>

// Every driver manager function the program calls.
// Kept as written: clang-format 14 reflows a list of macro calls differently on every pass.
// clang-format off
#define TIRVASSO_ODBC_FUNCTIONS(X)                                                                      \
    X(SQLAllocHandle) X(SQLBindCol) X(SQLBindParameter) X(SQLCancel) X(SQLColAttributeW)                \
    X(SQLDescribeColW) X(SQLDisconnect) X(SQLDriverConnectW) X(SQLExecDirectW) X(SQLExecute) X(SQLFetch) \
    X(SQLFreeHandle) X(SQLFreeStmt) X(SQLGetData) X(SQLGetDiagRecW) X(SQLGetStmtAttrW) X(SQLMoreResults) \
    X(SQLNumResultCols) X(SQLParamData) X(SQLPrepareW) X(SQLPutData) X(SQLRowCount)                      \
    X(SQLSetConnectAttrW) X(SQLSetEnvAttr) X(SQLSetStmtAttrW)
// clang-format on

namespace platform_runtime {

// The functions under their own names, called as Odbc().SQLFetch(...).
struct OdbcFunctions {
// NOLINTNEXTLINE(bugprone-macro-parentheses): name is a declarator and a qualified name, no expression
#define TIRVASSO_ODBC_MEMBER(name) decltype(&::name) name = nullptr;
    TIRVASSO_ODBC_FUNCTIONS(TIRVASSO_ODBC_MEMBER)
#undef TIRVASSO_ODBC_MEMBER
};

// The driver manager's functions, the library loaded by the first call; nullptr, with the reason
// in *error (a sentence), when it cannot be loaded or lacks one of them (every later call says the
// same). Any thread may ask.
const OdbcFunctions* LoadOdbc(QString* error = nullptr);

// The functions, once LoadOdbc has succeeded: any ODBC handle in hand (the environment is made
// only after it) proves that it has.
const OdbcFunctions& Odbc();

}  // namespace platform_runtime
