#include "app/ViewerDlg.h"

#include "app/BusyState.h"
#include "app/VideoSurface.h"
#include "app/ViewerKeys.h"
#include "db/DbSession.h"
#include "media/player/MediaPlayer.h"
#include "platform/ControlIds.h"
#include "platform/DialogUnits.h"
#include "platform/InstanceTempFolder.h"
#include "platform/PlatformRuntime.h"
#include "platform/log/RunLog.h"
#include "platform/log/RunLogLocation.h"
#include "skin/ModalDialog.h"
#include "skin/SkinBitmaps.h"
#include "skin/SkinButton.h"
#include "skin/SkinFont.h"
#include "skin/TransparentStatic.h"
#include "skin/WindowSkin.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QTextEdit>
#include <QTimer>

namespace {
constexpr int kTemplateWidth = 365;
constexpr int kTemplateHeight = 339;

struct ButtonTemplate {
    int id;
    const char* text;
    int x, y, w, h;
};

// The buttons of the window's template, in template order.
constexpr ButtonTemplate kButtons[] = {
    {viewer_ids::SelectServer, "Select SQL Server", 7, 30, 59, 38},
    {viewer_ids::SelectDatabase, "Select Database", 7, 73, 59, 38},
    {viewer_ids::SelectTable, "Select \nTable", 7, 118, 59, 38},
    {viewer_ids::SelectColumn, "Select Column", 7, 161, 59, 38},
    {viewer_ids::Minimise, "", 328, 4, 11, 11},
    {viewer_ids::Close, "", 343, 4, 11, 11},
    {viewer_ids::Prev, "Prev", 88, 271, 59, 38},
    {viewer_ids::PlayPause, "Play/Pause", 154, 271, 59, 38},
    {viewer_ids::Stop, "Stop", 220, 271, 59, 38},
    {viewer_ids::Next, "Next", 286, 271, 59, 38},
};

constexpr int kTextButtons[] = {viewer_ids::SelectServer, viewer_ids::SelectDatabase, viewer_ids::SelectTable,
                                viewer_ids::SelectColumn, viewer_ids::Prev,           viewer_ids::PlayPause,
                                viewer_ids::Stop,         viewer_ids::Next};
}  // namespace

CViewerDlg::CViewerDlg(MessageBoxPresenter presenter, QWidget* parent) : QDialog(parent), presenter_(std::move(presenter)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    session_.serverKind = SqlServer;
    player_ = std::make_unique<MediaPlayer>();
    htmlHelpFolder_ = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
    setFixedSize(dlu::X(kTemplateWidth), dlu::Y(kTemplateHeight));
    CreateControls();
    skin_ = new WindowSkin(this, WindowSkin::Icon::Shown);
    NameViewerControls(this);
    new ViewerKeys(this, {[this] { OnPrev(); }, [this] { OnNext(); }, [this] { JumpStep(false); }, [this] { JumpStep(true); },
                          [this] { OnPlayPause(); }, [this](QPoint at) { OpenContextMenuAt(at); }});
}

// Home and End: what Prev and Next do with Shift held.
void CViewerDlg::JumpStep(bool forward) {
    const bool held = JumpMode();
    BeginJumpMode();
    forward ? OnNext() : OnPrev();
    if (!held) EndJumpMode();
}

void CViewerDlg::OpenContextMenuAt(QPoint global) {
    QContextMenuEvent request(QContextMenuEvent::Keyboard, mapFromGlobal(global), global);
    contextMenuEvent(&request);
}

void CViewerDlg::CreateControls() {
    displayFrame_ = new QFrame(this);
    displayFrame_->setFrameShape(QFrame::Box);
    displayFrame_->setGeometry(dlu::Rect(77, 21, 280, 240));
    SetControlId(displayFrame_, viewer_ids::DisplayFrame);

    for (const ButtonTemplate& entry : kButtons) {
        auto* button = new CSkinButton(QString::fromLatin1(entry.text), this);
        button->setGeometry(dlu::Rect(entry.x, entry.y, entry.w, entry.h));
        SetControlId(button, entry.id);
    }
    auto* status = new CTransparentStatic(QString(), this);
    status->setGeometry(dlu::Rect(7, 315, 190, 19));
    SetControlId(status, viewer_ids::Status);
    auto* counter = new CTransparentStatic(QString(), this);
    counter->setGeometry(dlu::Rect(7, 276, 73, 19));
    SetControlId(counter, viewer_ids::RecordCounter);

    videoSurface_ = new VideoSurface(this);
    videoSurface_->setGeometry(displayFrame_->geometry());
    videoSurface_->hide();

    textViewer_ = new QTextEdit(this);
    textViewer_->setReadOnly(true);
    // Lines run on past the edge (horizontal auto-scroll) without wrapping. QTextEdit::NoWrap does
    // that too, but once the view has shown text it lays each new document out at the width of its
    // own lines, so centred and right-aligned paragraphs end up at the left edge; without wrapping
    // by words the layout keeps the view's width.
    textViewer_->setWordWrapMode(QTextOption::NoWrap);
    textViewer_->setGeometry(dlu::Rect(19, 222, 40, 14));
    SetControlId(textViewer_, viewer_ids::TextViewer);
    // The text viewer takes Return itself: it must not reach the window, which would end.
    textViewer_->installEventFilter(this);

    connect(Button(viewer_ids::SelectServer), &QPushButton::clicked, this, &CViewerDlg::OnSelectServer);
    connect(Button(viewer_ids::SelectDatabase), &QPushButton::clicked, this, &CViewerDlg::OnSelectDatabase);
    connect(Button(viewer_ids::SelectTable), &QPushButton::clicked, this, &CViewerDlg::OnSelectTable);
    connect(Button(viewer_ids::SelectColumn), &QPushButton::clicked, this, &CViewerDlg::OnSelectColumn);
    connect(Button(viewer_ids::Minimise), &QPushButton::clicked, this, &CViewerDlg::OnMinimize);
    connect(Button(viewer_ids::Close), &QPushButton::clicked, this, &QDialog::reject);
    connect(Button(viewer_ids::Prev), &QPushButton::clicked, this, &CViewerDlg::OnPrev);
    connect(Button(viewer_ids::PlayPause), &QPushButton::clicked, this, &CViewerDlg::OnPlayPause);
    connect(Button(viewer_ids::Stop), &QPushButton::clicked, this, &CViewerDlg::OnStop);
    connect(Button(viewer_ids::Next), &QPushButton::clicked, this, &CViewerDlg::OnNext);
}

QString CViewerDlg::TempFolderPath() const { return tempFolder_ ? tempFolder_->Path() : QString(); }

CSkinButton* CViewerDlg::Button(int id) const { return FindControl<CSkinButton>(this, id); }
CTransparentStatic* CViewerDlg::Label(int id) const { return FindControl<CTransparentStatic>(this, id); }

bool CViewerDlg::OnInitDialog() {
    if (initialised_) return true;
    initialised_ = true;

    LoadSkin();
    setWindowIcon(SkinIcon());
    SetupControls();

    textViewer_->setGeometry(displayFrame_->geometry());
    textViewer_->hide();

    const QString currentDirectory = QDir::currentPath();
    tempFolder_ = std::make_unique<InstanceTempFolder>(QDir::tempPath());
    session_.tempFolder = tempFolder_->Path();
    startupDirectory_ = currentDirectory;

    ApplyRegion();
    setWindowTitle(QStringLiteral("Tirvasso"));

    if (!platform_runtime::Initialize()) {
        presenter_.Show(QStringLiteral("Could not initialize COM!"));
        PostQuit(1);
    }

    OpenRunLog();
    if (const QString refusal = tempFolder_->RefusalLogLine(); !refusal.isEmpty())
        runLog_->Write(refusal.toStdString());
    CreateFirstGraph();
    busy_ = std::make_unique<BusyState>(this, Label(viewer_ids::Status), [this] { session_.Cancel(); });
    session_.Worker().SetWaitView(busy_.get());
    QCoreApplication::instance()->installEventFilter(this);
    return true;
}

bool CViewerDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == textViewer_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) return true;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_Shift && widget && widget->window() == this) {
            if (event->type() == QEvent::KeyPress)
                BeginJumpMode();
            else if (!key->isAutoRepeat())
                EndJumpMode();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CViewerDlg::SetupControls() {
    for (const ButtonTemplate& entry : kButtons) Button(entry.id)->SetTransparent(true);
    for (int id : kTextButtons) Button(id)->SetStandardLook();
    Button(viewer_ids::Minimise)->SetTitleLook(CSkinButton::TitleFace::Minimise);
    Button(viewer_ids::Close)->SetTitleLook(CSkinButton::TitleFace::Close);

    const QFont font = SkinFont(12);
    for (int id : kTextButtons) Button(id)->setFont(font);
    Label(viewer_ids::Status)->setFont(font);
    Label(viewer_ids::RecordCounter)->setFont(font);

    // Tooltips start as "None selected"; set up again (after minimising) they keep what was chosen.
    for (int id : {viewer_ids::SelectTable, viewer_ids::SelectServer, viewer_ids::SelectDatabase, viewer_ids::SelectColumn}) {
        CSkinButton* button = Button(id);
        if (button->ToolTipText().isEmpty()) button->SetToolTipText(QStringLiteral("None selected"));
    }
    for (int id : {viewer_ids::SelectTable, viewer_ids::SelectServer, viewer_ids::SelectDatabase, viewer_ids::SelectColumn})
        Button(id)->ActivateToolTip(true);
}

void CViewerDlg::OpenRunLog() {
    runLog_ = OpenRunLogFromRegistry(startupDirectory_);
    session_.runLog = runLog_.get();
    runLog_->Write("Application started...");
}

void CViewerDlg::ReplaceRunLog(std::unique_ptr<CRunLog> log) {
    runLog_ = std::move(log);
    session_.runLog = runLog_.get();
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
    return RunModal(*this);
}

void CViewerDlg::OnMinimize() {
    showMinimized();
    SetupControls();
}

void CViewerDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

CViewerDlg::~CViewerDlg() {
    if (!initialised_) return;
    session_.Worker().SetWaitView(nullptr);
    // Database session first, then the filter graph, then the closing entry, then the runtime.
    CloseDbSession(session_);
    ReleaseGraph();
    player_.reset();
    if (runLog_) {
        runLog_->Write("Application closing...");
        session_.runLog = nullptr;
    }
    ReleaseDbSession(session_);
    platform_runtime::Uninitialize();
}

void CViewerDlg::ShutDownAroundSession() {
    ReleaseGraph();
    player_.reset();
    if (runLog_) {
        // First, so that the call's own entries, should it fail now, come before the closing one.
        session_.runLog = nullptr;
        runLog_->Write("Application closing...");
    }
    tempFolder_.reset();
}

void CViewerDlg::LoadSkin() {
    skin_->Load(skin_ids::ViewerBackground);
    skin_->BuildRegion();
}

void CViewerDlg::ApplyRegion() { skin_->ApplyRegion(); }
