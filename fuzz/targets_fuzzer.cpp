// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the command line's target reader: the input is a
// target file (ExpandTargetStream, which reads each line through
// ReadHostTarget), its first byte the --allow-large switch, and each of its
// lines is read once more alone as the single poll reads its device.
// Nothing is resolved.  What is checked: a refused file adds nothing; every
// error is one printable line; no address that is no device is ever kept;
// each placeholder 0 has its host target, and a host target that is an
// address is a valid one.  The same text is read as an exclusion file too,
// and each line as an --exclude list: a refused one adds nothing, and what
// the exclusions leave of the targets holds none they cover, each host
// target still in its place; the parts of a split (as many as the first
// byte's next two bits say, plus one) cover what is left exactly once.
#include "HostTarget.h"
#include "Targets.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void CheckError(const std::string& error) {
    if (error.empty()) abort();
    for (unsigned char c : error)
        if (c < 0x20 || c >= 0x7f) abort();
}

void CheckHost(const HostTarget& host) {
    if (host.isName) {
        if (host.host.empty() || host.address.Valid()) abort();
        return;
    }
    if (!host.address.Valid() || !NoDeviceReason(host.address).empty()) abort();
    if (host.family != host.address.family) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    TargetOptions options;
    options.allowLarge = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    TargetList list;
    list.addresses = {0x0a000001};  // what was there before stays on failure
    std::string error;
    std::istringstream in(text);
    const bool expanded = ExpandTargetStream(in, "list", options, list, error);
    if (!expanded) {
        CheckError(error);
        if (list.addresses.size() != 1 || list.addresses[0] != 0x0a000001 || !list.hosts.empty()) abort();
    } else {
        size_t placeholders = 0;
        for (size_t i = 1; i < list.addresses.size(); ++i) {
            const uint32_t a = list.addresses[i];
            if (a == 0)
                ++placeholders;
            else if (a == 0xffffffffu || (a >> 28) == 0xe)  // broadcast, multicast
                abort();
        }
        if (placeholders != list.hosts.size()) abort();
        for (const HostTarget& host : list.hosts) CheckHost(host);
        if (list.addresses.size() > kMaxTargets + 1) abort();
    }

    Exclusions exclusions;
    std::istringstream excluded(text);
    if (!ReadExclusionStream(excluded, "skip", exclusions, error)) {
        CheckError(error);
        if (!exclusions.v4.empty() || !exclusions.v6.empty()) abort();
    } else if (expanded) {
        LeaveOutExcluded(list, exclusions);
        size_t placeholders = 0;
        for (const uint32_t a : list.addresses) {
            if (a == 0)
                ++placeholders;
            else if (exclusions.Covers(IpAddress::V4(htonl(a))))
                abort();
        }
        if (placeholders != list.hosts.size()) abort();
        for (const HostTarget& host : list.hosts)
            if (host.address.Valid() && exclusions.Covers(host.address)) abort();
        const uint32_t shards = 1 + ((data[0] >> 1) & 3);
        size_t covered = 0;
        for (uint32_t shard = 1; shard <= shards; ++shard) {
            TargetList part = list;
            KeepShard(part, shard, shards);
            for (size_t i = 0; i < part.size(); ++i)
                if (part.addresses[i] != list.addresses[shard - 1 + i * shards]) abort();
            covered += part.size();
        }
        if (covered != list.size()) abort();
    }

    // Each line alone, as the single poll reads its device and --exclude
    // its list.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        HostTarget host;
        std::string why;
        switch (ReadHostTarget(line, host, why)) {
        case HostTargetKind::Malformed: CheckError(why); break;
        case HostTargetKind::Host:
            if (host.given != line) abort();
            CheckHost(host);
            break;
        case HostTargetKind::Plain: break;
        }
        Exclusions one;
        if (!ReadExclusionList(line, one, why)) {
            CheckError(why);
            if (!one.v4.empty() || !one.v6.empty()) abort();
        }
    }
    return 0;
}
