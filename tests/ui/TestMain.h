// SPDX-License-Identifier: BSD-3-Clause
// Every test class registers itself here; main runs them all in one
// QApplication.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<TestFactory>& RegisteredTests();

template <typename T>
struct RegisterTest {
    RegisterTest() {
        RegisteredTests().push_back([] { return std::unique_ptr<QObject>(new T); });
    }
};
