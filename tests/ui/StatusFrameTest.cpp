// SPDX-License-Identifier: BSD-3-Clause
// The status pane's frame as the screen shows it, at the scale factor this
// run has (QT_SCALE_FACTOR; CTest runs the class at 1.25, 1.5 and 2 besides
// the main run at 1): no child of the pane paints over its bottom frame
// row, and the frame shows when the pane has the focus.
#include "BrenvikDlg.h"
#include "DialogDriver.h"
#include "TestMain.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QtMath>

namespace {

// The dialog as the screen holds it, in device pixels.
QImage Shot(CBrenvikDlg& dialog) {
    QTest::qWait(100);
    return dialog.screen()->grabWindow(dialog.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The rectangle a widget of the dialog covers, in the shot's device pixels.
QRect DeviceRect(QWidget* widget, CBrenvikDlg& dialog, qreal ratio) {
    const QRect r(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
    return QRect(QPoint(qFloor(r.left() * ratio), qFloor(r.top() * ratio)),
                 QPoint(qCeil((r.right() + 1) * ratio) - 1, qCeil((r.bottom() + 1) * ratio) - 1));
}

// Columns along the pane's bottom edge, away from its corners, where the
// white inside runs straight into the window's background: no frame row.
int ColumnsWithoutBottomFrame(const QImage& shot, const QRect& pane, QRgb base) {
    int missing = 0;
    for (int x = pane.left() + pane.width() / 8; x < pane.right() - pane.width() / 8; ++x) {
        // From the last white row inside, the next row down must be frame.
        int y = pane.bottom();
        while (y > pane.bottom() - 6 && shot.pixel(x, y) != base) --y;
        const QRgb below = shot.pixel(x, pane.bottom() + 3);   // the window's background
        if (shot.pixel(x, y) == base && shot.pixel(x, y + 1) == below) ++missing;
    }
    return missing;
}

}  // namespace

class StatusFrameTest : public QObject {
    Q_OBJECT

private slots:
    void bottomFrameRowIsPainted();
    void focusShowsOnTheFrame();
};

void StatusFrameTest::bottomFrameRowIsPainted() {
    CBrenvikDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = Shot(dialog);
    const qreal ratio = dialog.devicePixelRatioF();
    qInfo("scale factor %g", ratio);
    QPlainTextEdit* pane = StatusPane(dialog);
    QWidget* framed = pane->parentWidget() == &dialog ? pane : pane->parentWidget();
    const QRect rect = DeviceRect(framed, dialog, ratio);
    QVERIFY(rect.bottom() + 3 < shot.height());
    const QRgb base = pane->palette().color(QPalette::Base).rgb();
    QCOMPARE(ColumnsWithoutBottomFrame(shot, rect, base), 0);
}

// Tab into the pane: its frame takes the focus colour.
void StatusFrameTest::focusShowsOnTheFrame() {
    CBrenvikDlg dialog;
    dialog.show();
    dialog.activateWindow();   // on an X server without a window manager too
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QPlainTextEdit* pane = StatusPane(dialog);
    QWidget* framed = pane->parentWidget() == &dialog ? pane : pane->parentWidget();
    const qreal ratio = dialog.devicePixelRatioF();
    const QRect rect = DeviceRect(framed, dialog, ratio);
    const QImage before = Shot(dialog).copy(rect);
    pane->setFocus(Qt::TabFocusReason);
    QVERIFY(pane->hasFocus());
    const QImage after = Shot(dialog).copy(rect);
    // The frame's left column, halfway down, changes colour.
    const int y = rect.height() / 2;
    QVERIFY2(before.pixel(0, y) != after.pixel(0, y) || before.pixel(1, y) != after.pixel(1, y),
             "the frame looks the same with and without the focus");
}

static RegisterTest<StatusFrameTest> registration;
#include "StatusFrameTest.moc"
