#include "db/ado/MySqlTls.h"

#include "db/ado/Failures.h"
#include "db/ado/MySqlErrors.h"
#include "db/ado/TrustStore.h"

#include <errmsg.h>

#include <string>

namespace ado::detail {
namespace {

// Login plugins that never hand the server the password itself (a scramble, a signature or a
// Kerberos ticket): safe on any link. The others (mysql_clear_password, dialog, and the SHA-256
// ones, which send it in clear over TLS or under a key the server hands out) reach a verified
// server only, and only under verify-full: there the library itself refuses a server without TLS
// before it logs in, while under verify-ca it would log in first and the layer find out after.
constexpr const char* kPluginsForAnyLink = "mysql_native_password,client_ed25519,auth_gssapi_client";

void Set(MYSQL* mysql, mysql_option option, const void* value, const char* what, Errors& errors) {
    if (mysql_optionsv(mysql, option, value) != 0)
        RaiseMySqlRefusal(errors, hr::Fail,
                          std::string("MariaDB Connector/C does not take the option that ") + what +
                              "; the connection is not opened without it.");
}

[[noreturn]] void RaiseExplained(Errors& errors, const MySqlDiagnostic& diagnostic, const std::string& why) {
    MySqlDiagnostic explained = diagnostic;
    explained.message = why + (diagnostic.message.empty() ? std::string() : " (" + diagnostic.message + ")");
    RaiseMySql(errors, explained, why.c_str());
}

std::string ModeName(Encryption mode) { return EncryptionName(mode).toStdString(); }

}  // namespace

void ApplyMySqlTls(MYSQL* mysql, const ConnectionTarget& target, MySqlTlsOptions& kept, Errors& errors) {
    const Encryption mode = target.encryption;
    if (mode != Encryption::VerifyFull) {
        kept.allowedPlugins = kPluginsForAnyLink;
        Set(mysql, MARIADB_OPT_RESTRICTED_AUTH, kept.allowedPlugins.constData(),
            "keeps the password off links whose server is not verified", errors);
    }
    if (mode == Encryption::Disable) return;
    // TLS whenever the server offers it; the stricter modes fail without it.
    mysql_ssl_set(mysql, nullptr, nullptr, nullptr, nullptr, nullptr);
    const my_bool on = 1;
    if (RequiresEncryption(mode)) Set(mysql, MYSQL_OPT_SSL_ENFORCE, &on, "requires TLS", errors);
    if (!VerifiesCertificate(mode)) return;
    kept.caFile = TrustedCaFile(target.caFile).toLocal8Bit();
    if (kept.caFile.isEmpty())
        RaiseMySqlRefusal(errors, hr::Fail,
                          "No trusted CAs were found (no CA file was given, and the system has no CA bundle): the "
                          "server's certificate cannot be verified.");
    // With a CA file the library checks the chain; the server-certificate check adds the host
    // name, and makes a server that offers no TLS (or whose offer was stripped) fail the connect.
    Set(mysql, MYSQL_OPT_SSL_CA, kept.caFile.constData(), "names the trusted CAs", errors);
    if (mode == Encryption::VerifyFull)
        Set(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on, "verifies the server's certificate", errors);
}

void ExplainMySqlTlsFailure(MYSQL* mysql, const ConnectionTarget& target, Errors& errors) {
    const MySqlDiagnostic diagnostic = DiagnosticOf(mysql);
    if (diagnostic.number == CR_PLUGIN_NOT_ALLOWED ||
        (diagnostic.number == CR_AUTH_PLUGIN_CANNOT_LOAD && target.encryption != Encryption::VerifyFull))
        RaiseExplained(errors, diagnostic,
                       "The server asked for a login that would hand it the password itself (such as the clear-text "
                       "plugin); the password is sent that way only over TLS to a server whose certificate is "
                       "verified with its host name (encryption verify-full), and the encryption is \"" +
                           ModeName(target.encryption) + "\"");
    if (diagnostic.number == CR_SSL_CONNECTION_ERROR && RequiresEncryption(target.encryption))
        RaiseExplained(errors, diagnostic,
                       "The link could not be encrypted as the encryption \"" + ModeName(target.encryption) +
                           "\" requires: the server offers no TLS (or something on the way removed its offer), or its "
                           "certificate did not pass the check");
}

void RequireMySqlTls(MYSQL* mysql, const ConnectionTarget& target, Errors& errors) {
    if (!RequiresEncryption(target.encryption) || mysql_get_ssl_cipher(mysql)) return;
    RaiseMySqlRefusal(errors, hr::Fail,
                      "The server offered no TLS (or something on the way removed its offer), and the encryption \"" +
                          ModeName(target.encryption) + "\" requires an encrypted link.");
}

LinkProtection MySqlLinkProtection(MYSQL* mysql, Encryption mode) {
    if (!mysql_get_ssl_cipher(mysql)) return LinkProtection::Plain;
    return VerifiesCertificate(mode) ? LinkProtection::Verified : LinkProtection::Encrypted;
}

}  // namespace ado::detail
