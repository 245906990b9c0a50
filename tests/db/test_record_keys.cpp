// The record keys of a keyed walk: held as plain numbers while every value is an integer, and as
// values once one is not, the keys handed out being the same either way.

#include "db/ado/RecordKeys.h"

#include <QtTest>

using ado::detail::Key;
using ado::detail::RecordKeys;

namespace {

QVariant Number(qint64 value) { return QVariant::fromValue(value); }

// n records of one integer key each: 10, 20, 30, ...
RecordKeys Numbers(qint64 n) {
    RecordKeys keys(1);
    for (qint64 i = 1; i <= n; ++i) keys.AddInteger(i * 10);
    return keys;
}

}  // namespace

class RecordKeysTest : public QObject {
    Q_OBJECT

private slots:
    // A delete anywhere, a block's edge included, leaves the others in order and findable.
    void eraseKeepsTheOrder_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("erased");
        QTest::newRow("first") << qint64(3) << qint64(0);
        QTest::newRow("last") << qint64(3) << qint64(2);
        QTest::newRow("only") << qint64(1) << qint64(0);
        QTest::newRow("last of a block") << qint64(9000) << qint64(4095);
        QTest::newRow("first of a block") << qint64(9000) << qint64(4096);
        QTest::newRow("leaves a whole block empty") << qint64(4097) << qint64(10);
    }
    void eraseKeepsTheOrder() {
        QFETCH(qint64, count);
        QFETCH(qint64, erased);
        RecordKeys keys = Numbers(count);
        keys.Erase(erased);
        QCOMPARE(keys.Count(), count - 1);
        for (qint64 record = 0; record < keys.Count(); ++record) {
            const qint64 expected = (record < erased ? record + 1 : record + 2) * 10;
            QCOMPARE(keys.At(record), Key{Number(expected)});
        }
        QCOMPARE(keys.Find(Key{Number((erased + 1) * 10)}), qint64(-1));
        // The list grows again past the gap.
        keys.AddInteger(-1);
        QCOMPARE(keys.At(count - 1), Key{Number(-1)});
        QCOMPARE(keys.Find(Key{Number(-1)}), count - 1);
    }

    // A value that is not a 64-bit integer turns the list into values: what it held stays as it
    // was, and keys compare as values (an int finds the same number).
    void otherValuesJoinTheNumbers() {
        RecordKeys keys(2);
        keys.AddInteger(1);
        keys.AddInteger(2);
        QVERIFY(keys.AddKey(Key{Number(3), QStringLiteral("drei")}));
        keys.AddInteger(5);
        keys.Add(QVariant());
        QCOMPARE(keys.Count(), qint64(3));
        QCOMPARE(keys.At(0), (Key{Number(1), Number(2)}));
        QCOMPARE(keys.At(0)[0].typeId(), int(QMetaType::LongLong));
        QCOMPARE(keys.At(1), (Key{Number(3), QStringLiteral("drei")}));
        QCOMPARE(keys.At(2), (Key{Number(5), QVariant()}));
        QCOMPARE(keys.Find(Key{QVariant(1), QVariant(2)}), qint64(0));
        QCOMPARE(keys.Find(Key{Number(1), Number(3)}), qint64(-1));
        QCOMPARE(keys.Find(Key{Number(3), QStringLiteral("drei")}), qint64(1));
        keys.Erase(0);
        QCOMPARE(keys.At(0), (Key{Number(3), QStringLiteral("drei")}));
        QVERIFY(!keys.AddKey(Key{Number(7)}));
        QCOMPARE(keys.Count(), qint64(2));
        keys.Clear();
        QCOMPARE(keys.Count(), qint64(0));
        keys.AddInteger(9);
        keys.AddInteger(9);
        QCOMPARE(keys.At(0), (Key{Number(9), Number(9)}));
    }

    // An int or a double key (another type than qint64) is held as it came.
    void valuesOfOtherTypesStayAsTheyCame() {
        RecordKeys keys(1);
        keys.Add(QVariant(7));
        keys.Add(QVariant(2.5));
        QCOMPARE(keys.At(0)[0].typeId(), int(QMetaType::Int));
        QCOMPARE(keys.At(1)[0].typeId(), int(QMetaType::Double));
        QCOMPARE(keys.Find(Key{Number(7)}), qint64(0));
    }
};

QTEST_GUILESS_MAIN(RecordKeysTest)
#include "test_record_keys.moc"
