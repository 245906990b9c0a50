#pragma once
// A modal progress window for long reads, stores and saves: the bytes done (or only that work
// goes on, when the total is not known), and Cancel. With a known total it appears only for work
// of more than a few MiB. The work itself runs on the database worker; the window only shows.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QObject;
class QProgressDialog;
class QWidget;

class ProgressWindow {
public:
    // Work of at least this many bytes shows the progress window.
    static constexpr qint64 kShownFrom = 4 * 1024 * 1024;

    // total < 0: the size is not known; the window shows at once, without bytes. onCancel is
    // called on this thread when the user presses Cancel. afterLastByte, when given, is shown once
    // every byte is done while the work goes on (a database still writing what it was sent).
    ProgressWindow(QWidget* owner, const QString& label, qint64 total, std::function<void()> onCancel = {},
                   const QString& afterLastByte = {});
    ~ProgressWindow();

    // Reports the bytes done; false once the user pressed Cancel.
    bool Report(qint64 done);
    // The same from the worker thread: shown on this window's thread as soon as it gets to it.
    void ReportFromWorker(qint64 done);
    bool Cancelled() const { return cancelled_; }

private:
    std::unique_ptr<QProgressDialog> dialog_;
    std::unique_ptr<QObject> receiver_;  // where reports from the worker are delivered
    QString label_;
    QString afterLastByte_;
    qint64 total_;
    std::function<void()> onCancel_;
    bool cancelled_ = false;
};
