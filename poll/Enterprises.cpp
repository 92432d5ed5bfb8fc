// SPDX-License-Identifier: BSD-3-Clause
#include "Enterprises.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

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

}  // namespace

EnterpriseNames::EnterpriseNames(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t i = 0;
        uint32_t number = 0;
        if (!ParseNumber(line, i, number) || i >= line.size() || !IsBlank(line[i])) continue;
        while (i < line.size() && IsBlank(line[i])) ++i;
        size_t end = line.size();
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
