#pragma once
// How the drivers read a connection string back, written independently of the code that builds
// them: the oracle of the connection-text tests and of the connection-text fuzz target.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace connection_rules {

using Attributes = QList<QPair<QString, QString>>;

// How the ODBC rules (and MariaDB Connector/ODBC) read a connection string: {...} with "}}" for "}".
inline Attributes ReadOdbcRules(const QString& text) {
    Attributes attributes;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        if (equals < 0) break;
        const QString key = text.mid(i, equals - i);
        QString value;
        i = equals + 1;
        if (i < text.size() && text[i] == QLatin1Char('{')) {
            ++i;
            while (i < text.size()) {
                if (text[i] == QLatin1Char('}')) {
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i++];
            }
        } else {
            const qsizetype end = text.indexOf(QLatin1Char(';'), i);
            value = text.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? text.size() : end;
        }
        attributes.append({key, value});
        if (i < text.size() && text[i] == QLatin1Char(';')) ++i;
    }
    return attributes;
}

// How FreeTDS reads one: a braced value runs to the first "};", braces inside are kept as they are.
inline Attributes ReadFreeTdsRules(const QString& text) {
    Attributes attributes;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        if (equals < 0) break;
        const QString key = text.mid(i, equals - i);
        i = equals + 1;
        qsizetype end;
        QString value;
        if (i < text.size() && text[i] == QLatin1Char('{')) {
            end = text.indexOf(QLatin1String("};"), i + 1);
            if (end < 0) end = text.size();
            value = text.mid(i + 1, end - i - 1);
            i = end + 2;
        } else {
            end = text.indexOf(QLatin1Char(';'), i);
            if (end < 0) end = text.size();
            value = text.mid(i, end - i);
            i = end + 1;
        }
        attributes.append({key, value});
    }
    return attributes;
}

inline QStringList Keys(const Attributes& attributes) {
    QStringList keys;
    for (const auto& a : attributes) keys << a.first;
    return keys;
}

inline QString ValueOf(const Attributes& attributes, const QString& key) {
    for (const auto& a : attributes)
        if (a.first == key) return a.second;
    return QStringLiteral("<absent>");
}

}  // namespace connection_rules
