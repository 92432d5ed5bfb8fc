// SPDX-License-Identifier: BSD-3-Clause
// A helper process started by a test (an agent, a relay) and ended with it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with the given extra environment ("NAME=value"); its
    // standard output and error go to logFile.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& logFile);
    // Waits until the log file holds the text, the process ends or the time
    // is up.
    bool WaitForLog(const std::string& text, int timeoutMs) const;
    void Stop();
    bool Running() const;
    std::string Log() const;

private:
    pid_t pid = -1;
    std::string logFile;
};

// A fresh directory below $TMPDIR (or /tmp), removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }
    void Write(const std::string& name, const std::string& content) const;

private:
    std::string path;
};

// The directory of this repository's test fixtures (tests/fixtures).
std::string FixturesDir();
