// Start-up time of the viewer showing a preselected 1 MiB JPEG, against the bare Qt program
// (bench_bare_picture) showing the same picture in a QLabel, in the same run: each round starts
// both, in turn, and takes the time from the start of the process to its first paint of the
// picture. Two cases: GStreamer's plugin registry already made (as on every start but the first),
// and a user's first start, when GStreamer has to scan every plugin to make it.
//
// Usage: bench_startup VIEWER BARE [ROUNDS]   (run under a display, e.g. xvfb-run; see startup.sh)
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

qint64 Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A photograph-like JPEG of about 1 MiB: smooth colour with noise, as a camera gives.
QByteArray MakeJpeg() {
    QImage image(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator random(20260101);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(48u));
            image.setPixel(x, y, qRgb((x / 7 + noise) & 0xFF, (y / 5 + noise) & 0xFF, ((x + y) / 11 + noise) & 0xFF));
        }
    QByteArray best;
    for (int quality = 60; quality <= 100; quality += 2) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", quality);
        best = bytes;
        if (bytes.size() >= 1024 * 1024) break;
    }
    return best;
}

bool MakeDatabase(const QString& file, const QByteArray& jpeg) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) return false;
    bool done =
        sqlite3_exec(db, "CREATE TABLE pics (id INTEGER PRIMARY KEY, content BLOB)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    done = done && sqlite3_prepare_v2(db, "INSERT INTO pics (content) VALUES (?)", -1, &insert, nullptr) == SQLITE_OK &&
           sqlite3_bind_blob(insert, 1, jpeg.constData(), int(jpeg.size()), SQLITE_STATIC) == SQLITE_OK &&
           sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return done;
}

// Milliseconds from the start of the program to its first paint of the picture; -1 on failure.
double TimeToPicture(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = Now();
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
        if (line.startsWith("first-picture ")) return double(line.mid(14).toLongLong() - started) / 1e6;
    return -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup VIEWER BARE [ROUNDS]\n");
        return 2;
    }
    const QString viewer = QString::fromLocal8Bit(argv[1]);
    const QString bare = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 15;

    QTemporaryDir folder;
    const QByteArray jpeg = MakeJpeg();
    const QString picture = folder.filePath("picture.jpg");
    const QString database = folder.filePath("pictures.db");
    {
        QFile file(picture);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) return 1;
    }
    if (!MakeDatabase(database, jpeg)) return 1;
    std::printf("picture: %lld bytes, %d rounds\n", static_cast<long long>(jpeg.size()), rounds);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TIRVASSO_REGISTRY", folder.filePath("registry.ini"));  // no settings: no run log
    environment.insert("TIRVASSO_REPORT_FIRST_PICTURE", "1");
    const QStringList viewerArguments{"--kind", "sqlite",  "--server", database,   "--database",
                                      "main",   "--table", "pics",     "--column", "content"};

    int status = 0;
    for (const bool firstStart : {false, true}) {
        std::vector<double> bareTimes, viewerTimes;
        const QString registry = folder.filePath("gst-registry.bin");
        QProcessEnvironment run = environment;
        run.insert("GST_REGISTRY", registry);
        if (!firstStart) TimeToPicture(viewer, viewerArguments, run);  // makes the registry once
        for (int round = 0; round < rounds; ++round) {
            if (firstStart) QFile::remove(registry);
            bareTimes.push_back(TimeToPicture(bare, {picture}, run));
            if (firstStart) QFile::remove(registry);
            viewerTimes.push_back(TimeToPicture(viewer, viewerArguments, run));
        }
        if (std::count(bareTimes.begin(), bareTimes.end(), -1.0) || std::count(viewerTimes.begin(), viewerTimes.end(), -1.0)) {
            std::fprintf(stderr, "a run did not paint its picture\n");
            return 1;
        }
        const double bareMs = Median(bareTimes), viewerMs = Median(viewerTimes);
        const double ratio = viewerMs / bareMs;
        std::printf("%-34s bare Qt %7.1f ms   viewer %7.1f ms   ratio %.2f (goal 1.3: %s)\n",
                    firstStart ? "first start (plugin scan):" : "registry made (every later start):", bareMs, viewerMs, ratio,
                    ratio <= 1.3 ? "met" : "not met");
        if (ratio > 1.3) status = 3;
    }
    return status;
}
