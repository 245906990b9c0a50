/*
 * Lays out numbered records as a scrolling grid of equal cells and paints whatever thumbnails its
 * cache holds, with a blank box for the rest. It loads nothing itself: a change of layout or
 * scroll position leads to AskForMissing, which emits Wanted with the uncached records in view,
 * and the answers come back through SetThumbnail. The cache is held to a byte budget by Evict,
 * which spares the records in view. Mouse and keys only emit Clicked; the highlight moves when
 * SetCurrent is called.
 */
#include "views/ThumbnailGrid.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <unordered_set>

namespace {

// Counts in steps of 1024 with one decimal, written the way the system locale does: 1536 bytes
// come out as 1.5 of the next unit.
QString SizeText(qint64 bytes) { return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat); }

}  // namespace

ThumbnailGrid::ThumbnailGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(tr("Thumbnails"));
}

// At least 1, even when the viewport is narrower than a cell, because the layout code divides by
// it.
int ThumbnailGrid::Columns() const { return std::max(1, viewport()->width() / CellWidth()); }

void ThumbnailGrid::SetCount(qint64 count) {
    count_ = count;
    Relayout();
}

void ThumbnailGrid::Relayout() {
    // Rounds up so that a part-filled last row counts: 10 records in 4 columns give (10 + 3) / 4 =
    // 3 rows.
    const qint64 rows = (count_ + Columns() - 1) / Columns();
    const qint64 height = rows * CellHeight();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The height is worked out in 64 bits and limited here, since a scroll bar takes only an int.
    bar->setRange(0, static_cast<int>(std::clamp<qint64>(height - viewport()->height(), 0, INT_MAX)));
    viewport()->update();
    AskForMissing();
}

// Gives the cell in viewport coordinates, so it moves with the scroll bar and may lie outside the
// viewport. The width left over by whole columns is split between both sides.
QRect ThumbnailGrid::CellRect(qint64 record) const {
    const int columns = Columns();
    const int left = (viewport()->width() - columns * CellWidth()) / 2;
    const qint64 row = record / columns;
    const qint64 top = row * CellHeight() - verticalScrollBar()->value();
    return QRect(left + static_cast<int>(record % columns) * CellWidth(), static_cast<int>(top), CellWidth(), CellHeight());
}

// The inverse of CellRect, and it has to use the same left margin. Points in the side margins or
// past the last record give -1.
qint64 ThumbnailGrid::RecordAt(QPoint point) const {
    const int columns = Columns();
    const int left = (viewport()->width() - columns * CellWidth()) / 2;
    if (point.x() < left || point.x() >= left + columns * CellWidth()) return -1;
    const qint64 row = (static_cast<qint64>(point.y()) + verticalScrollBar()->value()) / CellHeight();
    const qint64 record = row * columns + (point.x() - left) / CellWidth();
    return record >= 0 && record < count_ ? record : -1;
}

// The first and last record of the rows at least partly visible, both inclusive, or -1 for both
// when there are none. The 1 taken from the bottom edge leaves out a row that starts just below
// it: with cells 100 high and a viewport of 300 at the top, the last row is 299 / 100 = 2.
std::pair<qint64, qint64> ThumbnailGrid::InView() const {
    if (count_ <= 0) return {-1, -1};
    const int columns = Columns();
    const qint64 top = verticalScrollBar()->value();
    const qint64 firstRow = top / CellHeight();
    const qint64 lastRow = (top + viewport()->height() - 1) / CellHeight();
    const qint64 first = firstRow * columns;
    const qint64 last = std::min(count_ - 1, (lastRow + 1) * columns - 1);
    if (first > last) return {-1, -1};
    return {first, last};
}

// Builds the complete list of records still needed, in the order they are wanted, so each Wanted
// signal replaces the list before it. Records that have scrolled out of view drop off, and the
// list may become empty.
void ThumbnailGrid::AskForMissing() {
    const auto [first, last] = InView();
    std::vector<qint64> wanted;
    if (first >= 0) {
        std::unordered_set<qint64> inView;
        // Those asked for before and still in view keep their turn; those that came into view
        // now follow, the nearest to what was in view before first.
        for (qint64 record : asked_)
            if (record >= first && record <= last && !cache_.contains(record)) {
                wanted.push_back(record);
                inView.insert(record);
            }
        std::vector<qint64> added;
        for (qint64 record = first; record <= last; ++record)
            if (!inView.count(record) && !cache_.contains(record)) added.push_back(record);
        const auto [oldFirst, oldLast] = lastInView_;
        if (oldFirst >= 0) {
            // If 10 to 19 were in view and now 5 to 14 are, record 9 is at distance 1 and record 5
            // at distance 5, so the new ones are asked for as 9, 8, 7, 6, 5.
            auto distance = [&, oldFirst = oldFirst, oldLast = oldLast](qint64 record) {
                return record < oldFirst ? oldFirst - record : record > oldLast ? record - oldLast : 0;
            };
            std::stable_sort(added.begin(), added.end(), [&](qint64 a, qint64 b) { return distance(a) < distance(b); });
        }
        wanted.insert(wanted.end(), added.begin(), added.end());
    }
    lastInView_ = {first, last};
    // An unchanged list sends no signal, so small scrolls and repeated layouts do not restart the
    // same requests.
    if (wanted == asked_) return;
    asked_ = wanted;
    emit Wanted(wanted);
}

void ThumbnailGrid::SetThumbnail(qint64 record, const Thumbnail& thumbnail) {
    // An earlier thumbnail of the record is taken out first; its bytes would otherwise be counted
    // twice and its entry in uses_ left behind.
    if (auto found = cache_.find(record); found != cache_.end()) {
        cachedBytes_ -= found->thumbnail.Cost();
        uses_.erase(found->use);
        cache_.erase(found);
    }
    uses_.push_back(record);
    // Each entry remembers its own place in uses_, so it can be removed without a search. The
    // order is that of arrival, as painting does not move an entry.
    cache_.insert(record, Entry{thumbnail, std::prev(uses_.end())});
    cachedBytes_ += thumbnail.Cost();
    // Once delivered, the record is no longer awaited. If it stayed in asked_, a later Forget
    // would build the same list again and AskForMissing would send nothing.
    std::erase(asked_, record);
    Evict();
    const QRect cell = CellRect(record);
    if (cell.intersects(viewport()->rect())) viewport()->update(cell);
}

// Drops the cached thumbnail so that a record in view is asked for again. One that is still
// awaited keeps its place in the list and causes no new signal.
void ThumbnailGrid::Forget(qint64 record) {
    if (auto found = cache_.find(record); found != cache_.end()) {
        cachedBytes_ -= found->thumbnail.Cost();
        uses_.erase(found->use);
        cache_.erase(found);
    }
    viewport()->update(CellRect(record));
    AskForMissing();
}

// Removes the earliest arrivals until the budget is met. The cache may stay above kCacheBytes when
// the records in view alone exceed it. A removed record is asked for again when it next comes into
// view.
void ThumbnailGrid::Evict() {
    const auto [first, last] = InView();
    for (auto use = uses_.begin(); cachedBytes_ > kCacheBytes && use != uses_.end();) {
        const qint64 record = *use;
        // What is in view stays, whatever it costs.
        if (record >= first && record <= last) {
            ++use;
            continue;
        }
        auto found = cache_.find(record);
        cachedBytes_ -= found->thumbnail.Cost();
        cache_.erase(found);
        use = uses_.erase(use);
    }
}

// Scrolls just far enough to show the whole cell. A top of -30 moves the bar back by 30; a bottom
// of 650 in a viewport 600 high moves it on by 51, which puts the cell's last pixel row at 599. A
// number outside the grid scrolls nothing and highlights no cell.
void ThumbnailGrid::SetCurrent(qint64 record) {
    current_ = record;
    if (record >= 0 && record < count_) {
        const QRect cell = CellRect(record);
        if (cell.top() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + cell.top());
        else if (cell.bottom() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + cell.bottom() - viewport()->height() + 1);
    }
    viewport()->update();
}

void ThumbnailGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

// Repaints the viewport instead of shifting its pixels. Moves of the scroll bar arrive here, those
// made by SetCurrent included, so newly shown records get asked for.
void ThumbnailGrid::scrollContentsBy(int, int) {
    viewport()->update();
    AskForMissing();
}

void ThumbnailGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // The viewport is marked opaque in the constructor, so this fill has to come before the return
    // for an empty grid.
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    const auto [first, last] = InView();
    if (first < 0) return;
    for (qint64 record = first; record <= last; ++record) {
        const QRect cell = CellRect(record);
        if (cell.intersects(event->rect())) PaintCell(painter, record, cell);
    }
}

void ThumbnailGrid::PaintCell(QPainter& painter, qint64 record, const QRect& cell) {
    const QPalette& colours = palette();
    const QRect box(cell.left() + (cell.width() - kBox) / 2, cell.top() + 6, kBox, kBox);
    if (record == current_) {
        painter.setPen(QPen(colours.color(QPalette::Highlight), 3));
        // The inset keeps the 3 wide pen inside the cell, so updating the cell's rectangle also
        // covers the highlight.
        painter.drawRect(cell.adjusted(2, 2, -3, -3));
    }
    const auto found = cache_.constFind(record);
    // Records count from 0 inside the grid and from 1 for the user.
    QString caption = QString::number(record + 1);
    if (found == cache_.cend()) {
        painter.fillRect(box.adjusted(8, 8, -8, -8), colours.color(QPalette::AlternateBase));
    } else {
        const Thumbnail& thumbnail = found->thumbnail;
        if (!thumbnail.picture.isNull()) {
            // Picture pixels are taken as device pixels: at a ratio of 2, a picture 200 wide is
            // shown 100 wide. It is only ever shrunk to the box, never enlarged.
            QSizeF shown = QSizeF(thumbnail.picture.size()) / devicePixelRatioF();
            if (shown.width() > kBox || shown.height() > kBox) shown = shown.scaled(QSizeF(kBox, kBox), Qt::KeepAspectRatio);
            const QRectF target(box.left() + (kBox - shown.width()) / 2, box.top() + (kBox - shown.height()) / 2, shown.width(),
                                shown.height());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, thumbnail.picture);
            // A white page on a white ground still shows where it ends.
            painter.setPen(QPen(colours.color(QPalette::Mid), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(target.adjusted(-0.5, -0.5, 0.5, 0.5));
            caption += QStringLiteral("  ") + thumbnail.format;
        } else {
            // An icon: the format's name large, the size and a note below.
            const QRect icon = box.adjusted(14, 10, -14, -10);
            painter.setPen(QPen(colours.color(QPalette::Mid), 1));
            painter.setBrush(colours.color(QPalette::AlternateBase));
            painter.drawRoundedRect(icon, 8, 8);
            const QString name = thumbnail.format.isEmpty() ? tr("unknown") : thumbnail.format;
            QFont big = font();
            big.setBold(true);
            big.setPointSizeF(big.pointSizeF() * 1.6);
            // A long name is set smaller until it fits the icon.
            while (big.pointSizeF() > font().pointSizeF() && QFontMetrics(big).horizontalAdvance(name) > icon.width() - 8)
                big.setPointSizeF(big.pointSizeF() - 1);
            painter.setFont(big);
            painter.setPen(colours.color(QPalette::Text));
            painter.drawText(icon.adjusted(4, 4, -4, -icon.height() / 2), Qt::AlignHCenter | Qt::AlignBottom, name);
            painter.setFont(font());
            QString lines = SizeText(thumbnail.size);
            if (!thumbnail.note.isEmpty()) lines += QLatin1Char('\n') + thumbnail.note;
            painter.drawText(icon.adjusted(4, icon.height() / 2 + 4, -4, -4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                             lines);
        }
        // For an icon the note already stands inside it, so only a picture carries the note in its
        // caption.
        if (!thumbnail.picture.isNull() && !thumbnail.note.isEmpty()) caption += QStringLiteral("  ") + thumbnail.note;
    }
    painter.setFont(font());
    painter.setPen(colours.color(QPalette::Text));
    const QRect text(cell.left() + 4, box.bottom() + 4, cell.width() - 8, fontMetrics().height() + 2);
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop, fontMetrics().elidedText(caption, Qt::ElideRight, text.width()));
}

void ThumbnailGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const qint64 record = RecordAt(event->position().toPoint());
    if (record >= 0) emit Clicked(record);
}

void ThumbnailGrid::keyPressEvent(QKeyEvent* event) {
    const qint64 from = current_ < 0 ? 0 : current_;
    qint64 to = -1;
    switch (event->key()) {
    case Qt::Key_Right: to = from + 1; break;
    case Qt::Key_Left: to = from - 1; break;
    case Qt::Key_Down: to = from + Columns(); break;
    case Qt::Key_Up: to = from - Columns(); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count_ - 1; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // A step that leaves the grid is dropped: with 10 records in 4 columns, Down from 7 gives 11
    // and sends nothing. End in an empty grid gives -1 and does the same.
    if (to >= 0 && to < count_) emit Clicked(to);
}
