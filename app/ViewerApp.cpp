#include "app/ViewerApp.h"

#include "app/ViewerDlg.h"
#include "skin/ModalDialog.h"

int CViewerApp::InitInstance(const std::optional<Preselection>& preselection) {
    CViewerDlg window;
    window.OnInitDialog();
    if (preselection && window.QuitCode() == 0) ApplyPreselection(window, *preselection);
    RunModal(window);
    return window.QuitCode();
}
