// What the display area and the counter tell of the record shown: pictures and video fitted with
// their proportions kept, the counter's tooltip with the record's details, the sound pane, and what
// is cleared after a connect to another server; update and delete say what they did. Driven with
// real clicks and mouse moves on the window's own controls.
#include "app/ContentView.h"
#include "app/VideoSurface.h"
#include "app/ViewerDlg.h"
#include "media/player/MediaPlayer.h"
#include "platform/ControlIds.h"
#include "platform/DialogUnits.h"
#include "skin/SkinButton.h"
#include "tests/support/GuiDriver.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/ViewerFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

namespace {

// QBuffer lets QImage::save write into memory. With no file name to take a type from, the format
// has to be named.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A new QImage holds undefined pixels until fill. RGB32 has no alpha, so the display area cannot
// show through the picture when the screen is checked.
QImage Filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

void Click(CViewerDlg& window, int id) { QTest::mouseClick(FindControl<QWidget>(&window, id), Qt::LeftButton); }

// The counter's tooltip as the user reads it: hovered with the mouse until Qt shows it.
QString HoveredToolTip(CViewerDlg& window) {
    // Takes down the tooltip of an earlier hover, which the wait below could otherwise take for
    // the new one.
    QToolTip::hideText();
    QWidget* counter = FindControl<QWidget>(&window, viewer_ids::RecordCounter);
    // The pointer goes to another control first, so that the next move enters the counter afresh
    // even when the last hover ended there.
    QTest::mouseMove(FindControl<QWidget>(&window, viewer_ids::Status));
    QTest::mouseMove(counter);
    // The marker returned after the wait runs out matches no expected text, so the caller's
    // comparison fails and prints it.
    if (!QTest::qWaitFor([] { return QToolTip::isVisible(); })) return QStringLiteral("(no tooltip)");
    // Reads the tooltip as rendered: escaped markup comes back as the characters written, while a
    // tag that was left live would vanish from the text.
    return QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
}

// Compares channel by channel and ignores alpha. 255 against 232 differs by 23 and is near; 255
// against 231 differs by 24 and is not.
bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 && std::abs(qBlue(a) - qBlue(b)) < 24;
}

// The step runs later, when the dialog opens, so it captures the file name by value; a reference
// could outlive its string.
GuiDriver::Step ConnectSqlite(const QString& file) {
    return [=](QDialog& dialog) {
        GuiDriver::Control<QLineEdit>(dialog, 1010)->setText(file);
        GuiDriver::Control<QComboBox>(dialog, 1059)->setCurrentIndex(2);
        return GuiDriver::Press(dialog, 1);
    };
}

}  // namespace

// The cases share the databases made once in initTestCase, and each builds its own driver and
// window. The driver is declared before the viewer, so the window, which holds on to it, is
// destroyed first.
class ViewerDetailsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Five records that the cases reach by counting steps from the first: 1 the wide red picture,
    // 2 the tall blue one, 3 a sound, 4 a clip, 5 an empty value. A change of order or number
    // breaks those counts.
    QString file_;
    // Has one table without rows and no "media", so nothing of the first database's record can be
    // found there.
    QString other_;
    // At 4:1 and 1:3 these leave free space above and below, or at both sides, of a nearly square
    // display area.
    const QSize wide_{800, 200};
    const QSize tall_{100, 300};

    // Opens a window that is shown and active, by default on the media table of file_; an empty
    // file name stands for file_. Cases that need a window not shown build the fixture themselves.
    std::unique_ptr<ViewerFixture> Viewer(GuiDriver& driver, const QString& column = QStringLiteral("content"),
                                          std::int32_t kind = Multimedia, const QString& file = QString(),
                                          const QString& table = QStringLiteral("media")) {
        auto viewer = std::make_unique<ViewerFixture>(driver, Sqlite, file.isEmpty() ? file_ : file, "main", table, column, kind);
        viewer->window.show();
        viewer->window.activateWindow();
        // Qt by default shows tooltips only in the active window, so a hover may fail after this
        // warning. It does not stop the cases that can do without activation.
        if (!QTest::qWaitForWindowActive(&viewer->window)) qWarning("the window did not become active");
        return viewer;
    }

private slots:
    void initTestCase() {
        file_ = dir_.filePath("details.db");
        other_ = dir_.filePath("other.db");
        // The value of record 5, x'', is a blob of length zero and not NULL; the tooltip case
        // expects it to read as 0 bytes.
        const QString rows =
            QString(
                "INSERT INTO media(id, content, note) VALUES (1, %1, 'abc'), (2, %2, '<b>not bold</b>'), (3, %3, NULL), "
                "(4, %4, NULL), (5, x'', NULL);")
                .arg(HexLiteral(Encoded(Filled(wide_, Qt::red), "PNG")), HexLiteral(Encoded(Filled(tall_, Qt::blue), "PNG")),
                     HexLiteral(ReadWholeFile(MediaFixturePath("sample.wav"))),
                     HexLiteral(ReadWholeFile(MediaFixturePath("sample.avi"))));
        QString why;
        QVERIFY2(test_db::SqliteExec(file_, "CREATE TABLE media(id INTEGER PRIMARY KEY, content BLOB, note TEXT);" + rows, &why),
                 qPrintable(why));
        QVERIFY2(test_db::SqliteExec(other_, "CREATE TABLE t(id INTEGER PRIMARY KEY, content BLOB);", &why), qPrintable(why));
        // The key is itself markup, so a tooltip that inserted it unescaped would lose the tags
        // and fail the comparison.
        QVERIFY2(test_db::SqliteExec(dir_.filePath("keys.db"),
                                     "CREATE TABLE k(name TEXT PRIMARY KEY, content BLOB) WITHOUT ROWID;"
                                     "INSERT INTO k VALUES ('<i>a&b</i>', x'00');",
                                     &why),
                 qPrintable(why));
    }

    // As large as fits, proportions kept, centred; never larger than the area.
    void fittedRect_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("fitted");
        const QRect area(10, 20, 420, 390);
        // The width limits: 420/800 = 0.525 is less than 390/200 = 1.95. The height becomes 200 *
        // 0.525 = 105, and the offset (390 - 105) / 2 = 142.5 is cut to 142.
        QTest::newRow("wide") << QSize(800, 200) << QRect(10, 20 + 142, 420, 105);
        // Here the height limits: 390/300 = 1.3 gives a width of 130, and (420 - 130) / 2 = 145 is
        // left at each side.
        QTest::newRow("tall") << QSize(100, 300) << QRect(10 + 145, 20, 130, 390);
        // The factor is 420/64 = 6.5625, so the height is 48 * 6.5625 = 315 and the offset 37.5 is
        // cut to 37.
        QTest::newRow("small, enlarged to fit") << QSize(64, 48) << QRect(10, 20 + 37, 420, 315);
        QTest::newRow("same proportions") << QSize(840, 780) << area;
    }
    void fittedRect() {
        QFETCH(QSize, picture);
        QFETCH(QRect, fitted);
        // Has to equal the area in fittedRect_data, since the expected rectangles were worked out
        // for it.
        const QRect area(10, 20, 420, 390);
        const QRect got = VideoSurface::FittedRect(picture, area);
        QCOMPARE(got, fitted);
        // QRect::contains counts the edges as inside, so the row that fills the whole area passes
        // too.
        QVERIFY(area.contains(got));
    }

    // A window not shown yet already has its display area laid out: a picture shown then is
    // decoded for the frame's pixels.
    void theAreaIsLaidOutBeforeTheWindowShows() {
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file_, "main", "media", "content", Multimedia);
        QVERIFY(!viewer.window.isVisible());
        QWidget* frame = FindControl<QWidget>(&viewer.window, viewer_ids::DisplayFrame);
        QCOMPARE(frame->size(), dlu::Rect(77, 21, 280, 240).size());
        QCOMPARE(viewer.Surface()->geometry(), frame->geometry());
        // The player is given the whole frame in device pixels, not the size of the fitted
        // picture: a frame of 420 x 390 at a ratio of 2 means 840 x 780.
        QCOMPARE(viewer.window.Player().PictureSize(), frame->size() * frame->devicePixelRatioF());
    }

    // Seen on the screen: the picture in its middle, the frame's own colour around it.
    void picturesKeepTheirProportions() {
        GuiDriver driver;
        auto viewer = Viewer(driver);
        QWidget* frame = FindControl<QWidget>(&viewer->window, viewer_ids::DisplayFrame);
        // grab takes a rectangle in the window's coordinates, so the frame's origin is mapped to
        // them.
        const QRect area(frame->mapTo(&viewer->window, QPoint(0, 0)), frame->size());
        // The picture is cleared to get a reference shot of the bare frame, against which the free
        // space is compared later.
        viewer->window.Content().ShowNothing();
        const QImage empty = viewer->window.grab(area).toImage();

        // The window opened on record 1, so the first pass steps on to the tall picture and the
        // second steps back to the wide one.
        for (const bool wide : {false, true}) {
            if (wide)
                viewer->window.OnPrev();
            else
                Click(viewer->window, viewer_ids::Next);
            QCOMPARE(viewer->Status(), QString());
            const QImage shown = viewer->window.grab(area).toImage();
            // Taken from the image's own size, as a grab on a scaled screen has more pixels than
            // the widget has units. In a shot of 420 x 390 the tall picture covers x 145 to 274
            // and the point beside it is x 52; the wide one covers y 142 to 246 and the point is y
            // 48.
            const QPoint middle(shown.width() / 2, shown.height() / 2);
            // Beside a tall picture, above a wide one.
            const QPoint beside = wide ? QPoint(middle.x(), shown.height() / 8) : QPoint(shown.width() / 8, middle.y());
            QVERIFY(Near(shown.pixel(middle), wide ? qRgb(255, 0, 0) : qRgb(0, 0, 255)));
            // Compared with the same point of the bare frame instead of a fixed colour, so the
            // check holds for whatever is painted there.
            QVERIFY2(Near(shown.pixel(beside), empty.pixel(beside)),
                     qPrintable(QString::number(shown.pixel(beside), 16) + " " + QString::number(empty.pixel(beside), 16)));
        }
        QCOMPARE(driver.boxes, QStringList());
    }

    void theCounterToolTipTellsTheRecord() {
        GuiDriver driver;
        auto viewer = Viewer(driver);
        // Encoding the same image again gives the size of the stored value, as long as the encoder
        // is deterministic; no byte count has to be written down.
        const qint64 wideSize = Encoded(Filled(wide_, Qt::red), "PNG").size();
        QCOMPARE(HoveredToolTip(viewer->window),
                 QString("key: 1\nsize: %1 bytes\nformat: PNG\npicture: 800 x 200 pixels").arg(QLocale().toString(wideSize)));
        Click(viewer->window, viewer_ids::Next);
        Click(viewer->window, viewer_ids::Next);  // the sound
        // Each try hovers anew, so a length that becomes known only after loading is still
        // accepted.
        QTRY_VERIFY(HoveredToolTip(viewer->window).contains("format: WAV\nlength: 0:00."));
        Click(viewer->window, viewer_ids::Next);  // the clip
        QTRY_VERIFY(HoveredToolTip(viewer->window).contains("format: AVI\nlength: 0:0"));
        Click(viewer->window, viewer_ids::Next);
        QCOMPARE(viewer->Status(), QString("empty data"));
        // An empty value has neither a length nor a picture line, so the text ends with the
        // format.
        QCOMPARE(HoveredToolTip(viewer->window), QString("key: 5\nsize: 0 bytes\nformat: none (empty)"));

        // Text, and a value from the data shown as it is written, never as markup.
        viewer.reset();
        // The old window was destroyed by the reset before this one is built; assignment alone
        // would have both alive for a while.
        viewer = Viewer(driver, "note", Text);
        // Sections count from 0, so this skips the key and size lines and requires the format to
        // be the last one.
        QCOMPARE(HoveredToolTip(viewer->window).section('\n', 2), QString("format: text"));
        viewer.reset();
        viewer = Viewer(driver, "content", Multimedia, dir_.filePath("keys.db"), "k");
        QCOMPARE(HoveredToolTip(viewer->window).section('\n', 0, 0), QString("key: <i>a&b</i>"));
        QCOMPARE(driver.boxes, QStringList());
    }

    void soundShowsWhatIsLoadedAndWhereItPlays() {
        GuiDriver driver;
        auto viewer = Viewer(driver);
        // The same label is read through the whole case, which relies on the view keeping it while
        // records change.
        QLabel* pane = viewer->window.Content().SoundPane();
        QVERIFY(!pane->isVisible());
        Click(viewer->window, viewer_ids::Next);
        Click(viewer->window, viewer_ids::Next);
        QVERIFY(!viewer->window.Player().HasVideo());
        QVERIFY(pane->isVisible());
        QCOMPARE(pane->text().section('\n', 0, 0), QString("WAV sound"));
        QVERIFY2(pane->text().section('\n', 1, 1).startsWith("length 0:00."), qPrintable(pane->text()));
        // Section 2 without an end takes everything from the third line on, so an extra line would
        // fail as well. A loaded sound waits at its start.
        QCOMPARE(pane->text().section('\n', 2), QString("paused at 0:00.0"));
        Click(viewer->window, viewer_ids::PlayPause);
        QTRY_VERIFY2(pane->text().section('\n', 2).startsWith("playing at 0:00."), qPrintable(pane->text()));
        Click(viewer->window, viewer_ids::Stop);
        // Stop goes back to the start and reads as paused; there is no separate word for stopped.
        QTRY_COMPARE(pane->text().section('\n', 2), QString("paused at 0:00.0"));
        Click(viewer->window, viewer_ids::Next);  // a clip with a picture: no pane
        QVERIFY(!pane->isVisible());
        QCOMPARE(driver.boxes, QStringList());
    }

    // The pane is drawn on the skin's frame: its ink is the skin's, not a dark palette's light text.
    // With TIRVASSO_SHOTS set, each record's window is saved there (a look at the screen).
    void underADarkPalette() {
        // The palette belongs to the whole application, so it is kept here to be put back for the
        // cases that follow.
        const QPalette before = QApplication::palette();
        QPalette dark(QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(25, 25, 25));
        QApplication::setPalette(dark);
        GuiDriver driver;
        auto viewer = Viewer(driver);
        const QString shots = qEnvironmentVariable("TIRVASSO_SHOTS");
        for (int record = 1; record <= 4; ++record) {
            if (record > 1) Click(viewer->window, viewer_ids::Next);
            if (!shots.isEmpty()) viewer->window.grab().save(QString("%1/dark-%2.png").arg(shots).arg(record));
        }
        // The loop ended on record 4, so one step back is the sound.
        viewer->window.OnPrev();  // the sound
        QLabel* pane = viewer->window.Content().SoundPane();
        QVERIFY(pane->isVisible());
        const QImage drawn = pane->grab().toImage();
        // Counts dark pixels: text in the palette's light 230 is far above the limit of 80 and
        // adds nothing.
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) inked += qGray(drawn.pixel(x, y)) < 80;
        // Put back before the last check, because a failing QVERIFY2 returns from the function at
        // once.
        QApplication::setPalette(before);
        QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
    }

    // The seam the full view opens by: a double click on the picture reaches the content view.
    void aDoubleClickOnThePictureIsTold() {
        GuiDriver driver;
        auto viewer = Viewer(driver);
        QSignalSpy clicks(&viewer->window.Content(), &ContentView::DoubleClicked);
        QWidget* frame = FindControl<QWidget>(&viewer->window, viewer_ids::DisplayFrame);
        QTest::mouseDClick(frame, Qt::LeftButton, Qt::NoModifier, frame->rect().center());
        // A double click also contains ordinary presses and releases, which must not be told as
        // further double clicks.
        QCOMPARE(clicks.count(), 1);
    }

    // The seams later windows hook into: entries of their own after the menu's, and a word
    // whenever the record shown changes.
    void extensionsAndFollowers() {
        GuiDriver driver;
        auto viewer = Viewer(driver);
        int asked = 0;
        viewer->window.AddMenuExtension([&](QMenu& menu) {
            ++asked;
            menu.addAction(QStringLiteral("an entry of another window"));
        });
        // The caller owns the menu. The extension runs while the menu is being built, so the
        // counter is already 1 without the menu being shown.
        std::unique_ptr<QMenu> menu(viewer->window.BuildContextMenu());
        QCOMPARE(asked, 1);
        QCOMPARE(menu->actions().constLast()->text(), QString("an entry of another window"));
        // The extension's entry directly follows the window's own last one, with no separator put
        // between them.
        QCOMPARE(menu->actions().at(menu->actions().size() - 2)->text(), QString("&about"));
        // Set up after the viewer has opened, so the first record's change is not counted.
        QSignalSpy changes(&viewer->window, &CViewerDlg::RecordChanged);
        Click(viewer->window, viewer_ids::Next);
        QCOMPARE(changes.count(), 1);
        // A jump from record 2 to 4 counts as one change, not one for each record passed.
        QCOMPARE(viewer->window.Navigator().GoTo(4), true);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(viewer->Counter(), QString("Record 4 of 5"));
    }

    void anotherServerClearsTheRecord() {
        GuiDriver driver;
        auto viewer = Viewer(driver);
        QCOMPARE(viewer->Counter(), QString("Record 1 of 5"));
        QVERIFY(viewer->Surface()->isVisible());
        // Queued before the click, since the dialog opens and is finished within it; the check for
        // unused steps right after the click relies on that.
        driver.Expect(ConnectSqlite(other_));
        Click(viewer->window, viewer_ids::SelectServer);
        QCOMPARE(driver.UnusedSteps(), 0);
        QCOMPARE(viewer->Status(), QString("Connected to server successfully"));
        // The new server has no table chosen yet, so the counter is empty instead of counting no
        // records.
        QCOMPARE(viewer->Counter(), QString());
        QVERIFY(!viewer->Surface()->isVisible());
        QCOMPARE(viewer->window.Player().HasVideo(), false);
        QCOMPARE(viewer->window.RecordDetailsText(), QString());
        QCOMPARE(FindControl<QWidget>(&viewer->window, viewer_ids::RecordCounter)->toolTip(), QString());
        QCOMPARE(driver.boxes, QStringList());
    }

    void updateAndDeleteSayWhatTheyDid() {
        // A file of its own, because the edits would change the records that the other cases count
        // on.
        const QString file = dir_.filePath("edit.db");
        QVERIFY(test_db::SqliteExec(file, "CREATE TABLE media(id INTEGER PRIMARY KEY, content BLOB);" +
                                              QString("INSERT INTO media(content) VALUES (%1), (%1);")
                                                  .arg(HexLiteral(ReadWholeFile(MediaFixturePath("sample.jpg"))))));
        GuiDriver driver;
        ViewerFixture viewer(driver, Sqlite, file, "main", "media", "content", Multimedia);
        driver.Expect(GuiDriver::PickFile(MediaFixturePath("sample.bmp")));
        viewer.window.RunCommand(menu_ids::UpdateRecord);
        QCOMPARE(viewer.Status(), QString("record 1 updated"));
        // The answer has to be waiting before the command runs, as the question is asked inside
        // it.
        driver.AnswerNext(MessageBoxAnswer::Yes);
        viewer.window.RunCommand(menu_ids::DeleteRecord);
        QCOMPARE(viewer.Status(), QString("record 1 deleted"));
        // The second row moves up into the deleted one's place and is shown as record 1.
        QCOMPARE(viewer.Counter(), QString("Record 1 of 1"));
        driver.AnswerNext(MessageBoxAnswer::Yes);  // the last: what is left says more
        viewer.window.RunCommand(menu_ids::DeleteRecord);
        QCOMPARE(viewer.Status(), QString("empty data"));
        // The update asked nothing, so only the two deletes appear, each with the count from
        // before its deletion.
        QCOMPARE(driver.boxes,
                 QStringList({"Delete record 1 of 2? This cannot be undone.", "Delete record 1 of 1? This cannot be undone."}));
    }
};

// Creates the QApplication and runs the private slots in order of declaration, after initTestCase.
// The .moc file is included because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(ViewerDetailsTest)
#include "test_viewer_details.moc"
