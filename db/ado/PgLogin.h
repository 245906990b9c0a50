#pragma once
// Opens a libpq connection with the values of a connect, each in its own parameter (nothing one of
// them holds can add another), bounded by the login time-out, with the encryption mode mapped onto
// libpq's sslmode.
//
// libpq 15 (Debian 12's) answers a server's request for the password in clear text whatever the
// link; it has no require_auth. A link that may stay unencrypted (disable, and prefer against a
// server that declines TLS) is therefore watched while the login runs: the connect is driven with
// PQconnectPoll, and until the server has accepted the login its bytes reach libpq only through a
// socket pair put in place of libpq's socket, after each message has been read whole. A request for
// the clear-text password ends the connect there, before libpq has seen it. Once the link is TLS,
// or the login is done, the server's own socket goes back under libpq's descriptor, so nothing
// stands between them afterwards.

#include "db/ado/Encryption.h"
#include "platform/ComError.h"

#include <libpq-fe.h>

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>

namespace ado::detail {

struct PgLoginValues {
    QByteArray host, port, user, password, database, caFile;
    Encryption encryption = kDefaultEncryption;
    int loginTimeoutSeconds = 15;
    long statementTimeoutSeconds = 0;  // the server's statement_timeout from the start
};

using PgConnPtr = std::unique_ptr<PGconn, void (*)(PGconn*)>;

struct PgLoginOutcome {
    PgConnPtr connection{nullptr, &PQfinish};
    // libpq's own failure, for its message.
    PgConnPtr failed{nullptr, &PQfinish};
    // A failure the layer found itself (the clear-text request, the time-out).
    std::optional<std::string> refusal;
    HRESULT refusalCode = hr::Fail;
    std::string refusalState;
};

PgLoginOutcome PgLogin(const PgLoginValues& values);

// The trusted CAs for the verify modes when no CA file is given: the system's bundle as OpenSSL
// names it (libpq 15 has no sslrootcert=system).
QByteArray SystemCaFile();

}  // namespace ado::detail
