// The thumbnails window over a table of many records: how long the first screen of thumbnails
// takes, the longest the window stops answering while it is scrolled, and the most memory the
// process takes. Not a test: bench/thumbnails/thumbnails.sh runs it on SQLite and MariaDB.
//
//   bench_thumbnails prepare sqlite FILE RECORDS     makes the SQLite table (once)
//   bench_thumbnails prepare mysql DATABASE RECORDS  makes the MariaDB table (test server's)
//   bench_thumbnails run sqlite FILE | run mysql DATABASE
#include "db/DbSession.h"
#include "tests/support/TestDatabases.h"
#include "views/ThumbnailGrid.h"
#include "views/ThumbnailWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSamples = 64;

// Stand-ins for small photographs, each its own JPEG of about 14 KB: gradients, a shape and some
// grain, which is what makes a photograph's JPEG larger than a drawing's. (Values that small are
// kept inside InnoDB's table pages, under about 8 KB, make every scan of the table read them all:
// the server then takes seconds to count and list 100,000 keys, whoever opens the table.)
QByteArray SamplePicture(int index) {
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 240);
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv((index * 91 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor::fromHsv((index * 53) % 360, 255, 255));
    painter.drawEllipse(QPoint(40 + index * 4, 60 + (index % 7) * 20), 30 + index % 20, 25);
    painter.end();
    quint32 seed = static_cast<quint32>(index) + 1;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) % 17) - 8;
            const QRgb p = row[x];
            row[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                          std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

QByteArray FileBytes(const char* name) {
    QFile file(qEnvironmentVariable("TIRVASSO_SOURCE_DIR") + "/tests/fixtures/media/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The samples table: kSamples pictures, and a sound, a clip and a PDF among them.
QString SampleRows() {
    QString rows;
    for (int i = 0; i < kSamples; ++i) {
        QByteArray value = SamplePicture(i);
        if (i == 10) value = FileBytes("sample.wav");
        if (i == 20) value = FileBytes("sample.avi");
        if (i == 30) value = FileBytes("sample.pdf");
        rows += QString("%1(%2, x'%3')").arg(i ? "," : "").arg(i).arg(QString::fromLatin1(value.toHex()));
    }
    return rows;
}

bool Prepare(const QString& kind, const QString& where, int records) {
    const QString samples = "INSERT INTO samples (k, content) VALUES " + SampleRows() + ";";
    if (kind == "sqlite") {
        QFile::remove(where);
        return test_db::SqliteExec(
            where, "CREATE TABLE samples (k INTEGER PRIMARY KEY, content BLOB);" + samples +
                       "CREATE TABLE pictures (id INTEGER PRIMARY KEY, content BLOB);"
                       "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " +
                       QString::number(records) +
                       ") INSERT INTO pictures (id, content) SELECT n, (SELECT content FROM samples WHERE k = n % 64) FROM s;"
                       "DROP TABLE samples;");
    }
    return test_db::MySqlAdmin(
        "DROP DATABASE IF EXISTS " + where + "; CREATE DATABASE " + where + "; USE " + where +
        ";"
        "CREATE TABLE samples (k INT PRIMARY KEY, content LONGBLOB);" +
        samples +
        "CREATE TABLE pictures (id INT PRIMARY KEY, content LONGBLOB);"
        "INSERT INTO pictures (id, content) SELECT s.seq, (SELECT content FROM samples WHERE k = s.seq % 64) "
        "FROM seq_1_to_" +
        QString::number(records) + " s; DROP TABLE samples;");
}

qint64 PeakRssKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool FirstScreenDone(ThumbnailGrid* grid) {
    const auto [first, last] = grid->InView();
    if (first < 0) return false;
    for (qint64 record = first; record <= last; ++record)
        if (!grid->Cached(record)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s prepare|run sqlite|mysql FILE|DATABASE [RECORDS]\n", argv[0]);
        return 2;
    }
    const QString& kind = args[2];
    const QString& where = args[3];
    if (args[1] == "prepare") {
        QElapsedTimer took;
        took.start();
        const bool ok = Prepare(kind, where, args.value(4, "100000").toInt());
        std::printf("prepared %s %s in %.1f s (pictures of about %lld bytes)\n", qPrintable(kind), qPrintable(where),
                    took.elapsed() / 1000.0, static_cast<long long>(SamplePicture(1).size()));
        return ok ? 0 : 1;
    }

    ThumbnailSource source;
    source.kind = kind == "sqlite" ? Sqlite : MySql;
    source.server = kind == "sqlite" ? where : test_db::MySqlServer();
    source.login = test_db::MySqlUser();
    source.password = test_db::MySqlPassword();
    source.database = kind == "sqlite" ? QStringLiteral("main") : where;
    source.table = "pictures";
    source.column = "content";
    source.mediaKind = Multimedia;

    QElapsedTimer clock;
    clock.start();
    ThumbnailWindow window(source, ThumbnailWindow::kValueLimit);
    window.resize(1200, 900);
    window.show();
    ThumbnailGrid* grid = window.Grid();

    qint64 firstScreenMs = -1;
    qint64 records = 0;
    qint64 openedMs = -1;
    QObject::connect(&window, &ThumbnailWindow::TableOpened, [&] {
        records = grid->Count();
        openedMs = clock.elapsed();
    });
    QObject::connect(&window, &ThumbnailWindow::ThumbnailMade, [&] {
        if (firstScreenMs < 0 && FirstScreenDone(grid)) {
            firstScreenMs = clock.elapsed();
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        }
    });
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    app.exec();
    if (firstScreenMs < 0) {
        std::fprintf(stderr, "the first screen did not fill: %s\n", qPrintable(window.StatusText()));
        return 1;
    }

    // Scrolling as a user does, for 20 s: steady wheel-like steps, long drags of the scroll bar,
    // and jumps far into the table. A timer ticking every millisecond measures how long the
    // window's thread is away between two ticks.
    QElapsedTimer since;
    since.start();
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = since.nsecsElapsed() / 1000;
        if (lastTick > 0) longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    ticker.start(1);
    QScrollBar* bar = grid->verticalScrollBar();
    int step = 0;
    quint32 seed = 1;
    QTimer scroller;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        ++step;
        if (step % 200 == 0) {
            seed = seed * 1103515245u + 12345u;
            bar->setValue(static_cast<int>(seed % static_cast<quint32>(std::max(1, bar->maximum()))));
        } else if ((step / 100) % 2 == 0) {
            bar->setValue(bar->value() + bar->singleStep() * 3);
        } else {
            bar->setValue(bar->value() + bar->pageStep());
        }
        if (step >= 1250) app.quit();
    });
    scroller.start(16);
    app.exec();

    std::printf(
        "%s, %lld records: table open after %lld ms, first screen %lld ms; longest stall while scrolling %.1f ms; peak RSS %.1f "
        "MiB\n",
        qPrintable(kind), static_cast<long long>(records), static_cast<long long>(openedMs),
        static_cast<long long>(firstScreenMs), longestGap / 1000.0 - 1.0, PeakRssKiB() / 1024.0);
    return 0;
}
