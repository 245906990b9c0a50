#pragma once
// Where a login's secrets come from when the command line does not give them: the MySQL clients'
// option file and PostgreSQL's password file, read as those clients read them.

#include <QString>

#include <optional>

// The [client] group of a MySQL option file, as the mariadb client takes it: the last value of a
// key wins, "-" and "_" in key names are the same, quotes and backslash escapes are undone, "#"
// outside quotes starts a comment. A file that everyone may write is ignored, as the client
// ignores it. A key without a value (a bare "password") is absent.
struct MyCnfClient {
    std::optional<QString> user;
    std::optional<QString> password;
    std::optional<QString> host;
    std::optional<QString> port;
};
MyCnfClient ReadMyCnfClient(const QString& path);

// ~/.my.cnf
QString UserMyCnfPath();

// Whether libpq will look for a password of its own: PGPASSWORD is set, or the password file
// (PGPASSFILE, else ~/.pgpass) exists.
bool PostgreSqlFindsPassword();
