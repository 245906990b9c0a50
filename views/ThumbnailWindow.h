#pragma once
// The thumbnails window: the column's records side by side, a click shows one in the main window.
// A plain window for the same reasons as the full view (FullView.h): it is resized at will, and
// the fixed skin artwork cannot grow with it.

#include "views/ThumbnailLoader.h"

#include <QWidget>

#include <memory>

class QLabel;
class ThumbnailGrid;

class ThumbnailWindow : public QWidget {
    Q_OBJECT
public:
    // valueLimit: the largest value whose thumbnail is made without a click.
    ThumbnailWindow(ThumbnailSource source, qint64 valueLimit, QWidget* parent = nullptr);
    ~ThumbnailWindow() override;

    ThumbnailGrid* Grid() const { return grid_; }
    QString StatusText() const;
    // The main window shows this record (1-based; 0 for none).
    void SetCurrentRecord(long position);
    bool Opened() const { return opened_; }

    // The largest value read without a click.
    static constexpr qint64 kValueLimit = 8LL * 1024 * 1024;

signals:
    // The user picked a record (1-based position).
    void RecordChosen(long position);
    void TableOpened();
    void ThumbnailMade(qint64 record);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<ThumbnailLoader> loader_;
    ThumbnailGrid* grid_ = nullptr;
    QLabel* status_ = nullptr;
    long pendingCurrent_ = 0;
    bool opened_ = false;
};
