#pragma once
// How a connection protects its link, named as the clients users know name it (libpq's sslmode).
// Kept per server under "Software\Tirvasso" next to "LastSQLServer", and taken from --tls on the
// command line.

#include <QString>

#include <optional>

namespace ado {

enum class Encryption {
    Disable,     // never encrypt
    Prefer,      // encrypt whenever the server offers it (the default)
    Require,     // fail when the link cannot be encrypted
    VerifyCa,    // as Require, and the server's certificate chains to a trusted CA
    VerifyFull,  // as VerifyCa, and the certificate names the host connected to
};

inline constexpr Encryption kDefaultEncryption = Encryption::Prefer;

// "disable", "prefer", "require", "verify-ca", "verify-full".
QString EncryptionName(Encryption mode);
// The mode a name gives (as EncryptionName writes it, case-insensitive); none for anything else.
std::optional<Encryption> EncryptionFromName(const QString& name);

// The link must be encrypted: a server that declines, or a downgrade on the way, fails the connect.
inline bool RequiresEncryption(Encryption mode) { return mode >= Encryption::Require; }
inline bool VerifiesCertificate(Encryption mode) { return mode >= Encryption::VerifyCa; }

// How the connect's link was protected in the end, for the "Connected to:" tooltip.
enum class LinkProtection { Plain, Encrypted, Verified };

}  // namespace ado
