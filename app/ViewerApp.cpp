#include "app/ViewerApp.h"

#include "app/ViewerDlg.h"

int CViewerApp::InitInstance() {
    CViewerDlg window;
    window.DoModal();
    return window.QuitCode();
}
