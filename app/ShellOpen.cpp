#include "app/ShellOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
std::function<bool(const QString&)>& Override() {
    static std::function<bool(const QString&)> override;
    return override;
}
}  // namespace

bool ShellOpen(const QString& path) {
    if (Override()) return Override()(path);
    if (path.isEmpty() || !QFileInfo::exists(path)) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SetShellOpenOverride(std::function<bool(const QString&)> override) { Override() = std::move(override); }
