// Names from data or from the user show exactly as written in every window: labels, the main
// viewer's status line and counter, the selection tooltips and the message boxes never read them
// as markup. Labels wrap long lines at word breaks instead of cutting them off.
#include "app/QtMessageBoxPresenter.h"
#include "app/ViewerDlg.h"
#include "platform/ControlIds.h"
#include "platform/MessageBoxes.h"
#include "skin/SkinButton.h"
#include "skin/SkinFont.h"
#include "skin/TransparentStatic.h"
#include "tests/support/BoxRecorder.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace {

// The box around every pixel that differs from the corner pixel: where the widget drew text.
QRect InkOf(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
    return ink;
}

// A label on an opaque white window, so its ink can be told from the background.
struct LabelOnWindow {
    QWidget window;
    CTransparentStatic* label;
    explicit LabelOnWindow(const QString& text, QSize size) {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        window.setPalette(palette);
        window.resize(size + QSize(20, 20));
        label = new CTransparentStatic(text, &window);
        label->setGeometry(QRect(QPoint(10, 10), size));
        label->setFont(SkinFont(12));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    QRect Ink() { return InkOf(&window).translated(-label->pos()); }
};

// Qt's tooltip guesses the format of its text; this is what that guess makes of a tooltip text.
QString AsToolTipShows(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip)) return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

const char* const kNames[] = {"<b>x</b>", "<img src=\"/tmp/x.png\">", "a &amp; b", "<i>t</i> & <u>u</u>", "plain"};

}  // namespace

class PlainTextNamesTest : public QObject {
    Q_OBJECT
private slots:
    void labelShowsMarkupLiterally_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : kNames) QTest::newRow(name) << QString::fromUtf8(name);
    }
    void labelShowsMarkupLiterally() {
        QFETCH(QString, name);
        LabelOnWindow shown(name, QSize(400, 30));
        QCOMPARE(shown.label->textFormat(), Qt::PlainText);
        // Drawn as written: the ink spans the whole literal text, tags included.
        const int literalWidth = QFontMetrics(shown.label->font()).horizontalAdvance(name);
        QVERIFY2(shown.Ink().width() >= literalWidth - 4,
                 qPrintable(QString("ink %1, text %2").arg(shown.Ink().width()).arg(literalWidth)));
        // A later text is plain as well.
        shown.label->setText("<h1>" + name + "</h1>");
        QCOMPARE(shown.label->textFormat(), Qt::PlainText);
    }

    // A long line goes on below instead of being cut at the label's right edge; left- and
    // right-aligned labels alike.
    void longLabelTextWraps_data() {
        QTest::addColumn<int>("alignment");
        QTest::newRow("left") << int(Qt::AlignLeft);
        QTest::newRow("right") << int(Qt::AlignRight);
    }
    void longLabelTextWraps() {
        QFETCH(int, alignment);
        const QString text = "Error displaying data - see Tirvasso log file for details";
        LabelOnWindow shown(text, QSize(110, 80));
        shown.label->setAlignment(Qt::Alignment(alignment) | Qt::AlignTop);
        const QFontMetrics metrics(shown.label->font());
        QVERIFY(metrics.horizontalAdvance(text) > 2 * 110);
        const QRect ink = shown.Ink();
        QVERIFY2(ink.bottom() > metrics.height() * 2, qPrintable(QString("ink ends at %1").arg(ink.bottom())));
        QVERIFY(ink.right() < 110);
    }

    // The tooltip keeps its text for the caller and shows it literally, whatever it holds.
    void toolTipShowsMarkupLiterally_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : kNames) QTest::newRow(name) << QString::fromUtf8(name);
        QTest::newRow("two spaces and a line break") << QString("a  b\nc");
    }
    void toolTipShowsMarkupLiterally() {
        QFETCH(QString, name);
        CSkinButton button(QStringLiteral("Select Table"));
        button.SetToolTipText("Using table: " + name);
        QCOMPARE(button.toolTip(), QString());  // not yet active
        button.ActivateToolTip(true);
        QCOMPARE(button.ToolTipText(), "Using table: " + name);
        QCOMPARE(AsToolTipShows(button.toolTip()), "Using table: " + name);
        button.SetToolTipText("Connected to: " + name);
        QCOMPARE(AsToolTipShows(button.toolTip()), "Connected to: " + name);
        button.ActivateToolTip(false);
        QCOMPARE(button.toolTip(), QString());
    }

    // The real tooltip window, raised by the help event a hovering mouse sends.
    void shownToolTipDrawsTheWholeName() {
        CSkinButton button(QStringLiteral("Select Table"));
        button.resize(120, 40);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        button.SetToolTipText("Using table: <b>x</b>");
        button.ActivateToolTip(true);
        QHelpEvent hover(QEvent::ToolTip, QPoint(10, 10), button.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&button, &hover);
        QLabel* tip = nullptr;
        QVERIFY(QTest::qWaitFor([&tip] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->inherits("QTipLabel") && widget->isVisible()) tip = qobject_cast<QLabel*>(widget);
            return tip != nullptr;
        }));
        // Read as markup it would show "Using table: x", well short of the literal text.
        const int literalWidth = tip->fontMetrics().horizontalAdvance("Using table: <b>x</b>");
        QVERIFY2(InkOf(tip).width() >= literalWidth * 9 / 10,
                 qPrintable(QString("ink %1, text %2").arg(InkOf(tip).width()).arg(literalWidth)));
        tip->hide();
    }

    // The main viewer: the status line, the record counter and the selection tooltips.
    void viewerShowsNamesLiterally() {
        BoxRecorder boxes;
        CViewerDlg window(boxes.Presenter());
        window.OnInitDialog();
        window.Choose("server<b>1</b>", "main<i>", 1, "<b>x</b>", QString(), -1);
        for (int id : {viewer_ids::Status, viewer_ids::RecordCounter})
            QCOMPARE(FindControl<CTransparentStatic>(&window, id)->textFormat(), Qt::PlainText);
        window.SetStatus("unknown <b>x</b>");
        QCOMPARE(FindControl<QLabel>(&window, viewer_ids::Status)->text(), QString("unknown <b>x</b>"));
        const struct {
            int id;
            const char* shown;
        } tips[] = {{viewer_ids::SelectServer, "Connected to: server<b>1</b> (not encrypted)"},
                    {viewer_ids::SelectDatabase, "Using database: main<i>"},
                    {viewer_ids::SelectTable, "Using table: <b>x</b>"}};
        for (const auto& tip : tips) {
            auto* button = FindControl<CSkinButton>(&window, tip.id);
            button->ActivateToolTip(true);
            QCOMPARE(AsToolTipShows(button->toolTip()), QString(tip.shown));
        }
    }

    // The program's message boxes take the text as plain text.
    void messageBoxShowsTextLiterally_data() {
        QTest::addColumn<bool>("question");
        QTest::newRow("information") << false;
        QTest::newRow("question") << true;
    }
    void messageBoxShowsTextLiterally() {
        QFETCH(bool, question);
        const MessageBoxPresenter presenter = QtMessageBoxPresenter();
        Qt::TextFormat format = Qt::AutoText;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            format = box->textFormat();
            text = box->text();
            box->reject();
        });
        const QString message = "Error displaying help file <img src=\"/tmp/x.png\"><b>x</b>.chm";
        if (question)
            QCOMPARE(presenter.AskYesNo(message), MessageBoxAnswer::No);
        else
            presenter.Show(message);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(text, message);
    }
};

QTEST_MAIN(PlainTextNamesTest)
#include "test_plain_text_names.moc"
