// SPDX-License-Identifier: BSD-3-Clause
#include "TestMain.h"

#include <QApplication>
#include <QTest>

#include <vector>

std::vector<TestFactory>& RegisteredTests() {
    static std::vector<TestFactory> tests;
    return tests;
}

// ui_tests [CLASS] [Qt Test options and functions]: with a class name first,
// only that class runs and the rest of the arguments go to it.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<std::unique_ptr<QObject>> tests;
    for (const TestFactory& make : RegisteredTests()) tests.push_back(make());

    std::vector<char*> args(argv, argv + argc);
    QObject* only = nullptr;
    if (argc > 1) {
        for (const auto& test : tests)
            if (qstrcmp(test->metaObject()->className(), argv[1]) == 0) only = test.get();
        if (only) args.erase(args.begin() + 1);
    }
    int failed = 0;
    for (const auto& test : tests)
        if (!only || test.get() == only) failed += QTest::qExec(test.get(), int(args.size()), args.data());
    return failed == 0 ? 0 : 1;
}
