// Files into records and out of them.
#include "app/ViewerDlg.h"

// These commands come with the file chooser and the record writers.
void CViewerDlg::OnLoadMediaFile() {}
void CViewerDlg::OnLoadTextFile() {}
void CViewerDlg::OnInsertRecord() {}
void CViewerDlg::OnUpdateRecord() {}
void CViewerDlg::OnDeleteRecord() {}
void CViewerDlg::OnSaveRecord() {}
