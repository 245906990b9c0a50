#pragma once
// The main viewer window: the program's only top-level window.

#include <QDialog>
#include <QString>

class QFrame;
class QTextEdit;

class CViewerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CViewerDlg(QWidget* parent = nullptr);
    ~CViewerDlg() override;

    // Initialises the window (OnInitDialog) and runs it modally.
    int DoModal();
    // Exit code of a quit request posted during the run; 0 when there was none.
    int QuitCode() const { return quitCode_; }

    const QString& StartupDirectory() const { return startupDirectory_; }

    // Window initialisation, in its fixed order. Public so tests can run it without a modal loop.
    bool OnInitDialog();

private:
    void PostQuit(int code);
    void OpenRunLog();
    void LoadSkin();
    void ApplyRegion();
    void SetupControls();
    void CreateFirstGraph();
    void ReleaseGraph();
    void CloseSession();
    void ReleaseSession();

    QFrame* displayFrame_ = nullptr;
    QTextEdit* textViewer_ = nullptr;
    QString startupDirectory_;
    int quitCode_ = 0;
    bool initialised_ = false;
};
