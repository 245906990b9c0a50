#pragma once
// The main viewer window: the program's only top-level window. It holds the user's choice of
// server, database, table and column, the display area, the buttons, the status line and the
// record counter, and runs every command of the program.

#include "db/DbSession.h"
#include "platform/MessageBoxes.h"
#include "platform/log/RunLog.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>

class BusyState;
class MediaPlayer;
class InstanceTempFolder;
class QFrame;
class QMenu;
class QTextEdit;
class CSkinButton;
class CTransparentStatic;
class VideoSurface;
class WindowSkin;

// What the user has chosen so far.
struct ViewerSelection {
    QString server;
    QString database;
    QString table;
    std::int32_t tableId = -1;
    QString column;
    std::int32_t mediaKind = -1;
};

// How text content is read and saved; flags used as booleans.
struct TextOptions {
    std::int32_t unicode = 0;
    std::int32_t rawText = 1;
    std::int32_t saveAsUnicode = 0;
};

// Control ids of the main window.
namespace viewer_ids {
constexpr int SelectServer = 1002, SelectDatabase = 1003, SelectTable = 1004, SelectColumn = 1005;
constexpr int Minimise = 1006, Close = 1007, Prev = 1008, PlayPause = 1009, Stop = 1010, Next = 1011;
constexpr int DisplayFrame = 1015, Status = 1016, TextViewer = 1037, RecordCounter = 1042;
}  // namespace viewer_ids

// Command ids of the context menu.
namespace menu_ids {
constexpr int LoadMediaFile = 9236, LoadTextFile = 9238, Separator1 = 9237;
constexpr int UpdateRecord = 9233, InsertRecord = 9234, DeleteRecord = 9235, RecordSeparator = 9248;
constexpr int SaveRecord = 9249, Separator2 = 9239, Options = 9240, Help = 9241, About = 9250;
}  // namespace menu_ids

class CViewerDlg : public QDialog {
    Q_OBJECT
public:
    // Every box of the window and of the dialogs it opens goes through presenter.
    explicit CViewerDlg(MessageBoxPresenter presenter, QWidget* parent = nullptr);
    ~CViewerDlg() override;

    // Initialises the window (OnInitDialog) and runs it modally.
    int DoModal();
    // Exit code of a quit request posted during the run; 0 when there was none.
    int QuitCode() const { return quitCode_; }
    // The window's run log, open from start-up (nullptr before).
    CRunLog* Log() const { return runLog_.get(); }
    // Writes from now on to that log in place of the one opened at start-up (a test's own file).
    void ReplaceRunLog(std::unique_ptr<CRunLog> log);

    // Window initialisation, in its fixed order. Public so tests can run it without a modal loop.
    bool OnInitDialog();
    // Shut-down for a process that ends with a database call still under way (CViewerApp): the
    // graph is released, "Application closing..." is the log's last entry and the temp folder is
    // removed. The session is left as it is, to the call.
    void ShutDownAroundSession();

    const QString& StartupDirectory() const { return startupDirectory_; }
    // How the window tells the user something; handed to the dialogs it opens.
    const MessageBoxPresenter& Presenter() const { return presenter_; }
    // The window's own temp folder (ending in "/"), made by OnInitDialog and removed with the
    // window; empty before, or when no private folder could be made.
    QString TempFolderPath() const;
    // The window's database session: the connection and the open table.
    DbSession& Session() { return session_; }
    // The window's media player.
    MediaPlayer& Player() { return *player_; }
    const ViewerSelection& Selection() const { return selection_; }
    TextOptions& Options() { return textOptions_; }
    bool JumpMode() const { return jumpMode_ != 0; }

    // Selection commands (buttons 1002-1005) and their reset.
    void OnSelectServer();
    void OnSelectDatabase();
    void OnSelectTable();
    void OnSelectColumn();
    void ResetSelection(int level);
    // What the four Select commands do when each chose an entry, in one step (the command-line
    // preselection): the connection must already be up.
    void Choose(const QString& server, const QString& database, std::int32_t tableId, const QString& table,
                const QString& column, std::int32_t mediaKind);
    void OnMinimize();

    // The context menu, built as it is shown (record items greyed while no table is open), and
    // its commands by id.
    QMenu* BuildContextMenu();
    void RunCommand(int commandId);
    void ShowHelp();
    void ShowAbout();
    static QString HelpFilePath(const QString& startupDirectory);
    // The folder of the HTML help pages: "help" beside the program, unless a test names another.
    void SetHtmlHelpFolder(const QString& folder) { htmlHelpFolder_ = folder; }
    const QString& HtmlHelpFolder() const { return htmlHelpFolder_; }

    // Record display and navigation. ShowCurrentRecord is false when the record could not be shown
    // (the failure is told: "Error displaying data", or nothing when the player cannot start).
    bool ShowCurrentRecord(bool moveTo, std::int32_t position);
    void UpdateRecordCounter(bool repaint);
    void SetStatus(const QString& text);
    void OnNext();
    void OnPrev();
    void BeginJumpMode();
    void EndJumpMode();
    // Home and End: Prev and Next as in jump mode.
    void JumpStep(bool forward);
    // The right-click menu opened from the keyboard (Shift+F10, the Menu key).
    void OpenContextMenuAt(QPoint global);

    // Showing content.
    void ShowMediaFile(const QString& path, bool recreate);
    void ShowTextFile(const QString& path, bool fromExternalFile);
    void ShowExternalFile(const QString& path, std::int32_t kind);
    void ClearText();
    void OnPlayPause();
    void OnStop();
    void OnTextOptions();

    // Files into records and out of them.
    void OnLoadMediaFile();
    void OnLoadTextFile();
    // Shows a file named at start-up (the desktop's "open with"): a text file by its name (.txt,
    // .text, .rtf), anything else as media.
    void ViewFile(const QString& path);
    void OnInsertRecord();
    void OnUpdateRecord();
    void OnDeleteRecord();
    void OnSaveRecord();

protected:
    // The Shift key reaches jump mode before any control sees it, wherever the focus is.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls();
    void SetupControls();
    void PostQuit(int code);
    void OpenRunLog();
    void LoadSkin();
    void ApplyRegion();
    void CreateFirstGraph();
    void ReleaseGraph();
    void StepThroughTable(bool forward);
    std::int32_t StoreFile(const QString& path, bool updateCurrent, bool* cancelled);
    void ReopenTable();
    void ShowInsertedRecord(bool positions, std::int32_t endPosition);
    CSkinButton* Button(int id) const;
    CTransparentStatic* Label(int id) const;

    MessageBoxPresenter presenter_;
    std::unique_ptr<CRunLog> runLog_;  // outlives the session, which holds it
    DbSession session_;
    std::unique_ptr<MediaPlayer> player_;
    ViewerSelection selection_;
    TextOptions textOptions_;
    std::int32_t jumpMode_ = 0;
    bool readCancelled_ = false;  // the last ShowCurrentRecord was cancelled

    WindowSkin* skin_ = nullptr;  // background 174 and the region cut from it
    QFrame* displayFrame_ = nullptr;
    QTextEdit* textViewer_ = nullptr;
    VideoSurface* videoSurface_ = nullptr;
    QString startupDirectory_;
    std::unique_ptr<BusyState> busy_;
    std::unique_ptr<InstanceTempFolder> tempFolder_;  // removed with the window, after the graph
    QString lastSaveFolder_ = QStringLiteral(".");
    QString htmlHelpFolder_;
    int quitCode_ = 0;
    bool initialised_ = false;
};
