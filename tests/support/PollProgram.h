// SPDX-License-Identifier: BSD-3-Clause
// brenvik-poll run as a user runs it, the one way the tests start it (and
// any other program whose output a test reads).  Header-only: the path of
// brenvik-poll, BRENVIK_POLL_PROGRAM, is defined by the test programs that
// run it.
#pragma once

#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program started with the given arguments (argv[0] its path) and whole
// environment; its standard output and error are kept in files until
// Finish() reads them.
class Program {
public:
    Program(std::vector<std::string> argv, std::vector<std::string> environment) {
        std::vector<char*> a, e;
        for (std::string& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (std::string& s : environment) e.push_back(s.data());
        e.push_back(nullptr);
        const std::string out = files.File("out"), err = files.File("err");
        pid = fork();
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int r = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(r, 2);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
    }
    ~Program() { Finish(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid; }

    // Waits for the end and returns the exit status (-1 when killed) and
    // the output.
    Result Finish() {
        if (pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
            result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.out = ReadFile(files.File("out"));
            result.err = ReadFile(files.File("err"));
            if (WIFSIGNALED(status)) result.err += "(killed by signal " + std::to_string(WTERMSIG(status)) + ")\n";
        }
        return result;
    }

    // The test's own environment, less the entries that start with one of
    // the prefixes.
    static std::vector<std::string> Environment(const std::vector<std::string>& dropPrefixes = {}) {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool drop = false;
            for (const std::string& prefix : dropPrefixes) drop |= entry.rfind(prefix, 0) == 0;
            if (!drop) environment.push_back(entry);
        }
        return environment;
    }

private:
    TempDir files;
    pid_t pid = -1;
    Result result;
};

inline Result RunProgram(const std::vector<std::string>& argv) {
    return Program(argv, Program::Environment()).Finish();
}

// One run of brenvik-poll.  Its environment is the test's without the
// passphrase variables, with XDG_CONFIG_DIRS and XDG_CONFIG_HOME at an
// empty directory unless `env` says otherwise.
class PollProgram {
public:
    // `wrapper`, when given, runs the program (its path and arguments
    // follow the wrapper's).
    PollProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::vector<std::string>& wrapper = {})
        : program(Argv(args, wrapper), Environment(env, emptyConfig)) {}

    pid_t Pid() const { return program.Pid(); }
    Result Finish() { return program.Finish(); }

private:
    static std::vector<std::string> Argv(const std::vector<std::string>& args,
                                         const std::vector<std::string>& wrapper) {
        std::vector<std::string> argv = wrapper;
        argv.push_back(BRENVIK_POLL_PROGRAM);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    static std::vector<std::string> Environment(const std::vector<std::string>& env, const TempDir& emptyConfig) {
        std::vector<std::string> environment =
            Program::Environment({"BRENVIK_", "XDG_CONFIG_DIRS=", "XDG_CONFIG_HOME="});
        environment.insert(environment.end(), env.begin(), env.end());
        for (const char* variable : {"XDG_CONFIG_DIRS=", "XDG_CONFIG_HOME="}) {
            bool own = false;
            for (const std::string& entry : env) own |= entry.rfind(variable, 0) == 0;
            if (!own) environment.push_back(variable + emptyConfig.Path());
        }
        return environment;
    }

    TempDir emptyConfig;  // made before the program starts
    Program program;
};

inline Result RunPoll(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return PollProgram(args, env).Finish();
}

// The GET's time-out, in seconds, of the polls whose verdict does not depend
// on how long an unanswered GET is waited for (the default is 3 s).
constexpr double kShortWaitSeconds = 1.0;

// The arguments with that time-out (-t) in front, unless they give one.
inline std::vector<std::string> ShortWait(std::vector<std::string> args) {
    for (const std::string& a : args)
        if (a.rfind("-t", 0) == 0) return args;  // -t SECONDS or -tSECONDS
    args.insert(args.begin(), {"-t", "1"});
    return args;
}

// What a successful poll of one device prints.
inline std::string Lines(const char* version, const std::string& result, const std::string& value = "",
                         bool proxy = false) {
    return std::string("Sending pings... successful\n") + (proxy ? "Using Proxy\n" : "") + "Sending " + version +
           "... " + result + "\n" + (value.empty() ? "" : value + "\n");
}
