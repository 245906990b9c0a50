#pragma once
// The grid of the thumbnails window: one cell a record, as many columns as the width takes. Only
// the cells in view are painted, so a table of millions of records scrolls like one of ten. The
// thumbnails made are kept in a cache bounded by the bytes they hold; cells whose thumbnail is
// not (or no longer) there are asked for again when they come into view.

#include "views/ThumbnailLoader.h"

#include <QAbstractScrollArea>
#include <QHash>

#include <list>
#include <vector>

class ThumbnailGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ThumbnailGrid(QWidget* parent = nullptr);

    void SetCount(qint64 count);
    qint64 Count() const { return count_; }
    void SetThumbnail(qint64 record, const Thumbnail& thumbnail);
    // The record the main window shows (0-based), marked and scrolled into view; -1 for none.
    void SetCurrent(qint64 record);
    qint64 Current() const { return current_; }

    // Logical pixels of the picture box of a cell.
    static constexpr int kBox = 128;
    // The cell of the record, in the viewport's coordinates (it may be out of view).
    QRect CellRect(qint64 record) const;
    qint64 RecordAt(QPoint viewportPoint) const;
    // The first and last record with a cell in view; (-1, -1) when there is none.
    std::pair<qint64, qint64> InView() const;
    bool Cached(qint64 record) const { return cache_.contains(record); }
    // The thumbnail kept for the record; nullptr when there is none.
    const Thumbnail* Find(qint64 record) const {
        const auto found = cache_.constFind(record);
        return found == cache_.cend() ? nullptr : &found->thumbnail;
    }
    // Drops the record's thumbnail: its cell is asked for again while it is in view.
    void Forget(qint64 record);
    // Its value is over the limit and was not read.
    bool OverLimit(qint64 record) const {
        const auto found = cache_.constFind(record);
        return found != cache_.cend() && found->thumbnail.overLimit;
    }
    qint64 CachedBytes() const { return cachedBytes_; }
    // The bound of the cache, in bytes.
    static constexpr qint64 kCacheBytes = 48LL * 1024 * 1024;

signals:
    // The records in view that have no thumbnail, in the order to make them.
    void Wanted(const std::vector<qint64>& records);
    void Clicked(qint64 record);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int Columns() const;
    int CellWidth() const { return kBox + 16; }
    int CellHeight() const { return kBox + 8 + 2 * fontMetrics().height() + 4; }
    void Relayout();
    void AskForMissing();
    void PaintCell(class QPainter& painter, qint64 record, const QRect& cell);
    void Evict();

    struct Entry {
        Thumbnail thumbnail;
        std::list<qint64>::iterator use;
    };
    qint64 count_ = 0;
    qint64 current_ = -1;
    QHash<qint64, Entry> cache_;
    std::list<qint64> uses_;  // least recently shown first
    qint64 cachedBytes_ = 0;
    std::vector<qint64> asked_;  // what was asked for last, in order
    std::pair<qint64, qint64> lastInView_{-1, -1};
};
