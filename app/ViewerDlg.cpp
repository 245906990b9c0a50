#include "app/ViewerDlg.h"

#include "app/RunLog.h"
#include "platform/ControlIds.h"
#include "platform/DialogUnits.h"
#include "platform/MessageBoxes.h"
#include "platform/PlatformRuntime.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QTextEdit>
#include <QTimer>

namespace {
constexpr int kTemplateWidth = 365;
constexpr int kTemplateHeight = 339;
}  // namespace

CViewerDlg::CViewerDlg(QWidget* parent) : QDialog(parent) {
    SetTempFolder(QString());
    setFixedSize(dlu::X(kTemplateWidth), dlu::Y(kTemplateHeight));

    displayFrame_ = new QFrame(this);
    displayFrame_->setFrameShape(QFrame::Box);
    displayFrame_->setGeometry(dlu::Rect(77, 21, 280, 240));
    SetControlId(displayFrame_, 1015);

    textViewer_ = new QTextEdit(this);
    textViewer_->setReadOnly(true);
    textViewer_->setGeometry(dlu::Rect(19, 222, 40, 14));
    SetControlId(textViewer_, 1037);
}

bool CViewerDlg::OnInitDialog() {
    if (initialised_) return true;
    initialised_ = true;

    LoadSkin();
    SetupControls();

    textViewer_->setGeometry(displayFrame_->geometry());
    textViewer_->hide();

    const QString currentDirectory = QDir::currentPath();
    SetTempFolder(ResolveTempFolder(QDir::tempPath(), currentDirectory));
    startupDirectory_ = currentDirectory;

    ApplyRegion();
    setWindowTitle(QStringLiteral("Tirvasso"));

    if (!platform_runtime::Initialize()) {
        ShowMessageBox(QStringLiteral("Could not initialize COM!"));
        PostQuit(1);
    }

    OpenRunLog();
    CreateFirstGraph();
    return true;
}

void CViewerDlg::OpenRunLog() {
    std::string runLogPath;
    if (const auto key = RegistryKey::Open(kTirvassoKey)) {
        if (const auto appDir = key->QueryValue(QStringLiteral("appDir")))
            runLogPath = appDir->toStdString() + std::string(kRunLogFileName);
        else
            runLogPath = QFile::encodeName(startupDirectory_).toStdString() + std::string(kRunLogFileName);
    }
    SetRunLog(std::make_unique<CRunLog>(runLogPath));
    RunLog()->Write("Application started...");
}

void CViewerDlg::PostQuit(int code) {
    quitCode_ = code;
    // Like a posted quit message: the modal loop sees it as soon as it runs and ends at once.
    QTimer::singleShot(0, this, [this, code] {
        done(QDialog::Rejected);
        QCoreApplication::exit(code);
    });
}

int CViewerDlg::DoModal() {
    OnInitDialog();
    return exec();
}

CViewerDlg::~CViewerDlg() {
    if (!initialised_) return;
    // Database session first, then the filter graph, then the closing entry, then the runtime.
    CloseSession();
    ReleaseGraph();
    if (CRunLog* log = RunLog()) {
        log->Write("Application closing...");
        SetRunLog(nullptr);
    }
    ReleaseSession();
    platform_runtime::Uninitialize();
}

// The skinned look (background bitmap, window region, button faces) comes with the skin layer;
// until then the window is a plain rectangle.
void CViewerDlg::LoadSkin() {}
void CViewerDlg::ApplyRegion() {}
void CViewerDlg::SetupControls() {}

// The media player and the database session hook in here.
void CViewerDlg::CreateFirstGraph() {}
void CViewerDlg::ReleaseGraph() {}
void CViewerDlg::CloseSession() {}
void CViewerDlg::ReleaseSession() {}
