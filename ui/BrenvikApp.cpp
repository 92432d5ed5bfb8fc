// SPDX-License-Identifier: BSD-3-Clause
#include "BrenvikApp.h"

#include "BrenvikDlg.h"

CBrenvikApp::CBrenvikApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Brenvik"));
    // QStringLiteral needs a literal, so BRENVIK_VERSION must expand to a quoted string.
    setApplicationVersion(QStringLiteral(BRENVIK_VERSION));
    setDesktopFileName(QStringLiteral("brenvik"));
}

int CBrenvikApp::InitInstance() {
    CBrenvikDlg dialog;
    // exec blocks until the dialog closes; its result is dropped, and the exit code is always 0.
    dialog.exec();
    return 0;
}
