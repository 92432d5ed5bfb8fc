// SPDX-License-Identifier: BSD-3-Clause
// Targets that are more than a dotted IPv4 address: host names, IPv6
// addresses, an explicit port and the transport prefixes udp: and udp6:,
// as the SNMP tools write them.  Reading them (no network) and resolving
// the names (the system's resolver, many names at once, bounded in time).
#pragma once

#include "IpAddress.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct HostTarget {
    std::string given;                 // as written
    std::string host;                  // the name or address, without prefix, brackets, zone or port
    bool isName = false;               // `host` is a name to resolve
    sa_family_t family = AF_UNSPEC;    // what `host` must resolve to (udp: IPv4, udp6: IPv6), or the literal's
    uint16_t port = 0;                 // 0: none given (the SNMP port)
    IpAddress address;                 // the literal, or what the name resolved to
};

enum class HostTargetKind {
    Plain,       // a dotted IPv4 address alone: the caller's own rules apply (ranges, the local proxy)
    Host,        // read into a HostTarget
    Malformed,   // `error` says why
};

// Reads one target.  Dotted IPv4 text alone, and text of digits and dots
// that is no address, are Plain (the caller reads and refuses those as it
// always has), and so is other text that inet_aton, and with it the
// system's resolver, takes for an IPv4 address (0x7f.1); anything with a
// '/' or a range's '-' after one of these is Plain too.  Otherwise:
//   [udp:|udp6:]HOST[:PORT]    HOST a host name or dotted IPv4 address
//   [udp6:][IPV6]:PORT         an IPv6 address in brackets, with a port
//   [udp6:]IPV6                an IPv6 address (with %zone where needed)
// A host name is letters, digits, '-', '_' and '.' in labels of 1 to 63
// characters, 253 at most.  Another transport prefix (tcp:, unix: ...) is
// refused by name.  An address that is no device (NoDeviceReason) is
// refused.
HostTargetKind ReadHostTarget(const std::string& text, HostTarget& out, std::string& error);

// Why `address` is no device: the end of an error message ("the device
// address must not be 0.0.0.0") for the unspecified addresses (0.0.0.0,
// ::), the limited broadcast 255.255.255.255 and multicast addresses
// (224.0.0.0/4, ff00::/8); empty for any other.  A datagram to any of
// these reaches this host or a group, and what answers is not the device.
std::string NoDeviceReason(const IpAddress& address);
// The same for an IPv4 address in host byte order.
std::string NoDeviceReason(uint32_t v4);

// A target as an error message names it: in single quotes, every byte
// outside printable ASCII escaped (\xNN).
std::string QuotedTarget(const std::string& text);

// Which address of a name is polled: the one the resolver orders first,
// or the first IPv4 or IPv6 one.
enum class AddressPreference { First, IPv4, IPv6 };

// Resolves every name among `targets` (each different name once, all at
// once), waiting `limit` at most for all of them.  False with `error`
// naming the first target that did not resolve in time, has no address
// of the family asked for, or resolved to an address that is no device
// (then with the name and the address it gave).
bool ResolveHostTargets(std::vector<HostTarget*>& targets, AddressPreference preference,
                        std::chrono::milliseconds limit, std::string& error);
