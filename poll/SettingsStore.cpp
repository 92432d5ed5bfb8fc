// The system configuration takes the registry's place: a key path such as
// "Software\Harlund\Ostvale" names the file "Harlund/Ostvale.conf" below the
// system configuration directories ($XDG_CONFIG_DIRS, colon-separated,
// /etc/xdg when unset or empty).  The first directory that holds the file
// decides; later ones are not looked at.
//
// File format, one value a line:
//     # a comment
//     SNMPProxyPort=5000
// Blanks and tabs around the name and the value are ignored, and so is a
// carriage return at the end of a line.  Blank lines and lines starting
// with '#' or ';' are comments; other lines without '=' are ignored.  Names
// are matched without regard to case, as registry value names are; the
// first line with the name decides.  A 32-bit value is written in decimal
// digits only and must not exceed 4294967295; anything else counts as
// unreadable.
#include "SettingsStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <sys/stat.h>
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

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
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

std::vector<std::string> ConfigDirs() {
    const char* value = getenv("XDG_CONFIG_DIRS");
    if (value == nullptr || *value == '\0') return {kDefaultConfigDir};
    std::vector<std::string> dirs;
    for (const std::string& dir : Split(value, ':'))
        if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);  // relative entries are not valid
    return dirs;
}

bool ParseUnsigned32(const std::string& text, uint32_t& value) {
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

}  // namespace

bool ReadRegistryDword(const char* keyPath, const char* valueName, uint32_t& target) {
    const std::string relative = RelativeFileOf(keyPath);
    if (relative.empty() || valueName == nullptr || *valueName == '\0') return false;

    for (const std::string& dir : ConfigDirs()) {
        const std::string path = dir + "/" + relative;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) return false;
        FILE* in = fopen(path.c_str(), "r");
        if (in == nullptr) return false;
        std::vector<std::string> lines;
        char* buffer = nullptr;
        size_t capacity = 0;
        ssize_t n;
        while ((n = getline(&buffer, &capacity, in)) >= 0) lines.emplace_back(buffer, static_cast<size_t>(n));
        free(buffer);
        fclose(in);

        for (std::string line : lines) {
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string trimmed = Trim(line);
            if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
            const size_t equals = trimmed.find('=');
            if (equals == std::string::npos) continue;
            if (strcasecmp(Trim(trimmed.substr(0, equals)).c_str(), valueName) != 0) continue;
            uint32_t value;
            if (!ParseUnsigned32(Trim(trimmed.substr(equals + 1)), value)) return false;
            target = value;
            return true;
        }
        return false;  // the file is there but does not name the value
    }
    return false;
}
