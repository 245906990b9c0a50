// The main viewer's title buttons (minimise and close) show only their glyph: the white around it
// is the window's title band, before and after the window was minimised and restored, however
// often.
#include "app/ViewerDlg.h"
#include "platform/ControlIds.h"
#include "skin/SkinBitmaps.h"
#include "skin/SkinButton.h"
#include "tests/support/BoxRecorder.h"

#include <QImage>
#include <QTest>

namespace {

struct TitleButton {
    int id;
    int face;
};
constexpr TitleButton kTitleButtons[] = {{viewer_ids::Minimise, skin_ids::MinimiseFace},
                                         {viewer_ids::Close, skin_ids::CloseFace}};

// Every pixel of the window under the faces' white surround that does not show the background
// bitmap, as "id (x, y)"; empty when each title button lets the band through.
QStringList SurroundNotShowingBand(CViewerDlg& window) {
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage band = LoadSkinBitmap(skin_ids::ViewerBackground).convertToFormat(QImage::Format_RGB32);
    QStringList wrong;
    for (const TitleButton& title : kTitleButtons) {
        const QRect at = FindControl<CSkinButton>(&window, title.id)->geometry();
        const QImage face = LoadSkinBitmap(title.face);
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x) {
                if ((face.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) continue;
                const QPoint p = at.topLeft() + QPoint(x, y);
                if (shown.pixel(p) != band.pixel(p)) wrong << QStringLiteral("%1 (%2, %3)").arg(title.id).arg(x).arg(y);
            }
    }
    return wrong;
}

}  // namespace

class TitleButtonsTest : public QObject {
    Q_OBJECT
private slots:
    void surroundStaysTransparentAfterMinimiseAndRestore() {
        BoxRecorder boxes;
        CViewerDlg window(boxes.Presenter());
        window.OnInitDialog();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList wrong = SurroundNotShowingBand(window);
        QVERIFY2(wrong.isEmpty(), qPrintable("before minimising: " + wrong.join(", ")));
        for (int round = 1; round <= 2; ++round) {
            QTest::mouseClick(FindControl<CSkinButton>(&window, viewer_ids::Minimise), Qt::LeftButton);
            QTRY_VERIFY(window.isMinimized());
            // Without a window manager the window stays on the screen while minimised, and is
            // painted there; so it is here.
            window.repaint();
            window.showNormal();
            QTRY_VERIFY(!window.isMinimized());
            QTest::qWait(50);
            wrong = SurroundNotShowingBand(window);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("after restore %1: ").arg(round) + wrong.join(", ")));
        }
    }
};

QTEST_MAIN(TitleButtonsTest)
#include "test_title_buttons.moc"
