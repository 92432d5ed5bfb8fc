// SPDX-License-Identifier: BSD-3-Clause
#include "Enterprises.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

bool ParseNumber(const std::string& text, size_t& i, uint32_t& out) {
    const size_t start = i;
    uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > UINT32_MAX) return false;
        ++i;
    }
    out = static_cast<uint32_t>(value);
    return i > start;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The whole file at `path` when it is a regular file of at most
// kMaxEnterprisesFileSize bytes; false otherwise.  Opened without blocking,
// so that a FIFO in its place cannot hold the program up, and checked
// after opening, so that what is read is what was checked; a file that
// grows past the limit while it is read is refused too.
bool ReadRegularFile(const std::string& path, std::string& content) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t{kMaxEnterprisesFileSize};
    if (ok) {
        content.resize(static_cast<size_t>(st.st_size) + 1);
        size_t have = 0;
        for (;;) {
            if (have == content.size()) content.resize(std::min(content.size() * 2, kMaxEnterprisesFileSize + 1));
            if (have == content.size()) break;  // over the limit
            const ssize_t n = read(fd, &content[have], content.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            have += static_cast<size_t>(n);
        }
        ok = ok && have <= kMaxEnterprisesFileSize;
        content.resize(ok ? have : 0);
    }
    close(fd);
    return ok;
}

}  // namespace

EnterpriseNames::EnterpriseNames(const std::string& path) {
    std::string content;
    if (!ReadRegularFile(path, content)) return;
    for (size_t start = 0; start < content.size();) {
        size_t stop = content.find('\n', start);
        if (stop == std::string::npos) stop = content.size();
        std::string line = content.substr(start, stop - start);
        start = stop + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t i = 0;
        uint32_t number = 0;
        if (!ParseNumber(line, i, number) || i >= line.size() || !IsBlank(line[i])) continue;
        while (i < line.size() && IsBlank(line[i])) ++i;
        // The name is its column alone: a tab ends it (a comment may follow).
        size_t end = std::min(line.find('\t', i), line.size());
        while (end > i && IsBlank(line[end - 1])) --end;
        if (end > i) names.emplace(number, line.substr(i, end - i));
    }
}

std::optional<std::string> EnterpriseNames::Name(uint32_t enterprise) const {
    const auto it = names.find(enterprise);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

const EnterpriseNames& EnterpriseNames::System() {
    static const EnterpriseNames table([] {
        const char* other = getenv(kEnterprisesVariable);
        return std::string(other != nullptr && *other != '\0' ? other : kEnterprisesFile);
    }());
    return table;
}

std::string EnterpriseText(const EnterpriseNames& names, uint32_t enterprise) {
    const std::string number = std::to_string(enterprise);
    const std::optional<std::string> name = names.Name(enterprise);
    return name ? *name + " (" + number + ")" : number;
}

std::optional<uint32_t> EnterpriseOf(const std::string& dottedOid) {
    static const std::string kEnterprises = "1.3.6.1.4.1.";
    if (dottedOid.compare(0, kEnterprises.size(), kEnterprises) != 0) return std::nullopt;
    size_t i = kEnterprises.size();
    uint32_t number = 0;
    if (!ParseNumber(dottedOid, i, number) || (i < dottedOid.size() && dottedOid[i] != '.')) return std::nullopt;
    return number;
}
