/*
 * Keeps each server's encryption mode and CA file as two registry values, and words a link's
 * protection for display. Reading and storing take the value names from the same two functions, so
 * what one writes the other finds. The mode is kept by its name and the path as it is, both as
 * UTF-8.
 */
#include "db/LinkSecurity.h"

#include "db/ado/ServerKind.h"
#include "platform/Registry.h"

#include <QUrl>

namespace {

QString ValueName(const char* what, const QString& server) {
    // Percent-encoded so that no character of the name ("\", "/", "=", ...) is read as the INI
    // file's syntax, and two names never share a value.
    return QString::fromLatin1(what) + QLatin1Char('.') + QString::fromLatin1(QUrl::toPercentEncoding(server));
}

}  // namespace

QString EncryptionValueName(const QString& server) { return ValueName("Encryption", server); }

QString CaFileValueName(const QString& server) { return ValueName("EncryptionCaFile", server); }

LinkSecurity ReadLinkSecurity(const QString& server) {
    LinkSecurity security;
    // Without the key the defaults stand. With it the two values are looked up independently, so a
    // missing mode does not keep a stored CA file from being read.
    const std::optional<RegistryKey> key = RegistryKey::Open(kTirvassoKey);
    if (!key) return security;
    if (const std::optional<QByteArray> mode = key->QueryValue(EncryptionValueName(server)))
        security.encryption = ado::EncryptionFromName(QString::fromUtf8(*mode)).value_or(ado::kDefaultEncryption);
    if (const std::optional<QByteArray> caFile = key->QueryValue(CaFileValueName(server)))
        security.caFile = QString::fromUtf8(*caFile);
    return security;
}

bool StoreLinkSecurity(const QString& server, const LinkSecurity& security) {
    RegistryKey key = RegistryKey::Create(kTirvassoKey);
    // Both writes are tried before the result is formed, so false can also mean that one of the
    // two was stored.
    const bool mode = key.SetValue(EncryptionValueName(server), ado::EncryptionName(security.encryption).toUtf8());
    const bool caFile = key.SetValue(CaFileValueName(server), security.caFile.toUtf8());
    return mode && caFile;
}

QString LinkProtectionText(std::int32_t kind, ado::LinkProtection protection) {
    if (kind == Sqlite) return QString();
    switch (protection) {
    case ado::LinkProtection::Verified: return QStringLiteral(" (encrypted, certificate verified)");
    case ado::LinkProtection::Encrypted: return QStringLiteral(" (encrypted, certificate not verified)");
    case ado::LinkProtection::Plain: break;
    }
    return QStringLiteral(" (not encrypted)");
}
