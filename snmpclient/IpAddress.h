// SPDX-License-Identifier: BSD-3-Clause
// An IPv4 or IPv6 address as the poll handles it: what a target resolves
// to, where echoes and requests go, and where answers come from.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

struct IpAddress {
    sa_family_t family = AF_UNSPEC;  // AF_INET or AF_INET6; AF_UNSPEC: none
    in_addr v4{};                    // AF_INET, network byte order
    in6_addr v6{};                   // AF_INET6
    uint32_t scope = 0;              // AF_INET6: the zone's interface index, 0 for none

    static IpAddress V4(uint32_t networkOrder);
    static IpAddress V6(const in6_addr& address, uint32_t scope = 0);

    bool Valid() const { return family == AF_INET || family == AF_INET6; }
    bool IsV6() const { return family == AF_INET6; }
    // Dotted IPv4 text, or IPv6 text with its zone ("fe80::1%eth0", the
    // interface's name where it still exists, else its index).
    std::string Text() const;
    // The socket address with `port` (host byte order); its length.
    socklen_t ToSockaddr(uint16_t port, sockaddr_storage& out) const;
    // From a socket address of either family; false for any other.
    static bool FromSockaddr(const sockaddr* address, socklen_t length, IpAddress& out, uint16_t* port = nullptr);

    bool operator==(const IpAddress& other) const;
    bool operator!=(const IpAddress& other) const { return !(*this == other); }
};

// Numeric address text: dotted IPv4 as inet_pton reads it (four decimal
// octets), or IPv6 as inet_pton reads it with an optional "%zone" (an
// interface name or index).  False for anything else, and for a zone that
// names no interface.
bool ParseIpAddress(const std::string& text, IpAddress& out);

// For tables keyed by address.
struct IpAddressHash {
    size_t operator()(const IpAddress& a) const;
};
