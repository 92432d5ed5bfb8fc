// SPDX-License-Identifier: BSD-3-Clause
#include "BrenvikApp.h"

int main(int argc, char** argv) {
    CBrenvikApp app(argc, argv);
    return app.InitInstance();
}
