// Today's picture formats on the still-picture path, under the names the sniffer gives them: each
// loads through Qt's image plugins at its size, and a header announcing more than the limits is
// refused before anything is decoded.
#include "media/image/StillPicture.h"

#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray Fixture(const QString& name) {
    QFile file(qEnvironmentVariable("TIRVASSO_SOURCE_DIR") + QStringLiteral("/tests/fixtures/media/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Le(quint32 value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// A little-endian TIFF of one strip of grey pixels whose directory announces width x height.
QByteArray Tiff(quint32 width, quint32 height) {
    const QList<std::pair<int, quint32>> tags{{256, width}, {257, height}, {258, 8},      {259, 1}, {262, 1},
                                              {273, 8},     {277, 1},      {278, height}, {279, 16}};
    QByteArray file = QByteArray("II*\0", 4) + Le(8 + 16, 4) + QByteArray(16, '\x80');
    file += Le(tags.size(), 2);
    for (const auto& [tag, value] : tags) file += Le(tag, 2) + Le(4, 2) + Le(1, 4) + Le(value, 4);  // LONG, one value
    return file + Le(0, 4);
}

bool Near(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) <= 40 && qAbs(qGreen(a) - qGreen(b)) <= 40 && qAbs(qBlue(a) - qBlue(b)) <= 40;
}

}  // namespace

class TestTodaysPictures : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString Place(const QString& name, const QByteArray& content) {
        QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) return QString();
        return path;
    }

private slots:
    // Every sample is the 16 x 12 picture fixture: a red block at the top left (the icon is it
    // scaled to 16 x 16).
    void loadsUnderTheSniffedName_data() {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("PNG") << "sample.png"
                             << "temp.png" << QSize(16, 12);
        QTest::newRow("WebP") << "sample.webp"
                              << "temp.webp" << QSize(16, 12);
        QTest::newRow("TIFF") << "sample.tif"
                              << "temp.tif" << QSize(16, 12);
        QTest::newRow("ICO") << "sample.ico"
                             << "temp.ico" << QSize(16, 16);
        QTest::newRow("SVG") << "sample.svg"
                             << "temp.svg" << QSize(16, 12);
        // The content decides before a name that says otherwise.
        QTest::newRow("WebP named a TIFF") << "sample.webp"
                                           << "odd.tif" << QSize(16, 12);
        QTest::newRow("TIFF without a name") << "sample.tif"
                                             << "plain" << QSize(16, 12);
    }
    void loadsUnderTheSniffedName() {
        QFETCH(QString, sample);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QString path = Place(name, Fixture(sample));
        QVERIFY(!path.isEmpty());
        QVERIFY(IsStillPictureFile(path));
        QVERIFY(!IsAnimatedGif(path));
        QString why;
        const QImage image = LoadStillPicture(path, QSize(), &why);
        QVERIFY2(!image.isNull(), qPrintable(why));
        QCOMPARE(image.size(), size);
        QVERIFY2(Near(image.pixel(2, 2), qRgb(255, 0, 0)), qPrintable(QString::number(image.pixel(2, 2), 16)));
    }

    void refusesPicturesBeyondTheLimit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why");
        QTest::newRow("SVG of 40000 x 10") << "huge.svg"
                                           << QByteArray(
                                                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40000\" height=\"10\">"
                                                  "<rect width=\"10\" height=\"10\"/></svg>")
                                           << "The picture is too large (40000 x 10)";
        QTest::newRow("TIFF of 40000 x 40000") << "huge.tif" << Tiff(40000, 40000) << "The picture is too large (40000 x 40000)";
        // VP8X: flags, three reserved bytes, then the canvas width and height less one, 24 bits each.
        const QByteArray vp8x = QByteArray("VP8X") + Le(10, 4) + Le(0, 4) + Le(39999, 3) + Le(39999, 3);
        // The fixture with the sizes of its item properties forged (ispe: version and flags, then
        // width and height, 32 bits each, big-endian).
        QByteArray heic = Fixture("sample.heic");
        for (qsizetype ispe = heic.indexOf("ispe"); ispe >= 0; ispe = heic.indexOf("ispe", ispe + 1))
            heic.replace(ispe + 8, 8, QByteArray("\0\0\x4E\x20\0\0\x4E\x20", 8));
        QTest::newRow("HEIC of 20000 x 20000") << "huge.heic" << heic << "The picture is too large (20000 x 20000)";
        QTest::newRow("WebP of 40000 x 40000") << "huge.webp" << QByteArray("RIFF") + Le(4 + vp8x.size(), 4) + "WEBP" + vp8x
                                               << "The picture is too large (40000 x 40000)";
    }
    void refusesPicturesBeyondTheLimit() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        const QString path = Place(name, content);
        QVERIFY(IsStillPictureFile(path));
        QString told;
        QVERIFY(LoadStillPicture(path, QSize(), &told).isNull());
        QCOMPARE(told, why);
    }

    // The PDF sample is a 60 x 45 point page (80 x 60 at 96 dots per inch) with a red block at 5 to
    // 30 points from the left and 5 to 25 points from the bottom, on white.
    void showsThePdfsFirstPage() {
        QString why;
        const QImage page = LoadStillPicture(Place("temp.pdf", Fixture("sample.pdf")), QSize(), &why);
        QVERIFY2(!page.isNull(), qPrintable(why));
        QCOMPARE(page.size(), QSize(80, 60));
        QVERIFY(Near(page.pixel(20, 40), qRgb(255, 0, 0)));
        QVERIFY(Near(page.pixel(70, 10), qRgb(255, 255, 255)));
    }
    void pdfFailuresAreTold_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("unsupported");
        QTest::newRow("cut short") << Fixture("sample.pdf").left(40) << false;
        QTest::newRow("no PDF at all") << QByteArray("just words") << false;
    }
    void pdfFailuresAreTold() {
        QFETCH(QByteArray, content);
        QFETCH(bool, unsupported);
        QString why;
        bool told = !unsupported;
        QVERIFY(LoadStillPicture(Place("bad.pdf", content), QSize(), &why, &told).isNull());
        QVERIFY(!why.isEmpty());
        QCOMPARE(told, unsupported);
    }
    // A poster-sized page is drawn at screen size, not at its own.
    void hugePdfPageIsDrawnWithinTheLimits() {
        QByteArray pdf = Fixture("sample.pdf");
        pdf.replace("/MediaBox [0 0 60 45]", "/MediaBox [0 0 14400 14400]");
        QString why;
        const QImage page = LoadStillPicture(Place("huge.pdf", pdf), QSize(), &why);
        QVERIFY2(!page.isNull(), qPrintable(why));
        QCOMPARE(page.size(), QSize(2048, 2048));
    }

    // Shown in a box smaller than the picture, the HEIF and PDF loaders give the shown size (the
    // box covered, proportions kept), as the other readers do.
    void decodedAtTheShownSize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("shown");
        QByteArray poster = Fixture("sample.pdf");
        poster.replace("/MediaBox [0 0 60 45]", "/MediaBox [0 0 14400 14400]");
        QTest::newRow("HEIC") << "temp.heic" << Fixture("sample.heic") << QSize(8, 4) << QSize(8, 6);
        QTest::newRow("AVIF") << "temp.avif" << Fixture("sample.avif") << QSize(8, 4) << QSize(8, 6);
        QTest::newRow("PDF page") << "temp.pdf" << Fixture("sample.pdf") << QSize(40, 40) << QSize(53, 40);
        QTest::newRow("poster PDF page") << "huge.pdf" << poster << QSize(420, 390) << QSize(420, 420);
    }
    void decodedAtTheShownSize() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, box);
        QFETCH(QSize, shown);
        QString why;
        const QImage image = LoadStillPicture(Place(name, content), box, &why);
        QVERIFY2(!image.isNull(), qPrintable(why));
        QCOMPARE(image.size(), shown);
    }

    // HEIF content that is damaged or no HEIF at all fails with a reason, and is not taken for
    // something else.
    void heifFailuresAreTold_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("unsupported");
        QTest::newRow("cut short") << Fixture("sample.heic").left(200) << false;
        QTest::newRow("box sizes beyond the end") << Fixture("sample.avif").replace(0, 4, QByteArray("\x7F\0\0\0", 4)) << false;
        QTest::newRow("MP4 named HEIC") << QByteArray(
                                               "\0\0\0\x14"
                                               "ftypisom\0\0\0\0isom",
                                               20)
                                        << true;
    }
    void heifFailuresAreTold() {
        QFETCH(QByteArray, content);
        QFETCH(bool, unsupported);
        QString why;
        bool told = !unsupported;
        QVERIFY(LoadStillPicture(Place("bad.heic", content), QSize(), &why, &told).isNull());
        QVERIFY(!why.isEmpty());
        QCOMPARE(told, unsupported);
    }

    // A small TIFF of the same making loads: the refusal above is the limit's, not the writer's.
    void smallForgedTiffLoads() {
        QString why;
        const QImage image = LoadStillPicture(Place("small.tif", Tiff(4, 4)), QSize(), &why);
        QVERIFY2(!image.isNull(), qPrintable(why));
        QCOMPARE(image.size(), QSize(4, 4));
    }
};

QTEST_GUILESS_MAIN(TestTodaysPictures)
#include "test_todays_pictures.moc"
