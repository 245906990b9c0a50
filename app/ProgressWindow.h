#pragma once
// A modal progress window for long stores and saves: the bytes done, and Cancel. It appears only
// for work of more than a few MiB; meanwhile the window repaints and nothing else can be started.

#include <QString>
#include <QtGlobal>
#include <memory>

class QProgressDialog;
class QWidget;

class ProgressWindow {
public:
    // Work of at least this many bytes shows the progress window.
    static constexpr qint64 kShownFrom = 4 * 1024 * 1024;

    ProgressWindow(QWidget* owner, const QString& label, qint64 total);
    ~ProgressWindow();

    // Reports the bytes done; false once the user pressed Cancel.
    bool Report(qint64 done);
    bool Cancelled() const { return cancelled_; }

private:
    std::unique_ptr<QProgressDialog> dialog_;
    QString label_;
    qint64 total_;
    bool cancelled_ = false;
};
