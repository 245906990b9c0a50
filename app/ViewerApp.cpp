#include "app/ViewerApp.h"

#include "app/BusyState.h"
#include "app/QtMessageBoxPresenter.h"
#include "app/TerminationSignals.h"
#include "app/ViewerDlg.h"
#include "db/ComErrorReport.h"
#include "db/ado/ConnectionText.h"
#include "dialogs/FailureBox.h"
#include "platform/log/RunLog.h"
#include "skin/ModalDialog.h"
#include "skin/SkinBitmaps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A closed window ends the process within about the sum of these, whatever the server does: the
// database call under way when the window is closed is cancelled and given the first to end, the
// closing of the session on the worker the second.
constexpr std::chrono::milliseconds kCallBound{400};
constexpr std::chrono::milliseconds kSessionCloseBound{400};

// The database call still runs on the worker and uses the session (and, for a call the window
// waits for, the window's own stack): nothing of either may be destroyed while it runs, so the
// process ends here, once all else has shut down. The server rolls back what the dropped
// connection had not committed; SQLite does the same when the file is next opened.
[[noreturn]] void EndLeavingTheSession(CViewerDlg& window) {
    window.ShutDownAroundSession();
    std::fflush(nullptr);
    std::_Exit(window.QuitCode());
}

}  // namespace

int CViewerApp::InitInstance(std::optional<Preselection> preselection, const QString& file) {
    CViewerDlg window(QtMessageBoxPresenter());
    // Failures of event handlers are told by this window while it lives, from its start-up on.
    auto* application = qobject_cast<CViewerApplication*>(QCoreApplication::instance());
    if (application) application->SetFailureWindow(&window);
    window.OnInitDialog();
    if (auto* busy = dynamic_cast<BusyState*>(window.Session().Worker().View()))
        busy->Hold().SetCloseBound(&window, kCallBound, [&window] { EndLeavingTheSession(window); });
    // Every window is closed, the main one last: a progress window's close is its Cancel, and a
    // file chooser or a box gives way, so that the main window's own close ends the program.
    const TerminationSignals stopRequests([&window] {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (shown != &window && shown->isVisible()) shown->close();
        window.close();
    });
    if (preselection && window.QuitCode() == 0) ApplyPreselection(window, *preselection);
    // The password served the one connect; it is not kept for the life of the window.
    if (preselection) ado::ForgetSecret(preselection->password);
    if (!file.isEmpty() && window.QuitCode() == 0) window.ViewFile(file);
    RunModal(window);
    if (application) application->SetFailureWindow(nullptr);
    // Closed on the worker: closing a recordset or a connection may wait for the server.
    if (!window.Session().ShutDown(kSessionCloseBound)) EndLeavingTheSession(window);
    return window.QuitCode();
}

CViewerApplication::CViewerApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The desktop matches the windows to the installed entry res/tirvasso.desktop by this name
    // (Wayland's app id, X11's WM_CLASS) and shows its icon in the task bar; the icon itself is set
    // too for desktops that take the window's own.
    setDesktopFileName(QString::fromLatin1(kDesktopEntryName));
    setWindowIcon(SkinIcon());
}

CRunLog* CViewerApplication::FailureLog() const { return failureWindow_ ? failureWindow_->Log() : nullptr; }

namespace {

void WriteToRunLog(CRunLog* log, const std::string& message) {
    if (log) log->Write(message);
}

}  // namespace

bool CViewerApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const ComError& error) {
        ReportComError(FailureLog(), error);
    } catch (const std::exception& error) {
        if (CRunLog* log = FailureLog())
            log->WriteFailure(std::string("Unexpected failure while handling an event: ") + error.what(), error.what());
    } catch (...) {
        WriteToRunLog(FailureLog(), "Unexpected failure of unknown kind while handling an event");
    }
    // The box runs its own event loop; a handler that fails again meanwhile (a paint, say) is only
    // logged, so that boxes do not pile up.
    if (failureWindow_ && !tellingFailure_) {
        tellingFailure_ = true;
        ShowFailure(failureWindow_->Presenter(), QStringLiteral("Error occured - see Tirvasso log file for details"),
                    FailureLog());
        tellingFailure_ = false;
    }
    return false;
}
