// Connection values and the driver connection strings built from them. The input is UTF-16LE code
// units (so NUL, lone surrogates and any character can appear): the first field's first unit picks
// the kind (bits 0-1: MariaDB, FreeTDS, Microsoft's driver, SQLite; bit 2: Windows authentication;
// bit 3: a command time-out), then the server, login and password, fields parted by U+0009.
// The property: the driver string is refused exactly when a value cannot be carried (a NUL, an
// unpaired surrogate, or "};" for FreeTDS), and otherwise the driver reads back the very attributes
// a harmless value gives, with every value as typed. The readers are the tests' own.

#include "db/Connect.h"
#include "db/ado/ConnectionText.h"
#include "db/ado/FieldLimits.h"
#include "platform/ComError.h"
#include "tests/support/ConnectionStringRules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using ado::ConnectionTarget;
using ado::Dialect;
using connection_rules::Attributes;

namespace {

enum Kind { MariaDb = 0, FreeTds = 1, MicrosoftDriver = 2, SqliteFile = 3 };

[[noreturn]] void Fail(const char* what, const QString& driverString = QString()) {
    std::fprintf(stderr, "connection text property broken: %s\n%s\n", what, qPrintable(driverString));
    std::abort();
}

bool Uncarriable(const QString& value) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (c == 0) return true;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < value.size() && value.at(i + 1).unicode() >= 0xDC00 && value.at(i + 1).unicode() <= 0xDFFF) {
                ++i;
                continue;
            }
            return true;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) return true;
    }
    return false;
}

ConnectionTarget MakeTarget(int kind, bool integrated, const QString& server, const QString& login, const QString& password) {
    switch (kind) {
    case MariaDb: return ado::MySqlTarget(server, login, password);
    case SqliteFile: return ado::SqliteTarget(server);
    default: return ado::SqlServerTarget(server, integrated, login, password);
    }
}

// The same target with harmless values in the places the fuzz values went: what the driver string's
// shape must be.
ConnectionTarget Harmless(const ConnectionTarget& target) {
    ConnectionTarget harmless = target;
    harmless.server = target.server.contains(QLatin1Char('\\')) ? QStringLiteral("h\\i") : QStringLiteral("h");
    if (!harmless.login.isEmpty()) harmless.login = QStringLiteral("l");
    if (!harmless.password.isEmpty()) harmless.password = QStringLiteral("p");
    return harmless;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));
    const QStringList fields = input.split(QChar(u'\t'));
    const int flags = fields.value(0).isEmpty() ? 0 : fields.value(0).at(0).unicode();
    const int kind = flags & 3;
    const bool integrated = (flags & 4) != 0;
    const long commandTimeout = (flags & 8) != 0 ? 30 : 0;
    const QString server = fields.value(1);
    const QString login = fields.value(2);
    const QString password = fields.value(3);

    // The texts kept for showing are read back only by the layer's own parser: it must not fall over.
    const QString text = kind == MariaDb      ? MySqlConnectionText(server, login, password)
                         : kind == SqliteFile ? SqliteConnectionText(server)
                                              : SqlServerConnectionText(server, integrated ? 1 : 0);
    ado::ParseConnectionText(text, login, password);
    ado::TextWithoutPassword(text, ado::MySqlTarget(server, login, password));

    ado::ConnectionSettings settings;
    if (kind == MicrosoftDriver) settings.sqlServerDriver = QStringLiteral("ODBC Driver 18 for SQL Server");
    const ConnectionTarget target = MakeTarget(kind, integrated, server, login, password);
    bool refuse =
        Uncarriable(target.server) || Uncarriable(target.port) || Uncarriable(target.login) || Uncarriable(target.password);
    // Values past their field's limit are refused before any driver sees them.
    refuse = refuse || target.server.size() > ado::LimitOf(ado::LimitedField::Server).maxCharacters ||
             target.login.size() > ado::LimitOf(ado::LimitedField::Login).maxCharacters ||
             target.password.size() > ado::LimitOf(ado::LimitedField::Password).maxCharacters;
    if (kind == FreeTds)
        for (const QString& value : {target.server, target.port, target.login, target.password})
            refuse = refuse || value.contains(QLatin1String("};"));

    QString driverString;
    try {
        driverString = ado::DriverConnectionString(target, settings, commandTimeout);
    } catch (const ComError&) {
        if (!refuse) Fail("a value that can be carried was refused");
        return 0;
    }
    if (refuse) Fail("a value that cannot be carried was written", driverString);
    if (kind == SqliteFile) return 0;

    const QString shape = ado::DriverConnectionString(Harmless(target), settings, commandTimeout);
    const auto read = kind == FreeTds ? connection_rules::ReadFreeTdsRules : connection_rules::ReadOdbcRules;
    const Attributes got = read(driverString);
    const Attributes expected = read(shape);
    if (connection_rules::Keys(got) != connection_rules::Keys(expected))
        Fail("a value added, dropped or moved an attribute", driverString);
    for (qsizetype i = 0; i < got.size(); ++i) {
        const QString& key = got[i].first;
        QString typed = expected[i].second;
        if (key == QLatin1String("Server"))
            typed = kind == MicrosoftDriver && !target.port.isEmpty() ? target.server + QLatin1Char(',') + target.port
                                                                      : target.server;
        else if (key == QLatin1String("Port") && !target.port.isEmpty())
            typed = target.port;
        else if (key.compare(QLatin1String("Uid"), Qt::CaseInsensitive) == 0)
            typed = target.login;
        else if (key.compare(QLatin1String("Pwd"), Qt::CaseInsensitive) == 0)
            typed = target.password;
        if (got[i].second != typed) Fail("a value does not read back as typed", driverString);
    }
    // The split itself keeps the values: the login and password as typed, the server name whole
    // apart from the port the kind's clients split off.
    if (!integrated || kind == MariaDb) {
        if (target.login != login || target.password != password) Fail("the login or password changed on the way");
    }
    return 0;
}
