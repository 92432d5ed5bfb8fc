// SPDX-License-Identifier: BSD-3-Clause
#include "Targets.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <fstream>
#include <istream>
#include <sstream>
#include <optional>

namespace {

std::optional<uint32_t> ParseAddress(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

// A decimal number without sign, leading zeros (but "0") or other characters.
std::optional<uint32_t> ParseSmallNumber(const std::string& text, uint32_t max) {
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

bool Fail(std::string& error, const std::string& target, const std::string& why) {
    error = "target " + QuotedTarget(target) + ": " + why;
    return false;
}

}  // namespace

void KeepFirstOfEach(std::vector<uint32_t>& addresses) {
    // Each address with its position, sorted: the first of each run of
    // equal addresses is the one kept.  Every 0 is kept: each holds the
    // place of a host target of its own.
    std::vector<uint64_t> keyed(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) keyed[i] = uint64_t{addresses[i]} << 32 | i;
    std::sort(keyed.begin(), keyed.end());
    std::vector<bool> keep(addresses.size(), false);
    for (size_t i = 0; i < keyed.size(); ++i)
        if (i == 0 || keyed[i] >> 32 == 0 || keyed[i] >> 32 != keyed[i - 1] >> 32) keep[keyed[i] & 0xffffffffu] = true;
    size_t kept = 0;
    for (size_t i = 0; i < addresses.size(); ++i)
        if (keep[i]) addresses[kept++] = addresses[i];
    addresses.resize(kept);
}

bool ExpandTargets(const std::vector<TargetSource>& sources, const TargetOptions& options, TargetList& out,
                   std::string& error) {
    out = TargetList();
    for (const TargetSource& source : sources) {
        const bool ok = source.file ? ExpandTargetFile(source.text, options, out, error)
                                    : ExpandTarget(source.text, options, out, error);
        if (!ok) return false;
    }
    KeepFirstOfEach(out.addresses);
    if (out.size() > kMaxTargetsWithoutAllowance && !options.allowLarge) {
        error = std::to_string(out.size()) +
                " devices in this run, more than a /16; give --allow-large to poll them all";
        return false;
    }
    return true;
}

std::string DottedAddress(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." + std::to_string((a >> 8) & 0xff) +
           "." + std::to_string(a & 0xff);
}

bool ResolveTargets(TargetList& out, AddressPreference preference, std::chrono::milliseconds limit,
                    std::string& error) {
    std::vector<HostTarget*> targets;
    for (HostTarget& t : out.hosts) targets.push_back(&t);
    return ResolveHostTargets(targets, preference, limit, error);
}

bool ExpandTarget(const std::string& target, const TargetOptions& options, TargetList& list, std::string& error) {
    HostTarget host;
    switch (ReadHostTarget(target, host, error)) {
    case HostTargetKind::Malformed: return false;
    case HostTargetKind::Host:
        if (list.size() + 1 > kMaxTargets)
            return Fail(error, target, "more than " + std::to_string(kMaxTargets) + " addresses in one run");
        list.addresses.push_back(0);
        list.hosts.push_back(std::move(host));
        return true;
    case HostTargetKind::Plain: break;
    }
    std::vector<uint32_t>& out = list.addresses;
    uint32_t first = 0;
    uint32_t last = 0;
    bool leaveOutEnds = false;

    // Read from a file, a target can hold what no command line can.
    if (target.find('\0') != std::string::npos) return Fail(error, target, "holds a NUL byte");
    if (target.find("\xef\xbb\xbf") != std::string::npos)
        return Fail(error, target, "holds a byte-order mark (U+FEFF); save the file without it");

    const size_t slash = target.find('/');
    const size_t dash = target.find('-');
    if (slash != std::string::npos && dash != std::string::npos)
        return Fail(error, target, "not an address, a range or a CIDR block");
    if (slash != std::string::npos) {
        const auto base = ParseAddress(target.substr(0, slash));
        const auto prefix = ParseSmallNumber(target.substr(slash + 1), 32);
        if (!base) return Fail(error, target, "not a dotted IPv4 address before the '/'");
        if (!prefix) return Fail(error, target, "the prefix length after the '/' must be 0 to 32");
        const uint64_t size = uint64_t{1} << (32 - *prefix);
        const uint32_t mask = *prefix == 0 ? 0 : ~uint32_t{0} << (32 - *prefix);
        first = *base & mask;
        last = static_cast<uint32_t>(first + (size - 1));
        leaveOutEnds = *prefix <= 30;
    } else if (dash != std::string::npos) {
        const auto from = ParseAddress(target.substr(0, dash));
        if (!from) return Fail(error, target, "not a dotted IPv4 address before the '-'");
        const std::string tail = target.substr(dash + 1);
        std::optional<uint32_t> to;
        if (tail.find('.') == std::string::npos) {
            const auto octet = ParseSmallNumber(tail, 255);
            if (!octet) return Fail(error, target, "the range must end in an address or a last octet 0 to 255");
            to = (*from & 0xffffff00u) | *octet;
        } else {
            to = ParseAddress(tail);
            if (!to) return Fail(error, target, "not a dotted IPv4 address after the '-'");
        }
        if (*to < *from) return Fail(error, target, "the range ends before it begins");
        first = *from;
        last = *to;
    } else {
        const auto one = ParseAddress(target);
        if (!one) return Fail(error, target, "not a dotted IPv4 address, range or CIDR block");
        first = last = *one;
    }

    if (leaveOutEnds) {
        ++first;
        --last;
    }
    const uint64_t count = uint64_t{last} - first + 1;
    if (count > kMaxTargetsWithoutAllowance && !options.allowLarge)
        return Fail(error, target,
                    std::to_string(count) + " addresses, more than a /16; give --allow-large to poll them all");
    if (out.size() + count > kMaxTargets)
        return Fail(error, target, "more than " + std::to_string(kMaxTargets) + " addresses in one run");
    // No address of a range or block may be one that is no device: 0.0.0.0
    // at its start, a multicast address anywhere, 255.255.255.255 at its
    // end; the error names the lowest.
    for (const uint64_t a : {uint64_t{first}, std::max(uint64_t{first}, uint64_t{0xe0000000u}), uint64_t{last}}) {
        if (a > last) continue;
        const std::string noDevice = NoDeviceReason(static_cast<uint32_t>(a));
        if (!noDevice.empty()) return Fail(error, target, noDevice);
    }

    // No reservation of exactly `count` more: growing by the vector's own
    // doubling keeps many small targets linear.
    for (uint64_t a = first; a <= last; ++a) out.push_back(static_cast<uint32_t>(a));
    return true;
}

bool ExpandTargetStream(std::istream& in, const std::string& sourceName, const TargetOptions& options,
                        TargetList& out, std::string& error) {
    // Lines longer than this are no target; they are refused rather than
    // read whole.
    constexpr size_t kMaxLine = 4096;
    const size_t before = out.addresses.size();
    const size_t hostsBefore = out.hosts.size();
    const auto undo = [&] {
        out.addresses.resize(before);
        out.hosts.resize(hostsBefore);
    };
    std::string line;
    for (unsigned number = 1;; ++number) {
        line.clear();
        int c;
        bool any = false;
        while ((c = in.get()) != EOF && c != '\n') {
            any = true;
            if (line.size() == kMaxLine) {
                undo();
                error = sourceName + ":" + std::to_string(number) + ": line too long";
                return false;
            }
            line += static_cast<char>(c);
        }
        if (!any && c == EOF) break;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        const size_t begin = line.find_first_not_of(" \t\r\v\f");
        if (begin != std::string::npos) {
            const size_t end = line.find_last_not_of(" \t\r\v\f");
            std::string message;
            if (!ExpandTarget(line.substr(begin, end - begin + 1), options, out, message)) {
                undo();
                error = sourceName + ":" + std::to_string(number) + ": " + message;
                return false;
            }
        }
        if (c == EOF) break;
    }
    if (in.bad()) {
        undo();
        error = "cannot read " + sourceName;
        return false;
    }
    return true;
}

bool ExpandTargetFile(const std::string& path, const TargetOptions& options, TargetList& out, std::string& error) {
    if (path == "-") {
        // Standard input through stdio: the C++ standard streams are left
        // unstarted, which saves every run their set-up.
        std::string text;
        char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, stdin)) > 0) text.append(chunk, n);
        if (ferror(stdin)) {
            error = "cannot read standard input";
            return false;
        }
        std::istringstream in(text);
        return ExpandTargetStream(in, "standard input", options, out, error);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the target file " + path;
        return false;
    }
    return ExpandTargetStream(in, path, options, out, error);
}
