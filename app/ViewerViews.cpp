/*
 * Runs the full view, the thumbnail window and the go-to-record dialog on behalf of the main
 * window. What the main window shows is remembered through ContentShown, so a full view opened
 * later can catch up, and CounterChanged passes the record's place on to both windows.
 * ServerConnected keeps the login that OpenThumbnails later joins with the current selection.
 * Moves chosen in the thumbnails or the dialog go back through the main window's ShowCurrentRecord
 * and then UpdateRecordCounter, so there is one current record for all of them.
 */
#include "app/ViewerViews.h"

#include "app/ViewerDlg.h"
#include "db/ComErrorReport.h"
#include "db/DbSession.h"
#include "db/RecordLookup.h"
#include "db/ado/ConnectionText.h"
#include "platform/ComError.h"
#include "platform/ControlIds.h"
#include "platform/TempFolder.h"
#include "views/FullView.h"
#include "views/GoToRecordDlg.h"
#include "views/ThumbnailWindow.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QTextEdit>

namespace {
const QString kErrorOccured = QStringLiteral("Error occured - see Tirvasso log file for details");
}

// The text viewer must already exist, or double-clicks on it are not watched. Its viewport gets
// the filter because a QTextEdit receives its mouse events there. The shortcuts are children of
// the window and work while it is active.
ViewerViews::ViewerViews(CViewerDlg& window) : QObject(&window), window_(window) {
    auto shortcut = [&](const QKeySequence& keys, void (ViewerViews::*run)()) {
        auto* key = new QShortcut(keys, &window_);
        connect(key, &QShortcut::activated, this, run);
    };
    shortcut(QKeySequence(Qt::Key_F11), &ViewerViews::OpenFullView);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_T), &ViewerViews::OpenThumbnails);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), &ViewerViews::GoToRecord);
    // The display area: the window below the picture (which lets the mouse through) and the
    // text viewer over it.
    window_.installEventFilter(this);
    if (auto* text = FindControl<QTextEdit>(&window_, viewer_ids::TextViewer)) text->viewport()->installEventFilter(this);
}

// Both windows are children of the main window; deleting them here makes them go with this object
// instead of later, and Qt takes them off the parent's list. The password is wiped last.
ViewerViews::~ViewerViews() {
    delete fullView_;
    delete thumbnails_;
    ado::ForgetSecret(connected_.password);
}

bool ViewerViews::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const auto* frame = FindControl<QFrame>(&window_, viewer_ids::DisplayFrame);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The click comes in the coordinates of the watched widget, while the frame's geometry is
        // in those of the window. For a viewport at (20, 60), a click at (5, 5) becomes (25, 65).
        const QPoint at = widget->mapTo(&window_, static_cast<QMouseEvent*>(event)->position().toPoint());
        if (frame && frame->geometry().contains(at)) {
            OpenFullView();
            // Consumes the double-click, so the text viewer does not also select a word.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Puts the counter and the lines of the tooltip on one line: counter "3/10" with details "7" and
// "800 x 600" gives "3/10 - 7, 800 x 600".
QString ViewerViews::CounterText() const {
    const auto* counter = FindControl<QLabel>(&window_, viewer_ids::RecordCounter);
    if (!counter) return QString();
    // The details of the counter's tooltip tell more of the record than its text.
    const QString details = window_.RecordDetailsText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(", "));
    return details.isEmpty() ? counter->text() : counter->text() + QStringLiteral(" - ") + details;
}

void ViewerViews::ContentShown(const QString& path, std::int32_t kind, const QString& why) {
    // A relative name is taken as a file in the window's temp folder. An empty path stays empty,
    // as that is how ShowInFullView knows there is nothing to show.
    shownPath_ = path.isEmpty() || QFileInfo(path).isAbsolute() ? path : TempFilePath(window_.TempFolderPath(), path);
    shownKind_ = kind;
    shownWhy_ = why;
    // A hidden full view is left alone; OpenFullView brings it up to date from the stored values.
    if (fullView_ && fullView_->isVisible()) ShowInFullView();
}

// The caption is renewed even while the full view is hidden. The thumbnails get 0 when there is no
// usable position: table closed, positions not supported, a failed call or a negative answer such
// as -1.
void ViewerViews::CounterChanged() {
    if (fullView_) fullView_->SetCaption(CounterText());
    if (thumbnails_) {
        long position = 0;
        DbSession& session = window_.Session();
        try {
            session.Run([&] {
                if (IsTableOpen(session) && session.recordset->Supports(ado::adApproxPosition))
                    position = session.recordset->AbsolutePosition();
            });
        } catch (const ComError&) {
        }
        thumbnails_->SetCurrentRecord(position > 0 ? position : 0);
    }
}

// Needs fullView_ to exist. The empty path is tested first, since the kind matters only when there
// is content.
void ViewerViews::ShowInFullView() {
    fullView_->SetCaption(CounterText());
    if (shownPath_.isEmpty()) {
        fullView_->ShowNothing(shownWhy_);
    } else if (shownKind_ == Multimedia) {
        fullView_->ShowMedia(shownPath_);
    } else if (const auto* text = FindControl<QTextEdit>(&window_, viewer_ids::TextViewer)) {
        // The text as the main window reads it, in the mode the options chose.
        fullView_->ShowText(*text->document());
    }
}

// The full view is made once and then reused. Its Next and Prev requests run the main window's own
// commands, so it never moves in the table by itself.
void ViewerViews::OpenFullView() {
    if (!fullView_) {
        fullView_ = new FullView(&window_);
        connect(fullView_, &FullView::NextWanted, &window_, &CViewerDlg::OnNext);
        connect(fullView_, &FullView::PrevWanted, &window_, &CViewerDlg::OnPrev);
    }
    fullView_->show();
    fullView_->raise();
    fullView_->activateWindow();
    ShowInFullView();
}

void ViewerViews::ServerConnected(std::int32_t kind, const QString& server, std::int32_t integrated, const QString& login,
                                  const QString& password, const LinkSecurity& link) {
    // The old password is wiped before connected_ is replaced; afterwards its characters could no
    // longer be reached from here. Database, table and column stay unset and are filled in by
    // OpenThumbnails.
    ado::ForgetSecret(connected_.password);
    connected_ = ThumbnailSource();
    connected_.kind = kind;
    connected_.server = server;
    connected_.integrated = integrated;
    connected_.login = login;
    connected_.link = link;
    // A copy of its own characters, which this object overwrites when it is done with it.
    connected_.password = QString(password.constData(), password.size());
}

void ViewerViews::SelectionReset() {
    // The thumbnails belong to one table and column, so they do not outlive a changed selection.
    // Closing also deletes the window, through WA_DeleteOnClose.
    if (thumbnails_) thumbnails_->close();
}

// Needs an open table and a chosen column. A failed check counts as not open. An existing window
// is only brought forward: SelectionReset closes it when the selection changes.
void ViewerViews::OpenThumbnails() {
    const ViewerSelection& selection = window_.Selection();
    bool open = false;
    DbSession& session = window_.Session();
    try {
        session.Run([&] { open = IsTableOpen(session); });
    } catch (const ComError&) {
    }
    if (!open || selection.column.isEmpty()) {
        window_.SetStatus(QStringLiteral("not connected to database"));
        return;
    }
    if (thumbnails_) {
        thumbnails_->show();
        thumbnails_->raise();
        thumbnails_->activateWindow();
        return;
    }
    ThumbnailSource source = connected_;
    // Gives the thumbnail window characters of its own, apart from the buffer this object wipes.
    source.password = QString(connected_.password.constData(), connected_.password.size());
    if (source.server.isEmpty()) {
        // Connected some other way (a test's fixture): the session's own server name, no login.
        source.kind = session.serverKind;
        source.server = session.serverName.isEmpty() ? selection.server : session.serverName;
    }
    source.database = selection.database;
    source.table = selection.table;
    source.column = selection.column;
    source.mediaKind = selection.mediaKind;
    thumbnails_ = new ThumbnailWindow(std::move(source), ThumbnailWindow::kValueLimit, &window_);
    // The tests of thumbnails_ in this class rely on it reading null once the closed window has
    // been deleted.
    thumbnails_->setAttribute(Qt::WA_DeleteOnClose);
    connect(thumbnails_, &ThumbnailWindow::RecordChosen, this, &ViewerViews::ShowRecord);
    thumbnails_->show();
    // Gives the new window the current record at once instead of at the next move.
    CounterChanged();
}

// The table is checked again because it may have closed since the thumbnails were opened.
void ViewerViews::ShowRecord(long position) {
    DbSession& session = window_.Session();
    bool open = false;
    try {
        session.Run([&] { open = IsTableOpen(session); });
    } catch (const ComError&) {
    }
    if (!open) {
        window_.SetStatus(QStringLiteral("not connected to database"));
        return;
    }
    window_.ShowCurrentRecord(true, static_cast<std::int32_t>(position));
    window_.UpdateRecordCounter(true);
}

// The choices are read once, before the dialog opens, and serve every attempt made in it. If that
// read fails, the error is logged and told, and no dialog opens.
void ViewerViews::GoToRecord() {
    DbSession& session = window_.Session();
    CRunLog* log = window_.Log();
    bool open = false;
    GoToChoices choices;
    try {
        session.Run([&] {
            open = IsTableOpen(session);
            if (open) choices = ReadGoToChoices(*session.recordset);
        });
    } catch (const ComError& error) {
        ReportComError(log, error);
        window_.Presenter().Show(kErrorOccured);
        return;
    }
    if (!open) {
        window_.SetStatus(QStringLiteral("not connected to database"));
        return;
    }
    // Returns an empty text when the record was reached, otherwise the reason it was not. It
    // captures locals by reference, so it may be called only while DoModal below is running.
    auto attempt = [&](bool byKey, const QString& input) -> QString {
        GoToTarget target;
        try {
            session.Run([&] { target = FindGoToTarget(*session.recordset, choices, byKey, input); });
        } catch (const ComError& error) {
            ReportComError(log, error);
            return kErrorOccured;
        }
        if (!target.refusal.isEmpty()) return target.refusal;
        // With positions, target 12 is reached by ShowCurrentRecord(true, 12). Without them
        // MoveToRecord first moves the recordset, and ShowCurrentRecord(false, -1) then shows the
        // record it stands on.
        if (choices.positions) {
            window_.ShowCurrentRecord(true, static_cast<std::int32_t>(target.position));
        } else {
            try {
                session.Run([&] { MoveToRecord(*session.recordset, target.position); }, WaitKind::Transfer);
            } catch (const ComError& error) {
                ReportComError(log, error);
                return kErrorOccured;
            }
            window_.ShowCurrentRecord(false, -1);
        }
        window_.UpdateRecordCounter(true);
        return QString();
    };
    GoToRecordDlg dialog(choices.count, choices.oneColumnKey, attempt, window_.Presenter(), &window_);
    dialog.DoModal();
}
