// The record keys of a keyed walk: one integer column as runs and blocks of differences, several
// as plain numbers, and as values once one is not, the keys handed out being the same either way.

#include "db/ado/RecordKeys.h"

#include <QtTest>

#include <limits>
#include <random>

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

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Keys of one column, as a list: the oracle the compact form is held against.
using Values = std::vector<qint64>;

Values Range(qint64 first, qint64 count, qint64 step = 1) {
    Values values;
    for (qint64 i = 0; i < count; ++i) values.push_back(first + i * step);
    return values;
}
Values Join(std::initializer_list<Values> parts) {
    Values all;
    for (const Values& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
Values RandomGaps(qint64 count, qint64 widest, unsigned seed) {
    std::mt19937_64 random(seed);
    Values values;
    qint64 value = -1000;
    for (qint64 i = 0; i < count; ++i) values.push_back(value += 1 + static_cast<qint64>(random() % widest));
    return values;
}
Values Shuffled(Values values, unsigned seed) {
    std::shuffle(values.begin(), values.end(), std::mt19937_64(seed));
    return values;
}

RecordKeys Filled(const Values& values) {
    RecordKeys keys(1);
    for (const qint64 value : values) keys.AddInteger(value);
    return keys;
}

// Every record at its place, every key found at its first place, keys not held not found.
void CompareWith(const RecordKeys& keys, const Values& values) {
    QCOMPARE(keys.Count(), qint64(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Key key = keys.At(static_cast<qint64>(i));
        QCOMPARE(key.size(), std::size_t(1));
        QCOMPARE(key[0].typeId(), int(QMetaType::LongLong));
        QCOMPARE(key[0].toLongLong(), values[i]);
        const qint64 first = std::find(values.begin(), values.end(), values[i]) - values.begin();
        QCOMPARE(keys.Find(Key{Number(values[i])}), first);
    }
    for (const qint64 absent : {kMin, kMin + 1, qint64(-1), qint64(0), qint64(1), qint64(127), qint64(128), kMax - 1, kMax})
        if (std::find(values.begin(), values.end(), absent) == values.end()) QCOMPARE(keys.Find(Key{Number(absent)}), qint64(-1));
}

}  // namespace

Q_DECLARE_METATYPE(Values)

class RecordKeysTest : public QObject {
    Q_OBJECT

private slots:
    // One integer column in its compact form, against a plain list: each record where it was,
    // each key found, after deletes anywhere too (the first, the last, inside a run, at a
    // block's edge), and growing again after them.
    void compactKeysAnswerAsAList_data() {
        QTest::addColumn<Values>("values");
        QTest::newRow("none") << Values{};
        QTest::newRow("one") << Values{42};
        QTest::newRow("dense") << Range(1, 5000);
        QTest::newRow("dense from zero, negative first") << Range(-2500, 5000);
        QTest::newRow("shorter than a run") << Range(1, 7);
        QTest::newRow("exactly a run") << Range(1, 8);
        QTest::newRow("every other") << Range(1, 1000, 2);
        QTest::newRow("a block less one") << Range(0, 127, 3);
        QTest::newRow("a block") << Range(0, 128, 3);
        QTest::newRow("a block and one") << Range(0, 129, 3);
        QTest::newRow("two blocks and a run between")
            << Join({Range(0, 130, 5), Range(1000, 20), Range(2000, 300, 7), Range(9000, 7), Range(9100, 9)});
        QTest::newRow("a run right after a full block") << Join({Range(0, 128, 2), Range(1000, 50)});
        QTest::newRow("gaps below 64") << RandomGaps(3000, 63, 1);
        QTest::newRow("wide gaps") << RandomGaps(3000, qint64(1) << 40, 2);
        QTest::newRow("negative") << Range(-1000000, 400, -3);
        QTest::newRow("the ends of the range") << Values{kMin, kMin + 1, kMin + 2, -1, 0, 1, kMax - 2, kMax - 1, kMax};
        QTest::newRow("a run across the largest key") << Join({Range(kMax - 9, 10), Range(kMin, 10)});
        QTest::newRow("largest steps") << Values{kMin, kMax, kMin, kMax, 0, kMin};
        QTest::newRow("descending") << Range(5000, 1000, -1);
        QTest::newRow("unsorted") << Shuffled(Range(1, 2000), 3);
        QTest::newRow("sorted, then added out of order") << Join({Range(1, 3000), Values{-5, 17, 2999, 100000}});
        QTest::newRow("repeated") << Values{5, 5, 5, 6, 6, 7, 5};
    }
    void compactKeysAnswerAsAList() {
        QFETCH(Values, values);
        RecordKeys keys = Filled(values);
        CompareWith(keys, values);
        if (QTest::currentTestFailed()) return;
        const std::size_t n = values.size();
        for (const std::size_t at : {n / 2, std::size_t(0), n - 1, std::size_t(127), std::size_t(128), std::size_t(7), n / 3}) {
            if (n == 0 || at >= values.size()) continue;
            keys.Erase(static_cast<qint64>(at));
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
            CompareWith(keys, values);
            if (QTest::currentTestFailed()) return;
        }
        // The one after the last (the smallest after the largest: keys wrap as the form does).
        const qint64 after = values.empty() ? 0 : qint64(quint64(values.back()) + 1);
        for (const qint64 more : {after, qint64(3), kMax}) {
            keys.AddInteger(more);
            values.push_back(more);
        }
        CompareWith(keys, values);
    }

    // The compact form takes what the keys need: a run a few bytes whatever its length, a key
    // with a small gap about a byte and a third.
    void compactKeysAreSmall_data() {
        QTest::addColumn<Values>("values");
        QTest::addColumn<qint64>("atMost");
        QTest::newRow("dense") << Range(1, 1000000) << qint64(1024);
        QTest::newRow("dense with a few holes")
            << Join({Range(1, 300000), Range(300002, 300000), Range(700000, 400000)}) << qint64(1024);
        QTest::newRow("gaps below 64") << RandomGaps(1000000, 63, 4) << qint64(1700000);
    }
    void compactKeysAreSmall() {
        QFETCH(Values, values);
        QFETCH(qint64, atMost);
        const RecordKeys keys = Filled(values);
        QVERIFY2(qint64(keys.HeldBytes()) <= atMost, qPrintable(QString::number(keys.HeldBytes())));
        QCOMPARE(keys.At(qint64(values.size()) - 1)[0].toLongLong(), values.back());
    }

    // A new record's key told by its written values comes as text: its number keeps the list
    // compact, and the text finds it as QVariant's comparison does.
    void aNumberAsTextStaysANumber() {
        RecordKeys keys = Filled(Range(1, 100));
        QVERIFY(keys.AddKey(Key{QStringLiteral("500")}));
        QCOMPARE(keys.At(100)[0].typeId(), int(QMetaType::LongLong));
        QCOMPARE(keys.Find(Key{QStringLiteral("500")}), qint64(100));
        QCOMPARE(keys.Find(Key{QVariant(50)}), qint64(49));
        QCOMPARE(keys.Find(Key{QVariant(50.0)}), qint64(49));
        QCOMPARE(keys.Find(Key{QVariant(50.5)}), qint64(-1));
        QVERIFY(keys.AddKey(Key{QStringLiteral("0500")}));
        QCOMPARE(keys.At(101)[0], QVariant(QStringLiteral("0500")));
        QCOMPARE(keys.At(0)[0], QVariant(qint64(1)));
    }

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
