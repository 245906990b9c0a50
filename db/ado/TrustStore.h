#pragma once
// The CAs a verifying connect trusts: the file the user gave, else the system's store.

#include <QString>

namespace ado {

// The system's bundle of trusted CAs: $SSL_CERT_FILE when set (OpenSSL's own override), else the
// distribution's bundle; empty when none is found.
QString SystemCaFile();

// caFile when given, else SystemCaFile().
QString TrustedCaFile(const QString& caFile);

}  // namespace ado
