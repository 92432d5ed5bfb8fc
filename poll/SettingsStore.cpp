// SPDX-License-Identifier: BSD-3-Clause
#include "SettingsStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

uint32_t SnmpProxyPort = 4747;

namespace {

constexpr const char* kDefaultConfigDir = "/etc/xdg";

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// "Software\Harlund\Ostvale" -> "Harlund/Ostvale.conf"; empty when the key
// path has a part that cannot be a file name.
std::string RelativeFileOf(const char* keyPath) {
    std::vector<std::string> parts = Split(keyPath ? keyPath : "", '\\');
    if (parts.size() > 1 && strcasecmp(parts.front().c_str(), "Software") == 0) parts.erase(parts.begin());
    std::string file;
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return std::string();
        file += (file.empty() ? "" : "/") + part;
    }
    return file + ".conf";
}

// The user's configuration directory: $XDG_CONFIG_HOME, or ~/.config when
// that is unset or empty; none when neither gives an absolute path.
std::string UserConfigDir() {
    const char* value = getenv("XDG_CONFIG_HOME");
    if (value != nullptr && *value != '\0') return value[0] == '/' ? value : "";
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') return "";
    return std::string(home) + "/.config";
}

// The user's directory first, then the system's, as the XDG rules order them.
std::vector<std::string> ConfigDirs() {
    std::vector<std::string> dirs;
    if (std::string user = UserConfigDir(); !user.empty()) dirs.push_back(std::move(user));
    const char* value = getenv("XDG_CONFIG_DIRS");
    if (value == nullptr || *value == '\0') {
        dirs.push_back(kDefaultConfigDir);
        return dirs;
    }
    for (const std::string& dir : Split(value, ':'))
        if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);  // relative entries are not valid
    return dirs;
}

// The file at `path` opened for reading when it is a regular file; -1
// otherwise.  Opened without blocking, so that a FIFO in its place cannot
// hold the program up, and checked after opening, so that what is read is
// what was checked.
int OpenRegularFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Hands each valid line of the file, without its line end ("\n" or
// "\r\n"), to `onLine` until it gives true or the file ends.  Lines longer
// than kMaxSettingsLineLength or holding a NUL are skipped; no more than one
// line's limit is kept in memory.
template <typename OnLine>
void ForEachValidLine(int fd, OnLine onLine) {
    std::string line;
    line.reserve(kMaxSettingsLineLength + 1);
    bool valid = true;
    // One more byte than the limit is kept: a carriage return before the
    // line feed.
    const auto lineEnds = [&]() {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool stop = valid && line.size() <= kMaxSettingsLineLength && onLine(std::string_view(line));
        line.clear();
        valid = true;
        return stop;
    };
    char block[4096];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file, or a read error: the lines so far are all there is
        for (ssize_t i = 0; i < n; ++i) {
            const char c = block[i];
            if (c == '\n') {
                if (lineEnds()) return;
            } else if (c == '\0' || line.size() > kMaxSettingsLineLength) {
                valid = false;
                line.clear();
            } else if (valid) {
                line.push_back(c);
            }
        }
    }
    if (!line.empty() || !valid) lineEnds();
}

bool ParseUnsigned32(std::string_view text, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool SameName(std::string_view name, const char* valueName) {
    return name.size() == strlen(valueName) && strncasecmp(name.data(), valueName, name.size()) == 0;
}

}  // namespace

bool ReadRegistryDword(const char* keyPath, const char* valueName, uint32_t& target) {
    const std::string relative = RelativeFileOf(keyPath);
    if (relative.empty() || valueName == nullptr || *valueName == '\0') return false;

    for (const std::string& dir : ConfigDirs()) {
        const int fd = OpenRegularFile(dir + "/" + relative);
        if (fd < 0) continue;
        // This file decides.  The first line naming the value ends the read,
        // readable or not.
        bool found = false;
        uint32_t value = 0;
        ForEachValidLine(fd, [&](std::string_view line) {
            const std::string_view trimmed = Trim(line);
            if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') return false;
            // A section ("[Name]") is a key below this one: its values
            // and those of every later section are not this key's.
            if (trimmed.front() == '[' && trimmed.back() == ']') return true;
            const size_t equals = trimmed.find('=');
            if (equals == std::string_view::npos || !SameName(Trim(trimmed.substr(0, equals)), valueName))
                return false;
            found = ParseUnsigned32(Trim(trimmed.substr(equals + 1)), value);
            return true;
        });
        close(fd);
        if (found) target = value;
        return found;
    }
    return false;
}

bool LoadSnmpProxyPort() {
    uint32_t port = 0;
    if (!ReadRegistryDword(kSettingsKeyPath, kProxyPortValueName, port) || port < 1 || port > 65535) return false;
    SnmpProxyPort = port;
    return true;
}
