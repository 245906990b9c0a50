/*
 * Puts a status line above the grid and joins the grid to the loader by signals. The grid's Wanted
 * goes straight to SetWanted, and Made brings the thumbnails back to the grid. Grid and loader
 * count records from 0, while SetCurrentRecord and RecordChosen count from 1, so the conversion
 * happens here.
 */
#include "views/ThumbnailWindow.h"

#include "views/ThumbnailGrid.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

ThumbnailWindow::ThumbnailWindow(ThumbnailSource source, qint64 valueLimit, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("Thumbnails of %1 - Tirvasso").arg(source.table + QLatin1Char('.') + source.column));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    status_ = new QLabel(tr("Opening the table..."), this);
    status_->setTextFormat(Qt::PlainText);
    status_->setContentsMargins(8, 4, 8, 4);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    grid_ = new ThumbnailGrid(this);
    layout->addWidget(grid_, 1);
    resize(760, 560);

    // The box is in device pixels, to stay sharp on scaled screens: at a ratio of 1.5, 128 becomes
    // 192.
    const qreal ratio = devicePixelRatioF();
    const QSize box(qRound(ThumbnailGrid::kBox * ratio), qRound(ThumbnailGrid::kBox * ratio));
    loader_ = std::make_unique<ThumbnailLoader>(std::move(source), box, valueLimit);
    connect(loader_.get(), &ThumbnailLoader::Opened, this, [this](qint64 count, const QString& failure) {
        if (!failure.isEmpty()) {
            status_->setText(failure);
            return;
        }
        opened_ = true;
        status_->setText(count == 1
                             ? tr("1 record - click one to show it in the main window")
                             : tr("%1 records - click one to show it in the main window").arg(QLocale::system().toString(count)));
        grid_->SetCount(count);
        // Catches up with a record set while the table was still opening; 0 means none.
        if (pendingCurrent_ > 0) grid_->SetCurrent(pendingCurrent_ - 1);
        emit TableOpened();
    });
    connect(loader_.get(), &ThumbnailLoader::Made, this, [this](qint64 record, const Thumbnail& thumbnail) {
        grid_->SetThumbnail(record, thumbnail);
        emit ThumbnailMade(record);
    });
    connect(grid_, &ThumbnailGrid::Wanted, loader_.get(), &ThumbnailLoader::SetWanted);
    connect(grid_, &ThumbnailGrid::Clicked, this, [this](qint64 record) {
        // A value over the limit is read once the user asks for it.
        if (grid_->OverLimit(record)) {
            // Force comes before Forget: the grid then asks for the cell again, and the mark must
            // already be there to let the large value through.
            loader_->Force(record);
            grid_->Forget(record);
        }
        emit RecordChosen(static_cast<long>(record + 1));
    });
}

ThumbnailWindow::~ThumbnailWindow() = default;

QString ThumbnailWindow::StatusText() const { return status_->text(); }

void ThumbnailWindow::SetCurrentRecord(long position) {
    // Kept even before the table is open, when the grid has no cells to mark. Once open, 0 becomes
    // -1, the grid's value for none.
    pendingCurrent_ = position;
    if (opened_) grid_->SetCurrent(position - 1);
}

void ThumbnailWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
