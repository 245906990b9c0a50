// A failure as the user is told it: the program's line, the cause the run log keeps (the driver's
// words, SQLSTATE and native code, never a password) and where the log is, or no word of a log
// when none is written.
#include "db/ComErrorReport.h"
#include "dialogs/FailureBox.h"
#include "platform/MessageBoxes.h"
#include "platform/log/FailureMessage.h"
#include "platform/log/RunLog.h"

#include <QTemporaryDir>
#include <QTest>

// FailureLine and FailureDetails are checked first on their own, then through ShowFailure, which
// passes both results to a presenter. FailureCause, which words the cause from an error and the
// driver's diagnostics, has its own table of cases.
class FailureMessageTest : public QObject {
    Q_OBJECT
private slots:
    void lineAndDetails() {
        QTemporaryDir dir;
        const QString path = dir.filePath("TirvassoLog.log");
        CRunLog writing(path.toStdString());
        // An empty path makes a log that writes nowhere. FailureLine and FailureDetails must treat
        // it like a null log and not send the user to a file that does not exist.
        CRunLog nowhere{std::string()};
        const QString line = QStringLiteral("Error connecting - see Tirvasso log file for details");
        QCOMPARE(FailureLine(line, &writing), line);
        QCOMPARE(FailureLine(line, &nowhere), QStringLiteral("Error connecting"));
        QCOMPARE(FailureLine(line, nullptr), QStringLiteral("Error connecting"));
        // The hint about the log file is cut out where it stands, so text after it survives: the
        // login message in brackets moves up behind "Error connecting".
        QCOMPARE(FailureLine(line + " (Login failed for user 'u')", &nowhere),
                 QStringLiteral("Error connecting (Login failed for user 'u')"));
        QCOMPARE(FailureLine(QStringLiteral("Not connected !"), &nowhere), QStringLiteral("Not connected !"));
        QCOMPARE(FailureDetails(QStringLiteral("why"), &writing), QStringLiteral("why\nRun log: ") + path);
        // With no cause the details start at the log's path, without an empty line before it.
        QCOMPARE(FailureDetails(QString(), &writing), QStringLiteral("Run log: ") + path);
        QCOMPARE(FailureDetails(QStringLiteral("why"), &nowhere), QStringLiteral("why"));
    }

    // The box gets the cause the log kept for the latest failure, once.
    void theBoxTakesTheLatestCause() {
        QTemporaryDir dir;
        CRunLog log(dir.filePath("TirvassoLog.log").toStdString());
        QStringList texts, details;
        // The presenter stands in for a real box: it records what would be shown and answers Ok at
        // once, so the test never waits for a user.
        const MessageBoxPresenter presenter([&](const QString& text, MessageBoxButtons, const QString& more) {
            texts << text;
            details << more;
            return MessageBoxAnswer::Ok;
        });
        ReportComError(&log, ComError(hr::Fail, std::string("src"), std::string("first")));
        ReportComError(&log, ComError(hr::Fail, std::string("src"), std::string("second")));
        // The first call takes the stored cause, "second", which has replaced "first". The next
        // call finds none left and shows the log's path alone, so an old cause is not blamed for a
        // later failure.
        ShowFailure(presenter, QStringLiteral("Error occured - see Tirvasso log file for details"), &log);
        ShowFailure(presenter, QStringLiteral("Error occured - see Tirvasso log file for details"), &log);
        QCOMPARE(texts, QStringList(2, "Error occured - see Tirvasso log file for details"));
        QCOMPARE(details.at(0), QStringLiteral("second (0x80004005)\nRun log: ") + dir.filePath("TirvassoLog.log"));
        QCOMPARE(details.at(1), QStringLiteral("Run log: ") + dir.filePath("TirvassoLog.log"));
    }

    void causes_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("native");
        QTest::addColumn<QString>("cause");
        // The line feed at the end of the driver's text is dropped before the brackets are added,
        // which keeps the cause on one line.
        QTest::newRow("driver diagnostic")
            << "Access denied for user 'u'@'h' (using password: YES)\n"
            << "28000" << 1045 << "Access denied for user 'u'@'h' (using password: YES) (SQLSTATE 28000, native code 1045)";
        QTest::newRow("native code only") << "unable to open database file"
                                          << "" << 14 << "unable to open database file (native code 14)";
        // With an SQLSTATE present the native code is printed even when it is 0. The password
        // value is replaced up to the semicolon, whatever the case of the key, and the option
        // after it is kept.
        QTest::newRow("a quoted connection text")
            << "bad text: server=h;uid=u;PWD=s3cret;option=3"
            << "HY000" << 0 << "bad text: server=h;uid=u;PWD=(hidden);option=3 (SQLSTATE HY000, native code 0)";
        // A braced value may itself hold a semicolon, so hiding must run to the closing brace;
        // stopping at the first semicolon would leave "b}" in view. An empty state with native
        // code 0 adds no brackets.
        QTest::newRow("braced password") << "password = {a;b}; then"
                                         << "" << 0 << "password=(hidden); then";
        QTest::newRow("no diagnostic") << ""
                                       << "" << 0 << "the call's own text (0x80004005)";
    }
    void causes() {
        QFETCH(QString, description);
        QFETCH(QString, state);
        QFETCH(int, native);
        QFETCH(QString, cause);
        ado::Errors errors;
        // An empty description stands for a list with no diagnostics, which makes FailureCause
        // fall back to the error's own text and its code in hex.
        if (!description.isEmpty()) {
            ado::Error item;
            item.Description = description.toStdString();
            item.SQLState = state.toStdString();
            item.NativeError = native;
            errors.Append(item);
        }
        const ComError error(hr::Fail, std::nullopt, std::string("the call's own text"));
        QCOMPARE(QString::fromStdString(FailureCause(error, &errors)), cause);
    }
};

QTEST_MAIN(FailureMessageTest)
#include "test_failure_message.moc"
