// SPDX-License-Identifier: BSD-3-Clause
// The devices a command-line poll is given: dotted IPv4 addresses, ranges
// and CIDR blocks, on the command line or in a file, expanded in the order
// given.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Largest CIDR block or range taken without an explicit allowance: a /16.
constexpr uint64_t kMaxTargetsWithoutAllowance = 65536;
// Largest number of devices one run takes, allowance or not (a /12).
constexpr uint64_t kMaxTargets = 1u << 20;

struct TargetOptions {
    bool allowLarge = false;  // blocks and ranges above a /16
};

// Expands one target and appends its addresses (host byte order) to `out`:
//   a.b.c.d            one address
//   a.b.c.d-e.f.g.h    a range, both ends included, first end not above the last
//   a.b.c.d-N          a range within the last octet: a.b.c.d to a.b.c.N
//   a.b.c.d/N          a CIDR block (N 0..32; host bits are ignored, as
//                      fping and nmap do); blocks of /30 and larger leave
//                      out the network and broadcast addresses
// Anything above a /16 (65,536 addresses) needs `allowLarge`.
// 0.0.0.0 is refused wherever it would be polled.  Gives false with a
// message that names the target; `out` is then unchanged.  Also false when
// `out` would grow beyond kMaxTargets.
bool ExpandTarget(const std::string& target, const TargetOptions& options, std::vector<uint32_t>& out,
                  std::string& error);

// Reads targets from a stream, one a line.  Blank lines and everything from
// a '#' on are skipped; white space around a target is ignored.  Errors
// name the source and line.
bool ExpandTargetStream(std::istream& in, const std::string& sourceName, const TargetOptions& options,
                        std::vector<uint32_t>& out, std::string& error);

// Reads targets from a file; "-" is standard input.
bool ExpandTargetFile(const std::string& path, const TargetOptions& options, std::vector<uint32_t>& out,
                      std::string& error);

// "a.b.c.d" for an address in host byte order.
std::string DottedAddress(uint32_t address);
