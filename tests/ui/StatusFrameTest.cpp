// SPDX-License-Identifier: BSD-3-Clause
// The status pane's frame as the screen shows it, at the scale factor this
// run has (QT_SCALE_FACTOR; CTest runs the class at 1.25, 1.5 and 2 besides
// the main run at 1): no child of the pane paints over its bottom frame
// row, and the frame shows when the pane has the focus; after a failure
// the status lines and the advice's first sentence are on view together.
#include "BrenvikDlg.h"
#include "DialogDriver.h"
#include "FailureReason.h"
#include "TestMain.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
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

// Whether the pane shows the text from `from` to `to` (positions in its
// document) inside its visible rectangle.
bool OnView(QPlainTextEdit* pane, int from, int to) {
    QTextCursor cursor(pane->document());
    const QRect visible = pane->viewport()->rect();
    for (int at : {from, to}) {
        cursor.setPosition(at);
        const QRect r = pane->cursorRect(cursor);
        if (r.top() < 0 || r.bottom() > visible.bottom()) return false;
    }
    return true;
}

PollObservation SilentV1() {
    PollObservation seen;
    seen.version = 0;
    seen.deviceAddress = seen.pingTarget = "192.168.100.200";
    seen.echo = EchoSeen::Answered;
    return seen;
}

}  // namespace

Q_DECLARE_METATYPE(PollObservation)

class StatusFrameTest : public QObject {
    Q_OBJECT

private slots:
    void bottomFrameRowIsPainted();
    void focusShowsOnTheFrame();
    void outcomeAndAdviceOnViewTogether_data();
    void outcomeAndAdviceOnViewTogether();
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

void StatusFrameTest::outcomeAndAdviceOnViewTogether_data() {
    QTest::addColumn<PollObservation>("seen");
    QTest::addColumn<QString>("lines");       // the status lines the poll writes
    QTest::addColumn<QStringList>("findings");  // of a diagnosis run after it, if any
    PollObservation v3 = SilentV1();
    v3.version = 2;
    v3.userName = "monitoring-ro";
    v3.authUsed = v3.privacyUsed = v3.engineKnown = true;
    v3.get = GetSeen::Report;
    v3.report = ReportSeen::WrongDigest;
    PollObservation proxy = SilentV1();
    proxy.proxyUsed = true;
    proxy.port = 4747;
    proxy.pingTarget = "10.20.30.40";
    const QString v1Lines = QStringLiteral("Sending pings... successful\r\nSending SNMPv1... no response\r\n");
    QTest::newRow("v1 silence") << SilentV1() << v1Lines << QStringList();
    QTest::newRow("v1 silence, diagnosed")
        << SilentV1() << v1Lines
        << QStringList{QStringLiteral("An SNMP agent answers here: an SNMPv3 engine discovery got engine "
                                      "80001f8880c1a2b3c4d5e6f708. The community, the version or its access "
                                      "rules are wrong.")};
    QTest::newRow("v3 wrong digest, two findings")
        << v3 << QStringLiteral("Sending pings... successful\r\nSending SNMPv3... no response\r\n")
        << QStringList{QStringLiteral("Without privacy the agent did not take the request with SHA1 either: the "
                                      "authentication protocol or passphrase is wrong."),
                       QStringLiteral("The agent expects SHA256 for user \"monitoring-ro\": a request with it and "
                                      "the given passphrase got an authenticated response.")};
    QTest::newRow("proxy silence")
        << proxy
        << QStringLiteral("Sending pings... successful\r\nUsing Proxy\r\nSending SNMPv2c... no response\r\n")
        << QStringList();
}

// After a failed poll, and after a diagnosis of it, the window shows the
// status lines and at least the first sentence of the reason at once,
// without scrolling: the window grows for them where it must.
void StatusFrameTest::outcomeAndAdviceOnViewTogether() {
    QFETCH(PollObservation, seen);
    QFETCH(QString, lines);
    QFETCH(QStringList, findings);
    CBrenvikDlg dialog;
    const QSize initial = dialog.size();
    QWidget* framed = StatusPane(dialog)->parentWidget() == &dialog ? StatusPane(dialog) : StatusPane(dialog)->parentWidget();
    const int bottoms = dialog.GetDlgItem(IDCANCEL)->geometry().bottom() - framed->geometry().bottom();
    dialog.SetPollFunction([&](const std::string&, const SnmpSessionSettings&, StatusTextHolder& holder,
                               PollOutcome& outcome) {
        holder.ReplaceStatus(lines.toStdString());
        holder.RefreshStatus();
        outcome.observation = seen;
        outcome.reason = FailureReason(seen);
    });
    std::vector<std::string> found;
    for (const QString& f : findings) found.push_back(f.toStdString());
    dialog.SetDiagnoseFunction([&](const std::string&, const SnmpSessionSettings&, const PollOutcome&,
                                   const std::atomic<bool>&) { return found; });
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Drive(dialog, QStringLiteral("ip=192.168.100.200 community=public submit"));
    if (QTest::currentTestFailed()) return;
    if (!findings.isEmpty()) {
        dialog.OnDiagnose();
        QTRY_VERIFY(!dialog.Polling());
        QVERIFY(PaneText(dialog).contains(QLatin1String("Diagnosis: ")));
    }
    QTest::qWait(50);

    QPlainTextEdit* pane = StatusPane(dialog);
    const QString text = pane->toPlainText();
    const QString reason = QString::fromStdString(FailureReason(seen));
    const int reasonAt = int(text.indexOf(reason));
    QVERIFY2(reasonAt > 0, qPrintable(text));
    const int sentenceEnd = reasonAt + int(reason.indexOf(QLatin1String(". "))) + 1;
    QVERIFY2(OnView(pane, 0, sentenceEnd), qPrintable(text));
    // The window grows, never shrinks, and stays on its screen.
    QVERIFY(dialog.height() >= initial.height());
    QCOMPARE(dialog.width(), initial.width());
    QVERIFY(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
    // Nothing overlaps, and Quit keeps its place beside the pane's bottom.
    QCOMPARE(dialog.GetDlgItem(IDCANCEL)->geometry().bottom() - framed->geometry().bottom(), bottoms);
    QVERIFY(!framed->geometry().intersects(dialog.GetDlgItem(IDOK)->geometry()));
    QVERIFY(dialog.rect().contains(framed->geometry()));
}

static RegisterTest<StatusFrameTest> registration;
#include "StatusFrameTest.moc"
