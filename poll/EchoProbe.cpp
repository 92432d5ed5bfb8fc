// SPDX-License-Identifier: BSD-3-Clause
#include "EchoProbe.h"

#include "IcmpErrorQueue.h"
#include "PollConstants.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <poll.h>
#include <linux/ip.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

// Longest payload an echo of ours carries.
constexpr size_t kMaxPayload = 1024;

// Which ICMP socket the process may have.  The ping socket comes first: it
// needs no privilege, and the kernel keeps other processes' echo traffic
// away from it and checks the checksums of what it delivers.  When socket()
// refuses it, the errno says whether a raw socket is worth a try:
//   EACCES           the process's group lies outside net.ipv4.ping_group_range
//                    (the usual refusal; the range is empty by default)
//   EPERM            a security module or seccomp policy forbids the socket
//   EPROTONOSUPPORT  the kernel has no ping sockets for SOCK_DGRAM
//   ESOCKTNOSUPPORT  the kernel has no SOCK_DGRAM sockets at all in AF_INET
//   EAFNOSUPPORT     some kernels and sandboxes that leave ping sockets out
//                    answer this instead
// A raw socket needs CAP_NET_RAW, which a privileged or capability-granted
// process may hold.  Any other errno (EMFILE, ENFILE, ENOBUFS, ENOMEM) is a
// shortage that a raw socket would meet as well: no facility then.
bool RawSocketWorthATry(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EPROTONOSUPPORT:
    case ESOCKTNOSUPPORT:
    case EAFNOSUPPORT:
        return true;
    default:
        return false;
    }
}

// An echo identifier nobody off the path can guess.
uint16_t RandomIdentifier() {
    uint16_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        static std::atomic<uint16_t> counter{0};
        value = static_cast<uint16_t>(static_cast<uint16_t>(getpid()) ^ (counter.fetch_add(1) * 0x9e37u));
    }
    return value;
}

// Receive buffer per echo in flight (a small packet's share of the
// socket's memory), and the bounds of the whole.
constexpr size_t kBufferPerEcho = 1024;
constexpr size_t kMinReceiveBuffer = 128 * 1024;
constexpr size_t kMaxReceiveBuffer = 64 * 1024 * 1024;
// Messages read in one go.
constexpr int kReadBudget = 4096;

EchoResult Of(EchoResult::Kind kind) {
    EchoResult r;
    r.kind = kind;
    return r;
}

}  // namespace

EchoReason ReasonOf(const EchoResult& result) {
    switch (result.kind) {
    case EchoResult::Kind::Answered: return EchoReason::Answered;
    case EchoResult::Kind::TimedOut: return EchoReason::NoReply;
    case EchoResult::Kind::NoFacility: return EchoReason::NoFacility;
    case EchoResult::Kind::NotSent:
        if (result.sendError == ENETUNREACH) return EchoReason::NetworkUnreachable;
        if (result.sendError == EHOSTUNREACH) return EchoReason::HostUnreachable;
        return EchoReason::NoReply;
    case EchoResult::Kind::IcmpError:
        if (result.icmp.type != ICMP_DEST_UNREACH) return EchoReason::OtherIcmpError;
        switch (result.icmp.code) {
        case ICMP_NET_UNREACH:
        case ICMP_NET_UNKNOWN:
        case ICMP_NET_UNR_TOS: return EchoReason::NetworkUnreachable;
        case ICMP_HOST_UNREACH:
        case ICMP_HOST_UNKNOWN:
        case ICMP_HOST_UNR_TOS: return EchoReason::HostUnreachable;
        case ICMP_NET_ANO:
        case ICMP_HOST_ANO:
        case ICMP_PKT_FILTERED: return EchoReason::AdministrativelyProhibited;
        default: return EchoReason::OtherIcmpError;
        }
    }
    return EchoReason::NoReply;
}

EchoSocket OpenEchoSocket(int flags) {
    EchoSocket s;
    s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | flags, IPPROTO_ICMP);
    if (s.fd >= 0) {
        // A ping socket's identifier is the port it is bound to, and the
        // kernel delivers it only the echo replies that carry it.  A random
        // one first; where that is taken, whatever the kernel picks.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        bool bound = false;
        for (int tries = 0; tries < 8 && !bound; ++tries) {
            any.sin_port = htons(RandomIdentifier());
            bound = any.sin_port != 0 && bind(s.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
        }
        any.sin_port = 0;
        socklen_t length = sizeof any;
        if ((!bound && bind(s.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) ||
            getsockname(s.fd, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
            ::close(s.fd);
            return EchoSocket();
        }
        s.identifier = ntohs(any.sin_port);
        // ICMP errors about our echoes arrive on the error queue.
        int one = 1;
        setsockopt(s.fd, IPPROTO_IP, IP_RECVERR, &one, sizeof one);
        s.kind = EchoSocketKind::PingSocket;
        return s;
    }
    if (!RawSocketWorthATry(errno)) return EchoSocket();
    s.fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | flags, IPPROTO_ICMP);
    if (s.fd < 0) return EchoSocket();
    // Only the messages that can concern an echo reach us.
    icmp_filter filter{};
    filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED) |
                    (1u << ICMP_PARAMETERPROB));
    setsockopt(s.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    s.identifier = RandomIdentifier();
    s.kind = EchoSocketKind::RawSocket;
    return s;
}

int SendEchoRequest(int fd, uint32_t destination, uint16_t identifier, uint16_t sequence, std::string_view payload) {
    if (payload.size() > kMaxPayload) return EMSGSIZE;
    uint8_t request[sizeof(icmphdr) + kMaxPayload];
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(identifier);
    header.un.echo.sequence = htons(sequence);
    memcpy(request, &header, sizeof header);
    if (!payload.empty()) memcpy(request + sizeof header, payload.data(), payload.size());
    const size_t length = sizeof header + payload.size();
    header.checksum = htons(InternetChecksum(request, length));
    memcpy(request, &header, sizeof header);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const ssize_t sent = SendDespiteQueuedErrors(fd, request, length, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent < 0) return errno;
    return static_cast<size_t>(sent) == length ? 0 : EMSGSIZE;
}

// ---- EchoProber ------------------------------------------------------------------

EchoProber::EchoProber(size_t expectedInFlight)
    : sock(OpenEchoSocket(SOCK_NONBLOCK)), attempts(65536), nextSequence(RandomIdentifier()) {
    if (sock.fd < 0) return;
    const size_t wanted = std::clamp(expectedInFlight * kBufferPerEcho, kMinReceiveBuffer, kMaxReceiveBuffer);
    const int size = static_cast<int>(wanted);
    // Past the system's limit where the process may; within it otherwise.
    if (setsockopt(sock.fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(sock.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

EchoProber::~EchoProber() {
    if (sock.fd >= 0) ::close(sock.fd);
}

int EchoProber::Send(uint64_t tag, uint32_t destination, std::string_view payload, uint16_t& sequence) {
    if (sock.fd < 0) return ENOTSOCK;
    bool found = false;
    for (size_t tries = 0; tries < attempts.size() && !found; ++tries) {
        sequence = nextSequence++;
        found = !attempts[sequence].held;
    }
    if (!found) return EBUSY;
    const int error = SendEchoRequest(sock.fd, destination, sock.identifier, sequence, payload);
    if (error != 0) return error;
    attempts[sequence] = Attempt{true, tag, destination};
    return 0;
}

void EchoProber::Release(uint16_t sequence) {
    attempts[sequence].held = false;
}

// What one message says about an attempt still held.
std::optional<EchoProber::Seen> EchoProber::Classify(uint32_t source, const uint8_t* icmp, size_t length) {
    if (length < sizeof(icmphdr)) return std::nullopt;
    uint16_t sequence;
    if (icmp[0] == ICMP_ECHOREPLY) {
        sequence = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
    } else {
        // An error quotes the IP header and the first octets of our echo.
        const uint8_t* quoted = icmp + sizeof(icmphdr);
        const size_t quotedLength = length - sizeof(icmphdr);
        if (quotedLength < sizeof(iphdr)) return std::nullopt;
        const size_t header = static_cast<size_t>(quoted[0] & 0x0f) * 4;
        if (header < sizeof(iphdr) || header + sizeof(icmphdr) > quotedLength) return std::nullopt;
        sequence = static_cast<uint16_t>(quoted[header + 6] << 8 | quoted[header + 7]);
    }
    const Attempt& a = attempts[sequence];
    if (!a.held) return std::nullopt;
    IcmpError error;
    switch (MatchEchoMessage(EchoExpectation{a.destination, sock.identifier, sequence}, source, icmp, length, &error)) {
    case EchoMatch::Answered: {
        EchoResult r = Of(EchoResult::Kind::Answered);
        r.from = source;
        return Seen{a.tag, sequence, r};
    }
    case EchoMatch::Refused: {
        EchoResult r = Of(EchoResult::Kind::IcmpError);
        r.icmp = error;
        r.from = source;
        return Seen{a.tag, sequence, r};
    }
    case EchoMatch::Unrelated: break;
    }
    return std::nullopt;
}

std::optional<EchoProber::Seen> EchoProber::ReceiveQueuedError(bool& any) {
    // A ping socket's queued error: the kernel's record of the ICMP error
    // and, as data, our echo it quotes.
    const std::optional<QueuedError> queued = TakeQueuedError(sock.fd, packet, sizeof packet);
    any = queued.has_value();
    if (!queued || !queued->icmp || queued->length < sizeof(icmphdr)) return std::nullopt;
    icmphdr echo;
    memcpy(&echo, packet, sizeof echo);
    const uint16_t sequence = ntohs(echo.un.echo.sequence);
    const Attempt& a = attempts[sequence];
    if (echo.type != ICMP_ECHO || !a.held || ntohs(echo.un.echo.id) != sock.identifier ||
        queued->destination != IpAddress::V4(a.destination))
        return std::nullopt;
    EchoResult r = Of(EchoResult::Kind::IcmpError);
    r.icmp = IcmpError{queued->type, queued->code};
    r.from = queued->offender.family == AF_INET ? queued->offender.v4.s_addr : 0;
    return Seen{a.tag, sequence, r};
}

std::vector<EchoProber::Seen> EchoProber::Receive() {
    std::vector<Seen> seen;
    if (sock.fd < 0) return seen;
    for (int reads = 0; reads < kReadBudget; ++reads) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(sock.fd, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (sock.kind != EchoSocketKind::PingSocket) break;
            // A ping socket reports an ICMP error about one of its echoes
            // as a failed read, with the details on its error queue.
            bool queued = false;
            for (int i = 0; i < kReadBudget; ++i, ++reads) {
                bool any = false;
                std::optional<Seen> s = ReceiveQueuedError(any);
                if (!any) break;
                queued = true;
                if (s) seen.push_back(*s);
            }
            if (error == EAGAIN || error == EWOULDBLOCK) {
                if (!queued) break;
            }
            continue;
        }
        // A ping socket gives the ICMP message alone, its checksum checked
        // by the kernel; a raw socket gives the whole IP packet, unchecked.
        uint32_t source = from.sin_addr.s_addr;
        const uint8_t* icmp = packet;
        size_t length = static_cast<size_t>(n);
        if (sock.kind == EchoSocketKind::RawSocket) {
            const std::optional<RawIcmpPacket> raw = ParseRawIcmpPacket(packet, length);
            if (!raw) continue;
            source = raw->source;
            icmp = raw->icmp;
            length = raw->length;
        }
        if (std::optional<Seen> s = Classify(source, icmp, length)) seen.push_back(*s);
    }
    return seen;
}

// ---- IcmpEchoSocket ----------------------------------------------------------------

IcmpEchoSocket::IcmpEchoSocket() = default;

IcmpEchoSocket::~IcmpEchoSocket() = default;

EchoResult IcmpEchoSocket::Echo(in_addr destination, std::string_view payload, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    if (!prober.Usable()) return Of(EchoResult::Kind::NoFacility);
    const Clock::time_point deadline = Clock::now() + timeout;
    uint16_t sequence = 0;
    const int error = prober.Send(0, destination.s_addr, payload, sequence);
    if (error != 0) {
        EchoResult r = Of(EchoResult::Kind::NotSent);
        r.sendError = error;
        return r;
    }
    for (;;) {
        for (const EchoProber::Seen& s : prober.Receive())
            if (s.sequence == sequence) {
                prober.Release(sequence);
                return s.result;
            }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{prober.Fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) break;
    }
    prober.Release(sequence);
    return Of(EchoResult::Kind::TimedOut);
}

bool ParsePingTarget(const std::string& text, in_addr& address) {
    return inet_aton(text.c_str(), &address) != 0;
}

bool ProbeEcho(EchoFacility& echo, const std::string& pingTarget, EchoResult* lastAttempt) {
    EchoResult last = Of(EchoResult::Kind::NotSent);
    last.sendError = EINVAL;
    // Text that is no address is not pinged at all (it would otherwise
    // turn into the broadcast address).
    in_addr destination{};
    if (ParsePingTarget(pingTarget, destination)) {
        const std::string_view payload(kEchoRequestData, kEchoRequestSize);
        for (const int timeoutMs : kEchoTimeoutsMs) {
            last = echo.Echo(destination, payload, std::chrono::milliseconds(timeoutMs));
            if (last.kind == EchoResult::Kind::Answered || last.kind == EchoResult::Kind::NoFacility) break;
        }
    }
    if (lastAttempt != nullptr) *lastAttempt = last;
    return last.kind == EchoResult::Kind::Answered;
}
