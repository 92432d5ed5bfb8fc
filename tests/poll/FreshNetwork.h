// SPDX-License-Identifier: BSD-3-Clause
// Running part of a test in a network namespace of its own, where it may
// change the network freely: nothing it does reaches the machine's own.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

// Runs `body` in a child process inside a fresh network namespace whose
// loopback is up, and gives what it returned; nullopt when the system offers
// no network namespaces.
inline std::optional<std::string> InFreshNetwork(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(fds[0]);
        std::string result = "SKIP";
        if (unshare(CLONE_NEWNET) == 0) {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            ifreq ifr{};
            strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
            ifr.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
            result = s >= 0 && ioctl(s, SIOCSIFFLAGS, &ifr) == 0 ? body() : "SKIP";
            if (s >= 0) close(s);
        }
        ssize_t ignored = write(fds[1], result.data(), result.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (result == "SKIP") return std::nullopt;
    return result;
}

inline bool WriteSysctl(const char* path, const char* value) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write(fd, value, strlen(value)) == static_cast<ssize_t>(strlen(value));
    close(fd);
    return ok;
}
