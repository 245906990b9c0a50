#pragma once
// HKEY_LOCAL_MACHINE as this program sees it: one INI file, one group per key.
// The file lives in the user's configuration folder, or wherever TIRVASSO_REGISTRY points.
// A key exists when the file exists and holds the key's group; values are 8-bit strings.

#include <QByteArray>
#include <QString>
#include <optional>

class RegistryKey {
public:
    // Opens an existing key for reading and writing; absent when the file or the group is missing.
    static std::optional<RegistryKey> Open(const QString& keyPath);
    // Opens the key, creating it when it does not exist yet (it appears in the file with its first value).
    static RegistryKey Create(const QString& keyPath);

    std::optional<QByteArray> QueryValue(const QString& name) const;
    // False when the file cannot be written.
    bool SetValue(const QString& name, const QByteArray& value);

    const QString& KeyPath() const { return keyPath_; }

private:
    explicit RegistryKey(QString keyPath) : keyPath_(std::move(keyPath)) {}
    QString keyPath_;
};

// The program's own key, "Software\Tirvasso".
inline const QString kTirvassoKey = QStringLiteral("Software\\Tirvasso");

// Where the registry file is: $TIRVASSO_REGISTRY, else <config folder>/Tirvasso/registry.ini.
QString RegistryFilePath();
