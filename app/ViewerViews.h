#pragma once
// The main window's extra windows: the full view, the thumbnails and the go-to question. The
// window tells this object what it shows and whom it connected to; everything else (the keys
// F11, Ctrl+T and Ctrl+G, a double click on the display area, the menu entries' commands) is
// wired here, so the window itself carries only a few calls.

#include "views/FullView.h"
#include "views/ThumbnailWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class CViewerDlg;

class ViewerViews : public QObject {
    Q_OBJECT
public:
    explicit ViewerViews(CViewerDlg& window);
    ~ViewerViews() override;

    // What the display area shows now: a media or text file (its name as the display took it), or
    // nothing (empty path) with why.
    void ContentShown(const QString& path, std::int32_t kind, const QString& why = QString());
    // The counter was written: the full view's title and the thumbnails' mark follow it.
    void CounterChanged();
    // A connect succeeded with these values: the thumbnails connect with them too. The password
    // is kept, in this object alone, until the next connect or the window's end.
    void ServerConnected(std::int32_t kind, const QString& server, std::int32_t integrated, const QString& login,
                         const QString& password, const LinkSecurity& link);
    // The table was closed (a new choice): the thumbnails of the old one go.
    void SelectionReset();

    void OpenFullView();
    void OpenThumbnails();
    void GoToRecord();

    FullView* FullViewWindow() const { return fullView_; }
    ThumbnailWindow* Thumbnails() const { return thumbnails_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowInFullView();
    void ShowRecord(long position);
    QString CounterText() const;

    CViewerDlg& window_;
    QPointer<FullView> fullView_;
    QPointer<ThumbnailWindow> thumbnails_;
    QString shownPath_;
    std::int32_t shownKind_ = 0;
    QString shownWhy_;
    ThumbnailSource connected_;
};
