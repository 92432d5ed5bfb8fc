// SPDX-License-Identifier: BSD-3-Clause
// The application: runs the main dialog until it is closed.
#pragma once

#include <QApplication>

class CBrenvikApp : public QApplication {
    Q_OBJECT

public:
    CBrenvikApp(int& argc, char** argv);
    // Runs the main dialog modally; gives the program's exit code.
    int InitInstance();
};
