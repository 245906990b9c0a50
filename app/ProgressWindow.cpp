#include "app/ProgressWindow.h"

#include <QLocale>
#include <QObject>
#include <QProgressDialog>

namespace {
// The dialog counts in KiB so that values beyond 2 GiB fit its int range.
int InKiB(qint64 bytes) { return static_cast<int>(bytes / 1024); }
}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner, const QString& label, qint64 total, std::function<void()> onCancel)
    : receiver_(std::make_unique<QObject>()), label_(label), total_(total), onCancel_(std::move(onCancel)) {
    if (total >= 0 && total < kShownFrom) return;
    dialog_ = std::make_unique<QProgressDialog>(label, QStringLiteral("Cancel"), 0, total < 0 ? 0 : InKiB(total), owner);
    dialog_->setWindowTitle(QStringLiteral("Tirvasso"));
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    QObject::connect(dialog_.get(), &QProgressDialog::canceled, receiver_.get(), [this] {
        if (cancelled_) return;
        cancelled_ = true;
        if (onCancel_) onCancel_();
    });
    dialog_->setValue(0);
    if (total < 0) dialog_->show();
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::Report(qint64 done) {
    if (!dialog_) return !cancelled_;
    const QLocale locale;
    dialog_->setLabelText(QStringLiteral("%1\n%2 of %3").arg(label_, locale.formattedDataSize(done), locale.formattedDataSize(total_)));
    dialog_->setValue(InKiB(done));
    if (dialog_->wasCanceled() && !cancelled_) {
        cancelled_ = true;
        if (onCancel_) onCancel_();
    }
    return !cancelled_;
}

void ProgressWindow::ReportFromWorker(qint64 done) {
    if (!dialog_) return;
    // Delivered only while this window exists: a report still queued when it goes is dropped.
    QMetaObject::invokeMethod(receiver_.get(), [this, done] { Report(done); }, Qt::QueuedConnection);
}
