// SPDX-License-Identifier: BSD-3-Clause
#include "IpAddress.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cctype>
#include <cstring>

IpAddress IpAddress::V4(uint32_t networkOrder) {
    IpAddress a;
    a.family = AF_INET;
    a.v4.s_addr = networkOrder;
    return a;
}

IpAddress IpAddress::V6(const in6_addr& address, uint32_t scope) {
    IpAddress a;
    a.family = AF_INET6;
    a.v6 = address;
    a.scope = scope;
    return a;
}

std::string IpAddress::Text() const {
    // This leaves room for the IPv6 text, the '%', an interface name and the terminator.
    char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = "";
    if (family == AF_INET) {
        // Dotted decimal by hand: what inet_ntop writes, without its
        // formatted printing (a sweep names every device several times).
        const uint32_t a = ntohl(v4.s_addr);
        char* p = text;
        // Leading zeros are dropped per octet. For 0xC0A80114, this gives "192", then "168", "1",
        // "20", joined with dots.
        for (int shift = 24; shift >= 0; shift -= 8) {
            const unsigned octet = (a >> shift) & 0xff;
            if (octet >= 100) *p++ = static_cast<char>('0' + octet / 100);
            if (octet >= 10) *p++ = static_cast<char>('0' + octet / 10 % 10);
            *p++ = static_cast<char>('0' + octet % 10);
            if (shift != 0) *p++ = '.';
        }
        // The buffer is not terminated here; the string is built from the range instead.
        return std::string(text, p);
    }
    if (family == AF_INET6) {
        inet_ntop(AF_INET6, &v6, text, sizeof text);
        if (scope != 0) {
            char name[IF_NAMESIZE] = "";
            // The zone is the interface name when the index has one, otherwise the number itself.
            const std::string zone = if_indextoname(scope, name) != nullptr ? name : std::to_string(scope);
            return std::string(text) + "%" + zone;
        }
    }
    // Any other family gives an empty string.
    return text;
}

socklen_t IpAddress::ToSockaddr(uint16_t port, sockaddr_storage& out) const {
    // Zeroing first leaves padding and unused fields such as sin6_flowinfo at 0. An unknown family
    // returns length 0 with the buffer still zeroed.
    memset(&out, 0, sizeof out);
    if (family == AF_INET) {
        auto* s = reinterpret_cast<sockaddr_in*>(&out);
        s->sin_family = AF_INET;
        s->sin_addr = v4;
        s->sin_port = htons(port);
        return sizeof(sockaddr_in);
    }
    if (family == AF_INET6) {
        auto* s = reinterpret_cast<sockaddr_in6*>(&out);
        s->sin6_family = AF_INET6;
        s->sin6_addr = v6;
        s->sin6_port = htons(port);
        s->sin6_scope_id = scope;
        return sizeof(sockaddr_in6);
    }
    return 0;
}

bool IpAddress::FromSockaddr(const sockaddr* address, socklen_t length, IpAddress& out, uint16_t* port) {
    sa_family_t family = AF_UNSPEC;
    // The family is read with memcpy, so the caller's buffer needs no particular alignment.
    if (address == nullptr || length < static_cast<socklen_t>(sizeof family)) return false;
    memcpy(&family, &address->sa_family, sizeof family);
    // The length must cover the whole structure; otherwise the function returns false and neither
    // out nor port is touched.
    if (family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in s;
        memcpy(&s, address, sizeof s);
        out = V4(s.sin_addr.s_addr);
        if (port != nullptr) *port = ntohs(s.sin_port);
        return true;
    }
    if (family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 s;
        memcpy(&s, address, sizeof s);
        out = V6(s.sin6_addr, s.sin6_scope_id);
        if (port != nullptr) *port = ntohs(s.sin6_port);
        return true;
    }
    return false;
}

bool IpAddress::operator==(const IpAddress& other) const {
    if (family != other.family) return false;
    if (family == AF_INET) return v4.s_addr == other.v4.s_addr;
    if (family == AF_INET6) return memcmp(&v6, &other.v6, sizeof v6) == 0 && scope == other.scope;
    // Two addresses of the same other family compare equal without looking at their contents.
    return true;
}

bool ParseIpAddress(const std::string& text, IpAddress& out) {
    // An embedded NUL would cut c_str() short and let a prefix parse as the whole address.
    if (text.find('\0') != std::string::npos) return false;
    in_addr a4{};
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        out = IpAddress::V4(a4.s_addr);
        return true;
    }
    // Only text that fails as IPv4 is split at the first '%'. Without one, substr takes the whole
    // text.
    const size_t percent = text.find('%');
    const std::string host = text.substr(0, percent);
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return false;
    uint32_t scope = 0;
    if (percent != std::string::npos) {
        const std::string zone = text.substr(percent + 1);
        // IF_NAMESIZE counts the terminator, so a zone must be shorter than it.
        if (zone.empty() || zone.size() >= IF_NAMESIZE) return false;
        bool digits = true;
        // All digits means a numeric index, so "fe80::1%2" gives scope 2 and "fe80::1%0" is
        // refused. Anything else, such as "eth0", is looked up by name.
        for (char c : zone) digits = digits && isdigit(static_cast<unsigned char>(c));
        if (digits) {
            unsigned long n = strtoul(zone.c_str(), nullptr, 10);
            // strtoul gives ULONG_MAX on overflow, and the upper bound then refuses it.
            if (n == 0 || n > 0xffffffffUL) return false;
            scope = static_cast<uint32_t>(n);
        } else {
            scope = if_nametoindex(zone.c_str());
            if (scope == 0) return false;
        }
    }
    out = IpAddress::V6(a6, scope);
    return true;
}

// The hash mixes exactly the fields operator== compares, the scope only for IPv6, so equal
// addresses always hash alike.
size_t IpAddressHash::operator()(const IpAddress& a) const {
    // FNV-1a over the family and the address octets.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        // Each octet is XORed in and then multiplied, with wraparound modulo 2^64.
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    mix(&a.family, sizeof a.family);
    if (a.family == AF_INET) mix(&a.v4, sizeof a.v4);
    if (a.family == AF_INET6) {
        mix(&a.v6, sizeof a.v6);
        mix(&a.scope, sizeof a.scope);
    }
    return static_cast<size_t>(h);
}
