// SPDX-License-Identifier: BSD-3-Clause
#include "EchoProbe.h"

#include "IcmpErrorQueue.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A raw socket sees every ICMP message of the host: tell ours apart from
// other probers' by an identifier of our own.
uint16_t NextRawIdentifier() {
    static std::atomic<uint16_t> counter{0};
    return static_cast<uint16_t>(static_cast<uint16_t>(getpid()) ^ (counter.fetch_add(1) * 0x9e37u));
}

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
        // The kernel gives a ping socket its identifier when it is bound, and
        // delivers it only the echo replies that carry it.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        socklen_t length = sizeof any;
        if (bind(s.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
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
    s.identifier = NextRawIdentifier();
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
    const ssize_t sent = sendto(fd, request, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent < 0) return errno;
    return static_cast<size_t>(sent) == length ? 0 : EMSGSIZE;
}

IcmpEchoSocket::IcmpEchoSocket() : sock(OpenEchoSocket(0)) {}

IcmpEchoSocket::~IcmpEchoSocket() {
    if (sock.fd >= 0) ::close(sock.fd);
}

short IcmpEchoSocket::Wait(Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        pollfd p{sock.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready > 0) return p.revents;
        if (ready < 0 && errno != EINTR) return 0;
    }
}

std::optional<EchoResult> IcmpEchoSocket::ReceiveQueuedError(const EchoExpectation& expected) {
    // A ping socket's queued error: the kernel's record of the ICMP error
    // and, as data, our echo it quotes.
    uint8_t packet[2048];
    const std::optional<QueuedError> queued = TakeQueuedError(sock.fd, packet, sizeof packet);
    if (!queued || !queued->icmp || queued->length < sizeof(icmphdr)) return std::nullopt;
    icmphdr echo;
    memcpy(&echo, packet, sizeof echo);
    if (queued->destination.sin_addr.s_addr != expected.destination ||
        ntohs(echo.un.echo.id) != expected.identifier || ntohs(echo.un.echo.sequence) != expected.sequence)
        return std::nullopt;
    EchoResult r = Of(EchoResult::Kind::IcmpError);
    r.icmp = IcmpError{queued->type, queued->code};
    r.from = queued->offender;
    return r;
}

std::optional<EchoResult> IcmpEchoSocket::Receive(const EchoExpectation& expected) {
    uint8_t packet[2048];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        recvfrom(sock.fd, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return std::nullopt;
    const size_t length = static_cast<size_t>(n);

    // A ping socket gives the ICMP message alone, its checksum checked by the
    // kernel; a raw socket gives the whole IP packet, unchecked.
    uint32_t source = from.sin_addr.s_addr;
    const uint8_t* icmp = packet;
    size_t icmpLength = length;
    if (sock.kind == Kind::RawSocket) {
        const std::optional<RawIcmpPacket> raw = ParseRawIcmpPacket(packet, length);
        if (!raw) return std::nullopt;
        source = raw->source;
        icmp = raw->icmp;
        icmpLength = raw->length;
    }
    IcmpError error;
    switch (MatchEchoMessage(expected, source, icmp, icmpLength, &error)) {
    case EchoMatch::Answered: {
        EchoResult r = Of(EchoResult::Kind::Answered);
        r.from = source;
        return r;
    }
    case EchoMatch::Refused: {
        EchoResult r = Of(EchoResult::Kind::IcmpError);
        r.icmp = error;
        r.from = source;
        return r;
    }
    case EchoMatch::Unrelated: break;
    }
    return std::nullopt;
}

EchoResult IcmpEchoSocket::Echo(in_addr destination, std::string_view payload, std::chrono::milliseconds timeout) {
    if (sock.fd < 0) return Of(EchoResult::Kind::NoFacility);
    const EchoExpectation expected{destination.s_addr, sock.identifier, ++sequence};
    const Clock::time_point deadline = Clock::now() + timeout;
    const int error = SendEchoRequest(sock.fd, expected.destination, expected.identifier, expected.sequence, payload);
    if (error != 0) {
        EchoResult r = Of(EchoResult::Kind::NotSent);
        r.sendError = error;
        return r;
    }
    for (;;) {
        const short events = Wait(deadline);
        if (events == 0) return Of(EchoResult::Kind::TimedOut);
        if (events & POLLERR) {
            if (std::optional<EchoResult> r = ReceiveQueuedError(expected)) return *r;
            if (!(events & POLLIN)) {
                // A pending socket error without a queued message (such as a
                // refused send's): clear it, or every wait would end at once.
                int pending = 0;
                socklen_t pendingLength = sizeof pending;
                getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &pending, &pendingLength);
                continue;
            }
        }
        if (events & POLLIN) {
            if (std::optional<EchoResult> r = Receive(expected)) return *r;
        }
    }
}

bool ProbeEcho(EchoFacility& echo, const std::string& pingTarget, EchoResult* lastAttempt) {
    EchoResult last = Of(EchoResult::Kind::NotSent);
    last.sendError = EINVAL;
    // Only a dotted IPv4 address is a target: anything else would turn into
    // the broadcast address, so it is not pinged at all.
    in_addr destination{};
    if (inet_pton(AF_INET, pingTarget.c_str(), &destination) == 1) {
        const std::string_view payload(kEchoRequestData, kEchoRequestSize);
        for (const int timeoutMs : {1000, 2000, 3000}) {
            last = echo.Echo(destination, payload, std::chrono::milliseconds(timeoutMs));
            if (last.kind == EchoResult::Kind::Answered || last.kind == EchoResult::Kind::NoFacility) break;
        }
    }
    if (lastAttempt != nullptr) *lastAttempt = last;
    return last.kind == EchoResult::Kind::Answered;
}
