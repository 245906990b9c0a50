// The first part of a text file reads as the whole file would, up to a character the cut split.
#include "platform/TextDecoding.h"

#include <QTest>

class TextDecodingTest : public QObject {
    Q_OBJECT

private slots:
    void startOfAFile_data() {
        QTest::addColumn<QByteArray>("whole");
        QTest::addColumn<int>("cutAt");
        QTest::addColumn<QString>("text");
        const QByteArray utf8 = QString::fromUtf8("Grüße €").toUtf8();  // ü and ß of two bytes, € of three
        QTest::newRow("UTF-8 cut inside ß") << utf8 << 5 << QString::fromUtf8("Grü");
        QTest::newRow("UTF-8 cut after ü") << utf8 << 4 << QString::fromUtf8("Grü");
        QTest::newRow("UTF-8 cut inside €") << utf8 << int(utf8.size() - 1) << QString::fromUtf8("Grüße ");
        QTest::newRow("UTF-8 cut two bytes into €") << utf8 << int(utf8.size() - 2) << QString::fromUtf8("Grüße ");
        // ASCII up to a last byte that could begin UTF-8 says nothing of UTF-8: the byte is read as it is.
        QTest::newRow("Windows-1252 cut") << QByteArray("caf\xE9 ok") << 4 << QString::fromUtf8("café");
        const QString pair = QString::fromUtf16(u"a\U0001F600b");
        const QByteArray utf16 =
            QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(pair.utf16()), pair.size() * 2);
        QTest::newRow("UTF-16 cut inside a pair") << utf16 << 6 << "a";
        QTest::newRow("UTF-16 cut inside a unit") << utf16 << 3 << "";
        QTest::newRow("UTF-16 cut after the pair") << utf16 << 8 << QString::fromUtf16(u"a\U0001F600");
    }
    void startOfAFile() {
        QFETCH(QByteArray, whole);
        QFETCH(int, cutAt);
        QFETCH(QString, text);
        QCOMPARE(DecodeTextFileStart(whole.left(cutAt), false), text);
        QCOMPARE(DecodeTextFileStart(whole, true), DecodeTextFile(whole));
    }
};

QTEST_GUILESS_MAIN(TextDecodingTest)
#include "test_text_decoding.moc"
