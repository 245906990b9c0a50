/*
 * Finds login details a user already keeps for the database clients. ReadMyCnfClient goes through
 * the option file line by line and takes four keys from [client], passing the text after = through
 * OptionValue. For PostgreSQL only the presence of a password source is tested, and reading it is
 * left to libpq.
 */
#include "cli/Credentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The value after "=": surrounding blanks dropped, a comment cut off, one pair of quotes and the
// escapes undone.
QString OptionValue(const QString& raw) {
    QString value;
    QChar quote;
    bool quoted = false;
    qsizetype i = 0;
    const QString text = raw.trimmed();
    if (!text.isEmpty() && (text[0] == QLatin1Char('"') || text[0] == QLatin1Char('\''))) {
        quote = text[0];
        quoted = true;
        i = 1;
    }
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // Whatever follows the closing quote is dropped: "a#b" # x gives a#b, while a#b without
        // quotes gives a.
        if (quoted && c == quote) break;
        if (!quoted && c == QLatin1Char('#')) break;
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            switch (next.unicode()) {
            case 'b': value += QLatin1Char('\b'); break;
            case 't': value += QLatin1Char('\t'); break;
            case 'n': value += QLatin1Char('\n'); break;
            case 'r': value += QLatin1Char('\r'); break;
            case 's': value += QLatin1Char(' '); break;
            default: value += next; break;  // \\, \", \' and any other character stand for themselves
            }
            continue;
        }
        value += c;
    }
    // Blanks inside quotes belong to the value; without quotes, those left in front of a cut-off
    // comment go.
    return quoted ? value : value.trimmed();
}

}  // namespace

MyCnfClient ReadMyCnfClient(const QString& path) {
    MyCnfClient client;
    const QFileInfo info(path);
    // A file that every user may write to is ignored as if it were not there, and the caller gets
    // a client with nothing filled in.
    if (!info.isFile() || (info.permissions() & QFileDevice::WriteOther)) return client;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return client;
    bool inClient = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            // [client] has its closing bracket at index 7, so mid takes the 6 characters between;
            // without a closing bracket the section does not count as client.
            inClient = end > 0 && line.mid(1, end - 1).trimmed().compare(QLatin1String("client"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inClient || line.startsWith(QLatin1Char('!'))) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        QString key = (equals < 0 ? line : line.left(equals)).trimmed().toLower();
        key.replace(QLatin1Char('_'), QLatin1Char('-'));
        std::optional<QString> value;
        // password= stores an empty value, while a bare password stores std::nullopt and undoes an
        // earlier one; the last line for a key wins.
        if (equals >= 0) value = OptionValue(line.mid(equals + 1));
        if (key == QLatin1String("user"))
            client.user = value;
        else if (key == QLatin1String("password"))
            client.password = value;
        else if (key == QLatin1String("host"))
            client.host = value;
        else if (key == QLatin1String("port"))
            client.port = value;
    }
    return client;
}

QString UserMyCnfPath() { return QDir::homePath() + QStringLiteral("/.my.cnf"); }

bool PostgreSqlFindsPassword() {
    // Presence alone decides: an empty PGPASSWORD, or a password file whatever it holds, is enough
    // to keep the user from being asked.
    if (qEnvironmentVariableIsSet("PGPASSWORD")) return true;
    const QString file = qEnvironmentVariableIsEmpty("PGPASSFILE") ? QDir::homePath() + QStringLiteral("/.pgpass")
                                                                   : qEnvironmentVariable("PGPASSFILE");
    return QFileInfo(file).isFile();
}
