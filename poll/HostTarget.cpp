// SPDX-License-Identifier: BSD-3-Clause
#include "HostTarget.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The transports the SNMP tools name before an address; only UDP is ours.
const char* const kOtherTransports[] = {"tcp",   "tcp6",     "tcpv6", "tcpipv6", "udpv6", "udpipv6", "ipv6",
                                        "unix",  "ipx",      "aal5pvc", "pvc",   "callback", "alias", "ssh",
                                        "dtlsudp", "dtls",   "tlstcp", "tls",   "snmp",  "snmps"};

// Stores the message as "target 'TEXT': WHY" in `error` and returns Malformed, so each refusal in
// ReadHostTarget is one return statement.
HostTargetKind Malformed(std::string& error, const std::string& target, const std::string& why) {
    error = "target " + QuotedTarget(target) + ": " + why;
    return HostTargetKind::Malformed;
}

// True for non-empty text of only digits and dots, whether or not it is an address: "10.0.0",
// "1..2" and "999.1" all pass, and "" does not.
bool DigitsAndDots(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    return true;
}

// Text that inet_aton reads as an IPv4 address in any of its forms
// (hexadecimal or octal parts, fewer than four parts), or digits and dots
// that are none: a resolver would take either for a number, never look it
// up as a name.
bool NumericIpv4(const std::string& text) {
    // Digits and dots count without asking inet_aton, so "999.1" is numeric even though no address
    // reads from it.
    if (DigitsAndDots(text)) return true;
    if (text.empty()) return false;
    // The character filter means only text that could be hex, octal or decimal parts reaches
    // inet_aton. "abc" passes the filter but inet_aton refuses it, so it stays a possible name.
    for (char c : text)
        if (!isxdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'x' && c != 'X') return false;
    in_addr a{};
    return inet_aton(text.c_str(), &a) != 0;
}

// Only four decimal parts pass inet_pton. "10.1" and "0x7f.0.0.1" fail here even though
// NumericIpv4 accepts them, and that gap is how ReadHostTarget refuses those forms.
bool DottedIpv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool HostName(const std::string& text) {
    // A label may be 1 to 63 bytes and the whole name 253 at most. An empty label (a leading '.'
    // or "..") is refused, but a trailing '.' is accepted, because the check runs only when a '.'
    // is met.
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
    // Refusing more than five characters before the loop keeps `n` far from overflow. A leading
    // '0' is refused, so "080" and "0" fail; "65536" fails at the range check. `port` is written
    // only on success.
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

std::string NoDeviceReason(uint32_t v4) {
    const std::string prefix = "the device address must not be ";
    if (v4 == 0) return prefix + "0.0.0.0";
    if (v4 == 0xffffffffu) return prefix + "255.255.255.255, the broadcast address";
    if ((v4 >> 28) == 0xe) return prefix + IpAddress::V4(htonl(v4)).Text() + ", a multicast address";
    return "";
}

std::string NoDeviceReason(const IpAddress& address) {
    // IPv4 goes through the host-order overload. Any family other than AF_INET and AF_INET6 is
    // never refused here.
    if (address.family == AF_INET) return NoDeviceReason(ntohl(address.v4.s_addr));
    if (address.family != AF_INET6) return "";
    if (IN6_IS_ADDR_UNSPECIFIED(&address.v6)) return "the device address must not be ::";
    if (IN6_IS_ADDR_MULTICAST(&address.v6))
        return "the device address must not be " + address.Text() + ", a multicast address";
    return "";
}

std::string QuotedTarget(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "'";
    for (unsigned char c : text) {
        // Control bytes, DEL and every byte above 0x7f become lowercase \xNN: a tab gives '\x09'
        // and byte 0xc3 gives '\xc3'.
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
    // Resetting `out` first means no field from an earlier call survives a refusal; `given` is set
    // on every path.
    out = HostTarget();
    out.given = text;
    if (text.find('\0') != std::string::npos || text.find("\xef\xbb\xbf") != std::string::npos)
        return HostTargetKind::Plain;  // the caller says what is wrong with it
    // An IPv4 address, a range or a block: the caller's own.
    const size_t cut = text.find_first_of("-/");
    if (NumericIpv4(text) || (cut != std::string::npos && NumericIpv4(text.substr(0, cut))))
        return HostTargetKind::Plain;

    const size_t slash = text.find('/');
    // A '/' that survives the Plain check belongs to no IPv4 range, so such text is always
    // refused. Only the wording differs when a '%' zone comes before the '/'.
    if (slash != std::string::npos) {
        // No interface name holds a '/': one after a '%' is in a zone.
        const size_t percent = text.find('%');
        if (percent != std::string::npos && percent < slash)
            return Malformed(error, text, "the zone after '%' is not an interface name");
        return Malformed(error, text, "ranges and CIDR blocks are IPv4 only");
    }

    std::string rest = text;
    const size_t colon = rest.find(':');
    // The prefix check skips text that starts with ':' or '['. A prefix that is neither udp, udp6
    // nor a known transport stays in `rest`, so "router:1161" and "fe80::1" carry on unchanged.
    // The comparison ignores case, so "UDP6:" counts.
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
    // In "[::1]:1161", `host` is "::1" and the port is 1161. Any byte after ']' other than ':PORT'
    // is refused, and so is an IPv4 literal in brackets.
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
        // Only one colon can remain here, so it separates host and port: "udp:router:1161" gives
        // `host` "router" and port 1161, because the prefix was erased first.
        const size_t port = rest.find(':');
        if (port != std::string::npos) {
            host = rest.substr(0, port);
            if (!ReadPort(rest.substr(port + 1), out.port))
                return Malformed(error, text, "the port after ':' must be 1 to 65535");
        }
        if (DottedIpv4(host)) {
            ParseIpAddress(host, out.address);
        } else if (NumericIpv4(host)) {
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
        const std::string noDevice = NoDeviceReason(out.address);
        if (!noDevice.empty()) return Malformed(error, text, noDevice);
        // The zone is cut from `host` ("fe80::1%eth0" gives "fe80::1"). When there is no '%', find
        // returns npos and substr keeps the whole string.
        const size_t percent = host.find('%');
        out.host = host.substr(0, percent);
    } else {
        // A name keeps its default address until ResolveHostTargets fills it in.
        out.host = host;
    }
    return HostTargetKind::Host;
}

namespace {

// Resolvers at work at once.
constexpr size_t kResolvers = 16;

// The lookups of a run, shared with the threads that resolve them: a thread
// still waiting on the resolver when the run gives up keeps them alive.
struct Lookups {
    struct One {
        std::string name;
        int family = AF_UNSPEC;
        // EAI_INPROGRESS marks a lookup no thread has finished, which is how ResolveHostTargets
        // spots one still pending when its wait ends.
        int status = EAI_INPROGRESS;  // getaddrinfo's result
        int systemError = 0;          // errno, for EAI_SYSTEM
        bool found = false;
        IpAddress address;            // the first address the resolver gives
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<One> all;
    size_t next = 0;  // the next lookup a thread takes
    // Counts finished lookups; the waiter is done once this equals `all.size()`.
    size_t done = 0;
};

void Resolve(const std::shared_ptr<Lookups>& lookups) {
    // Each pass takes the next index under the lock, calls getaddrinfo without it, and stores the
    // result under it again. The loop returns once every lookup has been taken.
    for (;;) {
        std::string name;
        int family;
        size_t index;
        {
            std::lock_guard<std::mutex> lock(lookups->mutex);
            if (lookups->next == lookups->all.size()) return;
            index = lookups->next++;
            name = lookups->all[index].name;
            family = lookups->all[index].family;
        }
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
        addrinfo* result = nullptr;
        const int status = getaddrinfo(name.c_str(), nullptr, &hints, &result);
        // errno is saved right after getaddrinfo, before freeaddrinfo or locking can change it; it
        // is used only when the status is EAI_SYSTEM.
        const int systemError = errno;
        IpAddress address;
        bool found = false;
        // The first entry FromSockaddr accepts wins. A failed status skips the loop, leaving
        // `found` false.
        for (const addrinfo* a = status == 0 ? result : nullptr; a != nullptr && !found; a = a->ai_next)
            found = IpAddress::FromSockaddr(a->ai_addr, a->ai_addrlen, address);
        if (result != nullptr) freeaddrinfo(result);
        std::lock_guard<std::mutex> lock(lookups->mutex);
        Lookups::One& one = lookups->all[index];
        one.status = status;
        one.systemError = systemError;
        one.found = found;
        // A name that resolves to ::ffff:a.b.c.d is therefore polled over IPv4, as a literal would
        // be.
        one.address = Unmapped(address);
        ++lookups->done;
        lookups->changed.notify_all();
    }
}

int FamilyOf(const HostTarget& t, AddressPreference preference) {
    // A udp: or udp6: prefix wins over the preference, so "udp6:router" asks for IPv6 even under
    // the IPv4 preference.
    if (t.family != AF_UNSPEC) return t.family;
    if (preference == AddressPreference::IPv4) return AF_INET;
    if (preference == AddressPreference::IPv6) return AF_INET6;
    return AF_UNSPEC;
}

}  // namespace

bool ResolveHostTargets(std::vector<HostTarget*>& targets, AddressPreference preference,
                        std::chrono::milliseconds limit, std::string& error) {
    // One lookup per different name and family, resolved side by side.
    auto lookups = std::make_shared<Lookups>();
    // Keyed by name and family, so one name asked for as IPv4 and as IPv6 gives two lookups, while
    // repeats share one.
    std::map<std::pair<std::string, int>, size_t> index;
    for (HostTarget* t : targets) {
        if (!t->isName) continue;
        const auto key = std::make_pair(t->host, FamilyOf(*t, preference));
        if (index.count(key) != 0) continue;
        index[key] = lookups->all.size();
        Lookups::One one;
        one.name = t->host;
        one.family = key.second;
        lookups->all.push_back(std::move(one));
    }
    // With no names, no thread starts and `error` is left untouched.
    if (lookups->all.empty()) return true;
    // The threads hold the lookups; one that outlasts the wait is left to
    // end on its own.
    const size_t threads = std::min(kResolvers, lookups->all.size());
    for (size_t i = 0; i < threads; ++i) std::thread(Resolve, lookups).detach();
    std::unique_lock<std::mutex> lock(lookups->mutex);
    // The lock stays held from here through the read-out below. A thread that finishes late blocks
    // on the mutex until this function returns, so results cannot change while they are read.
    lookups->changed.wait_for(lock, limit, [&] { return lookups->done == lookups->all.size(); });

    bool ok = true;
    for (HostTarget* t : targets) {
        if (!t->isName) continue;
        const Lookups::One& one = lookups->all[index[std::make_pair(t->host, FamilyOf(*t, preference))]];
        std::string why;
        if (one.status == EAI_INPROGRESS)
            why = "no answer from the resolver within " + std::to_string(limit.count() / 1000) + " s";
        else if (one.status != 0)
            why = one.status == EAI_SYSTEM ? strerror(one.systemError) : gai_strerror(one.status);
        else if (!one.found)
            why = "no address";
        std::string noDevice;
        if (why.empty()) {
            noDevice = NoDeviceReason(one.address);
            // Only an address that passes NoDeviceReason is stored; a failed target keeps the
            // default address.
            if (noDevice.empty()) t->address = one.address;
        }
        if (!why.empty() || !noDevice.empty()) {
            // Only the first failure writes `error`, but the loop goes on, so every target that
            // did resolve still gets its address.
            if (ok)
                error = "target " + QuotedTarget(t->given) + ": " +
                        (!why.empty() ? "cannot resolve " + QuotedTarget(t->host) + ": " + why
                                      : QuotedTarget(t->host) + " resolves to " + one.address.Text() + "; " + noDevice);
            ok = false;
        }
    }
    return ok;
}
