// SPDX-License-Identifier: BSD-3-Clause
// Opens the dialog, types an address and a community string, presses Submit
// and saves a picture of the window, with the window manager's frame, once
// the poll is over; with --diagnose, once the diagnosis that Ctrl+D starts
// after the poll is over too:
//   brenvik-screenshot [--diagnose] ADDRESS COMMUNITY OUT.png
#include "BrenvikDlg.h"
#include "DialogTemplate.h"
#include "IPAddressCtrl.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QtMath>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool diagnose = argc > 1 && qstrcmp(argv[1], "--diagnose") == 0;
    if (diagnose) {
        --argc;
        ++argv;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s [--diagnose] ADDRESS COMMUNITY OUT.png\n", argv[0]);
        return 2;
    }
    CBrenvikDlg dialog;
    dialog.show();
    dialog.activateWindow();
    if (!QTest::qWaitForWindowActive(&dialog)) {
        std::fprintf(stderr, "the dialog did not come up\n");
        return 1;
    }
    auto* entry = qobject_cast<CIPAddressCtrl*>(dialog.GetDlgItem(IDC_IPADDRESS));
    entry->Field(0)->setFocus();
    for (char c : QByteArray(argv[1])) QTest::keyClick(QApplication::focusWidget(), c);
    QTest::keyClicks(dialog.GetDlgItem(IDC_COMMUNITY), QString::fromLocal8Bit(argv[2]));
    QWidget* submit = dialog.GetDlgItem(IDOK);
    QTest::mouseClick(submit, Qt::LeftButton, Qt::NoModifier, QPoint(6, submit->height() / 2));
    if (!QTest::qWaitFor([&] { return !dialog.Polling(); }, 20000)) {
        std::fprintf(stderr, "the poll did not end\n");
        return 1;
    }
    if (diagnose) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return !dialog.Polling(); }, 20000)) {
            std::fprintf(stderr, "the diagnosis did not end\n");
            return 1;
        }
    }
    // Let the window manager settle its frame and the last paint land.
    QTest::qWait(500);
    // The whole screen, cut to the framed window in device pixels: a grab
    // of the window's rectangle alone loses its edges to rounding at a
    // fractional scale.
    QScreen* screen = dialog.screen();
    const QPixmap whole = screen->grabWindow(0);
    const qreal ratio = whole.devicePixelRatio();
    const QRect frame = dialog.frameGeometry().translated(-screen->geometry().topLeft());
    const QRect pixels(QPoint(qFloor(frame.left() * ratio), qFloor(frame.top() * ratio)),
                       QPoint(qCeil((frame.right() + 1) * ratio) - 1, qCeil((frame.bottom() + 1) * ratio) - 1));
    const QPixmap shot = whole.copy(pixels & whole.rect());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "%s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}
