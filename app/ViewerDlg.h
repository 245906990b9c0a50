#pragma once
// The main viewer window: the program's only top-level window. It wires the record navigator (the
// place in the table) and the content view (the display area) to the buttons, the status line, the
// counter, the context menu and the skin, and runs the commands that need a dialog.

#include "app/ViewerIds.h"
#include "app/navigator/RecordNavigator.h"
#include "db/DbSession.h"
#include "platform/MessageBoxes.h"
#include "platform/log/RunLog.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BusyState;
class ComError;
class ContentView;
class MediaPlayer;
class InstanceTempFolder;
class QMenu;
class CSkinButton;
class CTransparentStatic;
class ViewerViews;
class WindowSkin;

class CViewerDlg : public QDialog, private RecordDisplay {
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
    // The place in the table, and the display area; windows that follow this one's record use them.
    RecordNavigator& Navigator() { return navigator_; }
    ContentView& Content() { return *content_; }
    // The window's media player.
    MediaPlayer& Player();
    const ViewerSelection& Selection() const { return navigator_.Selection(); }
    TextOptions& Options() { return textOptions_; }
    bool JumpMode() const { return navigator_.JumpMode(); }
    // The full view, the thumbnails and go to a record; none before OnInitDialog.
    ViewerViews* Views() const { return views_; }

    // Selection commands (buttons 1002-1005) and their reset.
    void OnSelectServer();
    void OnSelectDatabase();
    void OnSelectTable();
    void OnSelectColumn();
    void ResetSelection(int level);
    // What the four Select commands do when each chose an entry, in one step (the command-line
    // preselection): the connection must already be up.
    void Choose(const QString& server, const QString& database, std::int32_t tableId, const QString& table, const QString& column,
                std::int32_t mediaKind);
    void OnMinimize();

    // The context menu, built as it is shown (record items greyed while no table is open), and
    // its commands by id. Extensions add their entries after the window's own, each time the menu
    // is built; their actions run themselves (RunCommand knows only the window's ids).
    QMenu* BuildContextMenu();
    void AddMenuExtension(std::function<void(QMenu&)> extension) { menuExtensions_.push_back(std::move(extension)); }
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
    // The counter's tooltip as plain text: the record's key value(s), its value's size and
    // format, a picture's size in pixels or a clip's length; empty while no record is shown.
    QString RecordDetailsText() const;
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
    void ClearText() override;  // also the navigator's, for a text record with nothing to show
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

signals:
    // The counter was set again: the current record may be another one, or shown afresh.
    void RecordChanged();

protected:
    // The Shift key reaches jump mode before any control sees it, wherever the focus is.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // RecordDisplay: what the navigator hands over.
    bool PrepareMediaRead() override;
    void ShowRecordFile(const QString& file, std::int32_t mediaKind) override;
    void ShowStatus(const QString& text) override { SetStatus(text); }
    void ShowNoContent(const QString& status, std::int32_t mediaKind) override;
    void ShowCounter(const QString& text, bool repaint) override;
    void TellDatabaseFailure() override;
    void JumpModeChanged(bool on) override;
    // The counter's tooltip: what is known of the record shown.
    void UpdateRecordDetails();

    void CreateControls();
    void SetupControls();
    void PostQuit(int code);
    void OpenRunLog();
    void LoadSkin();
    void ApplyRegion();
    std::int32_t StoreFile(const QString& path, bool updateCurrent, bool* cancelled);
    void ReopenTable();
    void ReportDisplayError(const ComError& error);
    CSkinButton* Button(int id) const;
    CTransparentStatic* Label(int id) const;

    MessageBoxPresenter presenter_;
    std::unique_ptr<CRunLog> runLog_;  // outlives the session, which holds it
    DbSession session_;
    TextOptions textOptions_;
    RecordNavigator navigator_;
    std::vector<std::function<void(QMenu&)>> menuExtensions_;

    WindowSkin* skin_ = nullptr;  // background 174 and the region cut from it
    ContentView* content_ = nullptr;
    QString startupDirectory_;
    std::unique_ptr<BusyState> busy_;
    std::unique_ptr<InstanceTempFolder> tempFolder_;  // removed with the window, after the graph
    QString lastSaveFolder_ = QStringLiteral(".");
    ViewerViews* views_ = nullptr;  // a child of the window, gone before the session and the player
    QString htmlHelpFolder_;
    int quitCode_ = 0;
    bool initialised_ = false;
};
