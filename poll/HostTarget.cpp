// SPDX-License-Identifier: BSD-3-Clause
#include "HostTarget.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

namespace {

// The transports the SNMP tools name before an address; only UDP is ours.
const char* const kOtherTransports[] = {"tcp",   "tcp6",     "tcpv6", "tcpipv6", "udpv6", "udpipv6", "ipv6",
                                        "unix",  "ipx",      "aal5pvc", "pvc",   "callback", "alias", "ssh",
                                        "dtlsudp", "dtls",   "tlstcp", "tls",   "snmp",  "snmps"};

HostTargetKind Malformed(std::string& error, const std::string& target, const std::string& why) {
    error = "target " + QuotedTarget(target) + ": " + why;
    return HostTargetKind::Malformed;
}

bool DigitsAndDots(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    return true;
}

bool DottedIpv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool HostName(const std::string& text) {
    if (text.empty() || text.size() > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (!isalnum(c) && c != '-' && c != '_') return false;
        if ((c == '-') && label == 0) return false;  // no label starts with '-' (nor an option)
        if (++label > 63) return false;
    }
    return true;
}

bool ReadPort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5 || text[0] == '0') return false;
    unsigned long n = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return false;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535) return false;
    port = static_cast<uint16_t>(n);
    return true;
}

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is the IPv4 address: it
// is polled over IPv4.
IpAddress Unmapped(const IpAddress& a) {
    if (!a.IsV6() || !IN6_IS_ADDR_V4MAPPED(&a.v6)) return a;
    uint32_t v4;
    memcpy(&v4, &a.v6.s6_addr[12], sizeof v4);
    return IpAddress::V4(v4);
}

}  // namespace

std::string QuotedTarget(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "'";
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

HostTargetKind ReadHostTarget(const std::string& text, HostTarget& out, std::string& error) {
    out = HostTarget();
    out.given = text;
    if (text.find('\0') != std::string::npos || text.find("\xef\xbb\xbf") != std::string::npos)
        return HostTargetKind::Plain;  // the caller says what is wrong with it
    // An IPv4 address, a range or a block: the caller's own.
    const size_t cut = text.find_first_of("-/");
    if (DigitsAndDots(text) || (cut != std::string::npos && DigitsAndDots(text.substr(0, cut))))
        return HostTargetKind::Plain;

    if (text.find('/') != std::string::npos) return Malformed(error, text, "ranges and CIDR blocks are IPv4 only");

    std::string rest = text;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos && colon > 0 && rest[0] != '[') {
        std::string prefix = rest.substr(0, colon);
        for (char& c : prefix) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (prefix == "udp" || prefix == "udp6") {
            out.family = prefix == "udp" ? AF_INET : AF_INET6;
            rest.erase(0, colon + 1);
        } else {
            for (const char* other : kOtherTransports)
                if (prefix == other)
                    return Malformed(error, text, "the transport '" + prefix + "' is not supported (udp or udp6)");
        }
    }
    if (rest.empty()) return Malformed(error, text, "no address after the transport");

    std::string host = rest;
    if (rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return Malformed(error, text, "no ']' after the IPv6 address");
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && (after[0] != ':' || !ReadPort(after.substr(1), out.port)))
            return Malformed(error, text, "the port after ']' must be ':' and 1 to 65535");
        if (!ParseIpAddress(host, out.address) || !out.address.IsV6())
            return Malformed(error, text, "no IPv6 address between '[' and ']'");
    } else if (std::count(rest.begin(), rest.end(), ':') > 1) {
        if (!ParseIpAddress(rest, out.address) || !out.address.IsV6())
            return Malformed(error, text, "not an IPv6 address (write [ADDRESS]:PORT for a port)");
        host = rest;
    } else {
        const size_t port = rest.find(':');
        if (port != std::string::npos) {
            host = rest.substr(0, port);
            if (!ReadPort(rest.substr(port + 1), out.port))
                return Malformed(error, text, "the port after ':' must be 1 to 65535");
        }
        if (DottedIpv4(host)) {
            ParseIpAddress(host, out.address);
        } else if (DigitsAndDots(host)) {
            return Malformed(error, text, "not a dotted IPv4 address");
        } else if (HostName(host)) {
            out.isName = true;
        } else {
            return Malformed(error, text, "not an address or a host name");
        }
    }
    if (!out.isName) {
        out.address = Unmapped(out.address);
        if (out.family == AF_INET && out.address.IsV6())
            return Malformed(error, text, "an IPv6 address needs udp6:, not udp:");
        if (out.family == AF_INET6 && !out.address.IsV6())
            return Malformed(error, text, "an IPv4 address needs udp:, not udp6:");
        out.family = out.address.family;
        if (out.address.family == AF_INET && out.address.v4.s_addr == 0)
            return Malformed(error, text, "the device address must not be 0.0.0.0");
        const size_t percent = host.find('%');
        out.host = host.substr(0, percent);
    } else {
        out.host = host;
    }
    return HostTargetKind::Host;
}

bool ResolveHostTargets(std::vector<HostTarget*>& targets, AddressPreference preference,
                        std::chrono::milliseconds limit, std::string& error) {
    // One request per different name and family.
    struct Lookup {
        gaicb request{};
        addrinfo hints{};
        std::string name;
    };
    std::map<std::pair<std::string, int>, Lookup*> lookups;
    std::vector<gaicb*> requests;
    for (HostTarget* t : targets) {
        if (!t->isName) continue;
        int family = t->family;
        if (family == AF_UNSPEC && preference == AddressPreference::IPv4) family = AF_INET;
        if (family == AF_UNSPEC && preference == AddressPreference::IPv6) family = AF_INET6;
        auto key = std::make_pair(t->host, family);
        if (lookups.count(key) != 0) continue;
        // A request still running when the wait ends is left to the
        // resolver: it is not freed.
        auto* l = new Lookup;
        l->name = t->host;
        l->hints.ai_family = family;
        l->hints.ai_socktype = SOCK_DGRAM;
        l->hints.ai_protocol = IPPROTO_UDP;
        l->request.ar_name = l->name.c_str();
        l->request.ar_request = &l->hints;
        lookups[key] = l;
        requests.push_back(&l->request);
    }
    if (requests.empty()) return true;
    // The system's resolver runs the lookups side by side.
    for (size_t at = 0; at < requests.size();) {
        const size_t n = std::min<size_t>(requests.size() - at, 1024);
        if (getaddrinfo_a(GAI_NOWAIT, requests.data() + at, static_cast<int>(n), nullptr) != 0) {
            error = "cannot start resolving host names";
            return false;
        }
        at += n;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool running = false;
        for (gaicb* r : requests) running = running || gai_error(r) == EAI_INPROGRESS;
        if (!running) break;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        gai_suspend(requests.data(), static_cast<int>(requests.size()), &wait);
    }

    bool ok = true;
    for (HostTarget* t : targets) {
        if (!t->isName) continue;
        int family = t->family;
        if (family == AF_UNSPEC && preference == AddressPreference::IPv4) family = AF_INET;
        if (family == AF_UNSPEC && preference == AddressPreference::IPv6) family = AF_INET6;
        Lookup* l = lookups[std::make_pair(t->host, family)];
        const int status = gai_error(&l->request);
        std::string why;
        if (status == EAI_INPROGRESS) {
            why = "no answer from the resolver within " + std::to_string(limit.count() / 1000) + " s";
        } else if (status != 0) {
            why = status == EAI_SYSTEM ? strerror(errno) : gai_strerror(status);
        } else {
            bool found = false;
            for (const addrinfo* a = l->request.ar_result; a != nullptr && !found; a = a->ai_next)
                found = IpAddress::FromSockaddr(a->ai_addr, a->ai_addrlen, t->address);
            t->address = Unmapped(t->address);
            if (!found) why = "no address";
        }
        if (!why.empty()) {
            if (ok) error = "target " + QuotedTarget(t->given) + ": cannot resolve " + QuotedTarget(t->host) + ": " + why;
            ok = false;
        }
    }
    for (auto& [key, l] : lookups)
        if (gai_error(&l->request) != EAI_INPROGRESS) {
            if (l->request.ar_result != nullptr) freeaddrinfo(l->request.ar_result);
            delete l;
        }
    return ok;
}
