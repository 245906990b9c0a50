#include "app/ProgressWindow.h"

#include <QLocale>
#include <QProgressDialog>

namespace {
// The dialog counts in KiB so that values beyond 2 GiB fit its int range.
int InKiB(qint64 bytes) { return static_cast<int>(bytes / 1024); }
}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner, const QString& label, qint64 total) : label_(label), total_(total) {
    if (total < kShownFrom) return;
    dialog_ = std::make_unique<QProgressDialog>(label, QStringLiteral("Cancel"), 0, InKiB(total), owner);
    dialog_->setWindowTitle(QStringLiteral("Tirvasso"));
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setValue(0);
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::Report(qint64 done) {
    if (!dialog_) return true;
    const QLocale locale;
    dialog_->setLabelText(QStringLiteral("%1\n%2 of %3").arg(label_, locale.formattedDataSize(done), locale.formattedDataSize(total_)));
    // A modal progress dialog processes events here: the windows repaint and Cancel is seen.
    dialog_->setValue(InKiB(done));
    if (dialog_->wasCanceled()) cancelled_ = true;
    return !cancelled_;
}
