// SPDX-License-Identifier: BSD-3-Clause
// The devices a command-line poll is given: dotted IPv4 addresses, ranges
// and CIDR blocks, host names, IPv6 addresses and addresses with a port
// (HostTarget.h), on the command line or in a file, expanded in the order
// given.
#pragma once

#include "HostTarget.h"

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

// Most devices a run polls without an explicit allowance: a /16, in one
// block or range or in all its targets together.
constexpr uint64_t kMaxTargetsWithoutAllowance = 65536;
// Most addresses one run's targets may expand to, allowance or not (a /12).
constexpr uint64_t kMaxTargets = 1u << 20;

struct TargetOptions {
    bool allowLarge = false;  // more than a /16
};

// One target, or a file of targets ("-" for standard input), as given on
// the command line.
struct TargetSource {
    bool file = false;
    std::string text;
};

// The devices of a run in order.  Most are IPv4 addresses from ranges and
// blocks, kept as four octets each; an entry 0 (0.0.0.0, never polled)
// holds the place of the next of `hosts`.
struct TargetList {
    std::vector<uint32_t> addresses;  // host byte order
    std::vector<HostTarget> hosts;
    size_t size() const { return addresses.size(); }
    bool empty() const { return addresses.empty(); }
};

// Expands one target and appends its addresses (host byte order) to `out`:
//   a.b.c.d            one address
//   a.b.c.d-e.f.g.h    a range, both ends included, first end not above the last
//   a.b.c.d-N          a range within the last octet: a.b.c.d to a.b.c.N
//   a.b.c.d/N          a CIDR block (N 0..32; host bits are ignored, as
//                      fping and nmap do); blocks of /30 and larger leave
//                      out the network and broadcast addresses
// Anything above a /16 (65,536 addresses) needs `allowLarge`.
// An address that is no device (0.0.0.0, 255.255.255.255, a multicast
// address: NoDeviceReason) is refused wherever it would be polled, and so
// is a target that holds a NUL byte or a byte-order mark.  Gives false with a message that
// names the target, every byte outside printable ASCII escaped; `out` is
// then unchanged.  Also false when `out` would grow beyond kMaxTargets.
// A target that is more than an IPv4 address (ReadHostTarget) is added as
// it was read; its name, if any, is resolved later (ResolveTargets).
bool ExpandTarget(const std::string& target, const TargetOptions& options, TargetList& out, std::string& error);

// Reads targets from a stream, one a line.  Blank lines and everything from
// a '#' on are skipped; white space around a target is ignored.  Errors
// name the source and line.
bool ExpandTargetStream(std::istream& in, const std::string& sourceName, const TargetOptions& options,
                        TargetList& out, std::string& error);

// Reads targets from a file; "-" is standard input.
bool ExpandTargetFile(const std::string& path, const TargetOptions& options, TargetList& out, std::string& error);

// Expands every source in the order given into `out` (replacing what it
// held), each IPv4 address once, at its first position (a host target is
// kept wherever it stands).  False with the first source's error, or when
// the devices together are more than a /16 without `allowLarge`.
bool ExpandTargets(const std::vector<TargetSource>& sources, const TargetOptions& options, TargetList& out,
                   std::string& error);

// Resolves the names among the host targets of `out`: see
// ResolveHostTargets.
bool ResolveTargets(TargetList& out, AddressPreference preference, std::chrono::milliseconds limit,
                    std::string& error);

// Addresses a run leaves out (--exclude, --exclude-file): IPv4 addresses,
// ranges and blocks, IPv6 addresses and prefixes.
struct Exclusions {
    struct V6Block {
        in6_addr base;
        uint8_t prefix;  // 0..128
    };
    std::vector<std::pair<uint32_t, uint32_t>> v4;  // first and last address, host byte order
    std::vector<V6Block> v6;

    // Whether an exclusion covers the address (its zone aside).
    bool Covers(const IpAddress& address) const;
};

// Reads one exclusion into `out`: an IPv4 address, a range or a CIDR block
// written as a target is (ExpandTarget), a block counting whole (network
// and broadcast addresses too) and without any limit of size, or an IPv6
// address or prefix (2001:db8::/32).  Exclusions are by address: a host
// name, a port, a transport prefix or a zone is refused.  False with a
// message that names the entry ("exclusion '...': ...").
bool ReadExclusion(const std::string& entry, Exclusions& out, std::string& error);
// A comma-separated list of them (--exclude); all or nothing is added.
bool ReadExclusionList(const std::string& list, Exclusions& out, std::string& error);
// One a line, as a target file is read; errors name the source and line,
// and nothing of a failed file is added.
bool ReadExclusionStream(std::istream& in, const std::string& sourceName, Exclusions& out, std::string& error);
bool ReadExclusionFile(const std::string& path, Exclusions& out, std::string& error);

// Removes every device an exclusion covers, the others keeping their order:
// IPv4 addresses, and host targets by their address (a literal's, or a
// name's once it is resolved; a name not yet resolved stays).
void LeaveOutExcluded(TargetList& list, const Exclusions& exclusions);

// Keeps one of `shards` parts of the run, the `shard`-th (1 <= shard <=
// shards): of the devices in their order, the shard-th, the
// (shard + shards)-th and so on.  The parts of the same list cover each
// device exactly once between them; a part may be empty.
void KeepShard(TargetList& list, uint32_t shard, uint32_t shards);

// Removes every repeat of an address, keeping the order of first positions.
void KeepFirstOfEach(std::vector<uint32_t>& addresses);

// "a.b.c.d" for an address in host byte order.
std::string DottedAddress(uint32_t address);
