/*
 * Both conversions scan one shared table, so a name written by one is read back by the other as
 * the same mode.
 */
#include "db/ado/Encryption.h"

#include <array>
#include <utility>

namespace ado {
namespace {

constexpr std::array<std::pair<Encryption, const char*>, 5> kNames{{
    {Encryption::Disable, "disable"},
    {Encryption::Prefer, "prefer"},
    {Encryption::Require, "require"},
    {Encryption::VerifyCa, "verify-ca"},
    {Encryption::VerifyFull, "verify-full"},
}};

}  // namespace

QString EncryptionName(Encryption mode) {
    for (const auto& [value, name] : kNames)
        if (value == mode) return QString::fromLatin1(name);
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("prefer");
}

std::optional<Encryption> EncryptionFromName(const QString& name) {
    for (const auto& [value, text] : kNames)
        if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0) return value;
    // An empty name matches no entry and ends here too.
    return std::nullopt;
}

}  // namespace ado
