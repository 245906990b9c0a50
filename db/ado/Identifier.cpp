#include "db/ado/Identifier.h"

namespace ado {
namespace {

QString Delimited(const QString& name, QChar open, QChar close) {
    QString quoted = name;
    quoted.replace(close, QString(2, close));
    return open + quoted + close;
}

}  // namespace

QString DelimitedIdentifier(Dialect dialect, const QString& name) {
    switch (dialect) {
    case Dialect::MySql: return Delimited(name, QLatin1Char('`'), QLatin1Char('`'));
    case Dialect::Sqlite: return Delimited(name, QLatin1Char('"'), QLatin1Char('"'));
    case Dialect::SqlServer: break;
    }
    return Delimited(name, QLatin1Char('['), QLatin1Char(']'));
}

}  // namespace ado
