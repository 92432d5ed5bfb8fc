// Opens the dialog, types an address and a community string, presses Submit
// and saves a picture of the dialog once the poll is over:
//   brenvik-screenshot ADDRESS COMMUNITY OUT.png
#include "BrenvikDlg.h"
#include "DialogTemplate.h"
#include "IPAddressCtrl.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ADDRESS COMMUNITY OUT.png\n", argv[0]);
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
    QTest::qWait(300);
    if (!dialog.grab().save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "%s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}
