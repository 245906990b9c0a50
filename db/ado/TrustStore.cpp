/*
 * Settles on one CA bundle path by precedence; a path from the caller or from SSL_CERT_FILE is
 * returned without a look at the disk, while a built-in one must exist as a file.
 */
#include "db/ado/TrustStore.h"

#include <QFileInfo>

namespace ado {

QString SystemCaFile() {
    QString overridden = qEnvironmentVariable("SSL_CERT_FILE");
    if (!overridden.isEmpty()) return overridden;
    // Debian's (ca-certificates), then the other common places.
    for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem"})
        if (QFileInfo(QString::fromLatin1(path)).isFile()) return QString::fromLatin1(path);
    return QString();
}

QString TrustedCaFile(const QString& caFile) { return caFile.isEmpty() ? SystemCaFile() : caFile; }

}  // namespace ado
