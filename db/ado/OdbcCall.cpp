#include "db/ado/OdbcCall.h"

#include "platform/log/PrivateAppend.h"

#include <sqlucode.h>

#include <QDateTime>
#include <QRegularExpression>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace ado::detail {
namespace {

// No driver defines an attribute with this number; setting it fails with a real record (HY092 or
// HYC00), which is what a refused call should leave behind.
constexpr SQLINTEGER kUnknownAttribute = 0x7EA5;
// The driver manager keeps unknown connection attributes set before the connect for later, without
// a word; an access mode it does not know it refuses at once (HY024), connected or not.
constexpr SQLULEN kUnknownAccessMode = 99;

QString FromW(const SQLWCHAR* text, qsizetype units) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), units);
}

// One record, or nothing when the handle has no record of that number.
std::optional<OdbcDiagnostic> ReadRecord(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // The first call only learns the text's length (in characters, without the terminating zero).
    SQLRETURN rc = platform_runtime::Odbc().SQLGetDiagRecW(handleType, handle, record, state, &native, nullptr, 0, &length);
    if (!SQL_SUCCEEDED(rc)) return std::nullopt;
    std::vector<SQLWCHAR> message;
    // A driver that reports a length too small is asked again with room to spare.
    for (int attempt = 0; attempt < 4; ++attempt) {
        message.assign(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) + 1, SQLWCHAR(0));
        const SQLSMALLINT room = static_cast<SQLSMALLINT>(std::min<std::size_t>(message.size(), 0x7FFF));
        SQLSMALLINT needed = 0;
        rc = platform_runtime::Odbc().SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(), room, &needed);
        if (!SQL_SUCCEEDED(rc)) return std::nullopt;
        if (needed < room || room == 0x7FFF) {
            length = std::min<SQLSMALLINT>(needed, static_cast<SQLSMALLINT>(room - 1));
            break;
        }
        length = needed;
    }
    OdbcDiagnostic d;
    d.state = FromW(state, 5);
    d.native = native;
    const auto end = std::find(message.begin(), message.begin() + std::max<SQLSMALLINT>(length, 0), SQLWCHAR(0));
    d.message = FromW(message.data(), end - message.begin());
    return d;
}

QString HandleText(SQLHANDLE handle) { return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(handle), 16); }

}  // namespace

std::vector<OdbcDiagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<OdbcDiagnostic> records;
    if (!handle) return records;
    for (SQLSMALLINT record = 1; record < 64; ++record) {
        std::optional<OdbcDiagnostic> d = ReadRecord(handleType, handle, record);
        if (!d) break;
        records.push_back(std::move(*d));
    }
    return records;
}

const char* ReturnCodeName(SQLRETURN rc) {
    switch (rc) {
    case SQL_SUCCESS: return "SQL_SUCCESS";
    case SQL_SUCCESS_WITH_INFO: return "SQL_SUCCESS_WITH_INFO";
    case SQL_ERROR: return "SQL_ERROR";
    case SQL_INVALID_HANDLE: return "SQL_INVALID_HANDLE";
    case SQL_NO_DATA: return "SQL_NO_DATA";
    case SQL_NEED_DATA: return "SQL_NEED_DATA";
    case SQL_STILL_EXECUTING: return "SQL_STILL_EXECUTING";
    default: return "SQLRETURN(?)";
    }
}

QString MaskedConnectionString(QStringView text, bool freeTdsBraces) {
    // The layer writes every value braced, by the rule of the driver that reads it: a value ends
    // at the first "};" for FreeTDS (its values never hold one), and at the first "}" that is not
    // one of a doubled pair for the others.
    QString out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        if (equals < 0) break;
        const QStringView key = text.mid(i, equals - i).trimmed();
        const bool plainKey = !key.isEmpty() && std::all_of(key.begin(), key.end(), [](QChar c) {
            return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(' ');
        });
        out += plainKey ? key.toString() : QStringLiteral("?");
        out += QStringLiteral("=***;");
        i = equals + 1;
        if (i < n && text[i] == QLatin1Char('{')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('}')) {
                    if (!freeTdsBraces && i + 1 < n && text[i + 1] == QLatin1Char('}')) {
                        i += 2;
                        continue;
                    }
                    if (i + 1 >= n || text[i + 1] == QLatin1Char(';')) {
                        ++i;
                        break;
                    }
                }
                ++i;
            }
        }
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i);
        if (semicolon < 0) break;
        i = semicolon + 1;
    }
    return out;
}

QString ConcealedText(const QString& text, const QStringList& values) {
    const QRegularExpression account(QStringLiteral("'[^'\\n]*'@'[^'\\n]*'"));
    const QRegularExpression named(QStringLiteral("\\b(user|login|role)(\\s+)(['\"])[^'\"\\n]*\\3"),
                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression ipv4(QStringLiteral("(?<![\\w.])\\d{1,3}(\\.\\d{1,3}){3}(?!\\w|\\.\\d)"));
    QString out = text;
    out.replace(account, QStringLiteral("'***'@'***'"));
    out.replace(named, QStringLiteral("\\1\\2\\3***\\3"));
    out.replace(ipv4, QStringLiteral("***"));
    QStringList longestFirst = values;
    longestFirst.removeAll(QString());
    std::sort(longestFirst.begin(), longestFirst.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& value : longestFirst) {
        const QRegularExpression word(
            QStringLiteral("(?<![\\w])") + QRegularExpression::escape(value) + QStringLiteral("(?![\\w])"),
            QRegularExpression::CaseInsensitiveOption);
        out.replace(word, QStringLiteral("***"));
    }
    return out;
}

std::shared_ptr<OdbcCalls> OdbcCalls::FromEnvironment() {
    auto calls = std::make_shared<OdbcCalls>();
    const QString path = qEnvironmentVariable(kOdbcTraceVariable);
    if (!path.isEmpty()) {
        const PrivateAppend opened = OpenPrivateAppend(QFile::encodeName(path).toStdString());
        if (!opened.refusal.empty()) std::fprintf(stderr, "Tirvasso: the ODBC trace %s\n", opened.refusal.c_str());
        if (opened.fd >= 0) {
            auto file = std::make_unique<QFile>();
            if (file->open(opened.fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle))
                calls->trace_ = std::move(file);
            else
                ::close(opened.fd);
        }
    }
    return calls;
}

void OdbcCalls::Conceal(QStringList values) { concealed_ = std::move(values); }

bool OdbcCalls::Refuses(const char* function) {
    if (refusal_.function.empty() || refusal_.function != function) return false;
    if (--refusal_.occurrence > 0) return false;
    refusal_.function.clear();
    return true;
}

SQLRETURN OdbcCalls::Refused(const char* function, SQLSMALLINT handleType, SQLHANDLE handle, QStringView detail) {
    switch (handleType) {
    case SQL_HANDLE_ENV: platform_runtime::Odbc().SQLSetEnvAttr(handle, kUnknownAttribute, nullptr, 0); break;
    case SQL_HANDLE_DBC:
        platform_runtime::Odbc().SQLSetConnectAttrW(handle, SQL_ATTR_ACCESS_MODE,
                                                    reinterpret_cast<SQLPOINTER>(kUnknownAccessMode), 0);
        break;
    case SQL_HANDLE_STMT: platform_runtime::Odbc().SQLSetStmtAttrW(handle, kUnknownAttribute, nullptr, 0); break;
    default: break;
    }
    return Traced(function, handleType, handle, detail, SQL_ERROR);
}

SQLRETURN OdbcCalls::Traced(const char* function, SQLSMALLINT handleType, SQLHANDLE handle, QStringView detail, SQLRETURN rc) {
    if (trace_) Write(function, handle, detail, rc, handleType);
    return rc;
}

void OdbcCalls::Write(const char* function, SQLHANDLE handle, QStringView detail, SQLRETURN rc, SQLSMALLINT handleType) {
    QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + QLatin1String(function) +
                   QLatin1Char(' ') + HandleText(handle) + QLatin1Char(' ') + QLatin1String(ReturnCodeName(rc));
    if (!detail.isEmpty()) line += QStringLiteral(" | ") + ConcealedText(detail.toString().simplified(), concealed_);
    // The driver's text repeats the login and the server ("Login failed for user 'x'", "Can't
    // connect to server on 'host'"); only the state and code go in as they are.
    if (rc != SQL_SUCCESS && rc != SQL_NO_DATA && rc != SQL_NEED_DATA)
        for (const OdbcDiagnostic& d : ReadDiagnostics(handleType, handle))
            line += QStringLiteral(" | [%1] (%2) %3")
                        .arg(d.state)
                        .arg(d.native)
                        .arg(ConcealedText(d.message.simplified(), concealed_));
    line += QLatin1Char('\n');
    // One write a line, flushed: a trace is read after a crash or a hang as well.
    trace_->write(line.toUtf8());
    trace_->flush();
}

}  // namespace ado::detail
