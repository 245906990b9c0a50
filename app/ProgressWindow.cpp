#include "app/ProgressWindow.h"

#include "skin/SkinBitmaps.h"
#include "skin/SkinButton.h"
#include "skin/SkinFont.h"
#include "skin/TransparentStatic.h"
#include "skin/WindowSkin.h"

#include <QLocale>
#include <QObject>
#include <QProgressDialog>
#include <QShortcut>

namespace {
// The dialog counts in KiB so that values beyond 2 GiB fit its int range.
int InKiB(qint64 bytes) { return static_cast<int>(bytes / 1024); }

// The progress dialog places its Cancel button by the button's size hint: the skinned button is
// as large as its face.
class FaceSizedButton : public CSkinButton {
public:
    using CSkinButton::CSkinButton;
    QSize sizeHint() const override { return QSize(88, 62); }
};

// Escape rejects a dialog, which hides a progress dialog without telling anyone: here it is
// Cancel, as it is in every other window.
class CancellableProgress : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
    void reject() override { emit canceled(); }
};
}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner, const QString& label, qint64 total, std::function<void()> onCancel,
                               const QString& afterLastByte)
    : receiver_(std::make_unique<QObject>()),
      label_(label),
      afterLastByte_(afterLastByte),
      total_(total),
      onCancel_(std::move(onCancel)) {
    if (total >= 0 && total < kShownFrom) return;
    dialog_ = std::make_unique<CancellableProgress>(label, QStringLiteral("Cancel"), 0, total < 0 ? 0 : InKiB(total), owner);
    dialog_->setWindowTitle(QStringLiteral("Tirvasso"));
    // A skinned window like the others: its own background, its skinned Cancel button, and a
    // label that shows the file's name as plain text.
    dialog_->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    (new WindowSkin(dialog_.get(), WindowSkin::Icon::None))->Load(skin_ids::ProgressBackground);
    const QFont font = SkinFont(12);
    auto* text = new CTransparentStatic(label);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    dialog_->setLabel(text);
    auto* cancel = new FaceSizedButton(QStringLiteral("Cancel"));
    cancel->SetTransparent(true);
    cancel->SetStandardLook();
    cancel->setFont(font);
    dialog_->setCancelButton(cancel);
    // Each Cancel button set leaves an Escape shortcut behind, the default button's too: two
    // shortcuts for one key, so that Escape did nothing. Escape rejects the dialog instead.
    qDeleteAll(dialog_->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly));
    dialog_->setFixedSize(386, 150);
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
    const QString bytes = QStringLiteral("%1 of %2").arg(locale.formattedDataSize(done), locale.formattedDataSize(total_));
    // The bar at its end says only that every byte went; what follows is said in words.
    const bool writing = done >= total_ && !afterLastByte_.isEmpty();
    dialog_->setLabelText(QStringLiteral("%1\n%2").arg(label_, writing ? bytes + QStringLiteral(" - ") + afterLastByte_ : bytes));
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
    QMetaObject::invokeMethod(
        receiver_.get(), [this, done] { Report(done); }, Qt::QueuedConnection);
}
