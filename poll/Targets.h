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

// Removes every repeat of an address, keeping the order of first positions.
void KeepFirstOfEach(std::vector<uint32_t>& addresses);

// "a.b.c.d" for an address in host byte order.
std::string DottedAddress(uint32_t address);
