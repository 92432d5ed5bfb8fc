// SPDX-License-Identifier: BSD-3-Clause
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <filesystem>

// Stop comes first, so each object runs at most one child at a time; the args pointers point into
// the caller's strings, which outlive the execv.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& log) {
    Stop();
    logFile = log;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // In the child, stdout and stderr both go to the log, truncated on each start, so Log and
        // WaitForLog see only this run; if the open fails, the child keeps the parent's streams.
        int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // Makes the child lead its own process group, so Stop's kill(-pid, ...) also reaches
        // processes it spawns.
        setpgid(0, 0);
        // putenv keeps the pointer it is given, so each entry is copied; entries add to or replace
        // inherited variables.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        execv(args[0], args.data());
        // Reached only if execv fails; _exit skips the parent's atexit handlers and stdio flushing
        // inside the child.
        _exit(127);
    }
    return true;
}

bool ChildProcess::Running() const {
    if (pid <= 0) return false;
    // WNOHANG returns 0 while the child lives; once it has ended, this call reaps it.
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

std::string ChildProcess::Log() const {
    std::ifstream in(logFile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ChildProcess::WaitForLog(const std::string& text, int timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Re-reads the whole log every 20 ms, and stops early with false once the process has ended.
    while (std::chrono::steady_clock::now() < end) {
        if (Log().find(text) != std::string::npos) return true;
        if (!Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void ChildProcess::Stop() {
    if (pid <= 0) return;
    // SIGTERM goes to the group and to the child itself, then up to 100 × 20 ms (about 2 s) is
    // allowed before SIGKILL.
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    // The blocking wait reaps the child; pid -1 makes later Stop and Running return at once.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    // E.g. with TMPDIR unset or empty: "/tmp/brenvik-test-XXXXXX". mkdtemp rewrites the X's in
    // place, hence the NUL-terminated buffer; on failure path stays empty.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brenvik-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path = buffer.data();
}

TempDir::~TempDir() {
    // Any value of BRENVIK_KEEP_TEST_FILES keeps the directory; the error_code overload keeps
    // failures from throwing in a destructor.
    if (!path.empty() && getenv("BRENVIK_KEEP_TEST_FILES") == nullptr) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

void TempDir::Write(const std::string& name, const std::string& content) const {
    std::ofstream out(File(name), std::ios::binary);
    out << content;
}

std::string FixturesDir() {
    return BRENVIK_FIXTURES_DIR;
}
