// SPDX-License-Identifier: BSD-3-Clause
#include "EchoProbe.h"

#include "IcmpErrorQueue.h"
#include "ReadBatch.h"
#include "PollConstants.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/ip6.h>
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

// Which ICMP socket the process may have (for either family: ICMPv6 ping
// sockets are governed by the same range).  The ping socket comes first: it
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

static_assert(sizeof(icmphdr) == 8 && sizeof(icmp6_hdr) == 8, "echo headers are 8 octets in both families");

// The sequence number of the echo an ICMP (`v6` false) or ICMPv6 message
// of at least a header's length is about: an echo reply's own, or that of
// the echo request an error quotes after the IP header.
std::optional<uint16_t> SequenceOf(bool v6, const uint8_t* icmp, size_t length) {
    const bool reply = v6 ? icmp[0] == ICMP6_ECHO_REPLY : icmp[0] == ICMP_ECHOREPLY;
    if (reply) return static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
    const uint8_t* quoted = icmp + sizeof(icmphdr);
    const size_t quotedLength = length - sizeof(icmphdr);
    size_t header = sizeof(ip6_hdr);  // our echo goes without extension headers
    if (!v6) {
        if (quotedLength < sizeof(iphdr)) return std::nullopt;
        header = static_cast<size_t>(quoted[0] & 0x0f) * 4;
        if (header < sizeof(iphdr)) return std::nullopt;
    }
    if (header + sizeof(icmphdr) > quotedLength) return std::nullopt;
    return static_cast<uint16_t>(quoted[header + 6] << 8 | quoted[header + 7]);
}

}  // namespace

EchoReason ReasonOf(const EchoResult& result) {
    switch (result.kind) {
    case EchoResult::Kind::Answered: return EchoReason::Answered;
    case EchoResult::Kind::TimedOut: return EchoReason::NoReply;
    case EchoResult::Kind::NoFacility:
        return result.sendError == EACCES || result.sendError == EPERM ? EchoReason::NotPermitted
                                                                       : EchoReason::NoFacility;
    case EchoResult::Kind::NotSent:
        if (result.sendError == ENETUNREACH) return EchoReason::NetworkUnreachable;
        if (result.sendError == EHOSTUNREACH) return EchoReason::HostUnreachable;
        return EchoReason::NoReply;
    case EchoResult::Kind::IcmpError:
        if (result.icmp.v6) {
            if (result.icmp.type != ICMP6_DST_UNREACH) return EchoReason::OtherIcmpError;
            switch (result.icmp.code) {
            case ICMP6_DST_UNREACH_NOROUTE: return EchoReason::NetworkUnreachable;
            case ICMP6_DST_UNREACH_ADDR: return EchoReason::HostUnreachable;
            case ICMP6_DST_UNREACH_ADMIN:
            case 5:  // source address failed ingress/egress policy (RFC 4443)
            case 6:  // reject route to destination
                return EchoReason::AdministrativelyProhibited;
            default: return EchoReason::OtherIcmpError;  // port unreachable, beyond scope, ...
            }
        }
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

EchoSocket OpenEchoSocket(int flags, sa_family_t family) {
    EchoSocket none;
    if (family != AF_INET && family != AF_INET6) {
        none.error = EAFNOSUPPORT;
        return none;
    }
    const bool v6 = family == AF_INET6;
    const int protocol = v6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
    EchoSocket s;
    s.fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC | flags, protocol);
    if (s.fd >= 0) {
        // A ping socket's identifier is the port it is bound to, and the
        // kernel delivers it only the echo replies that carry it.  A random
        // one first; where that is taken, whatever the kernel picks.
        const IpAddress wildcard = v6 ? IpAddress::V6(in6addr_any) : IpAddress::V4(htonl(INADDR_ANY));
        sockaddr_storage any{};
        socklen_t length = 0;
        bool bound = false;
        for (int tries = 0; tries < 8 && !bound; ++tries) {
            const uint16_t identifier = RandomIdentifier();
            length = wildcard.ToSockaddr(identifier, any);
            bound = identifier != 0 && bind(s.fd, reinterpret_cast<sockaddr*>(&any), length) == 0;
        }
        length = wildcard.ToSockaddr(0, any);
        IpAddress self;
        uint16_t identifier = 0;
        if ((!bound && bind(s.fd, reinterpret_cast<sockaddr*>(&any), length) != 0) ||
            getsockname(s.fd, reinterpret_cast<sockaddr*>(&any), &length) != 0 ||
            !IpAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&any), length, self, &identifier)) {
            none.error = errno;
            ::close(s.fd);
            return none;
        }
        s.identifier = identifier;
        // ICMP errors about our echoes arrive on the error queue.
        int one = 1;
        if (v6)
            setsockopt(s.fd, IPPROTO_IPV6, IPV6_RECVERR, &one, sizeof one);
        else
            setsockopt(s.fd, IPPROTO_IP, IP_RECVERR, &one, sizeof one);
        s.kind = EchoSocketKind::PingSocket;
        return s;
    }
    none.error = errno;
    if (!RawSocketWorthATry(errno)) return none;
    s.fd = socket(family, SOCK_RAW | SOCK_CLOEXEC | flags, protocol);
    if (s.fd < 0) {
        // Refused both: the ping socket by net.ipv4.ping_group_range, the
        // raw one for want of CAP_NET_RAW.
        none.error = errno == EPERM || errno == EACCES ? EACCES : errno;
        return none;
    }
    // Only the messages that can concern an echo reach us.
    if (v6) {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_PACKET_TOO_BIG, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_PARAM_PROB, &filter);
        setsockopt(s.fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    } else {
        icmp_filter filter{};
        filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_TIME_EXCEEDED) |
                        (1u << ICMP_PARAMETERPROB));
        setsockopt(s.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    s.identifier = RandomIdentifier();
    s.kind = EchoSocketKind::RawSocket;
    return s;
}

namespace {

// Writes an echo request into `request` (room for a header and kMaxPayload
// octets): its length, or 0 with the errno in `error`.
size_t BuildEchoRequest(uint8_t* request, const IpAddress& destination, uint16_t identifier, uint16_t sequence,
                        std::string_view payload, int& error) {
    if (payload.size() > kMaxPayload) {
        error = EMSGSIZE;
        return 0;
    }
    if (!destination.Valid()) {
        error = EAFNOSUPPORT;
        return 0;
    }
    if (!payload.empty()) memcpy(request + sizeof(icmphdr), payload.data(), payload.size());
    const size_t length = sizeof(icmphdr) + payload.size();
    if (destination.IsV6()) {
        // The checksum stays 0: an ICMPv6 checksum covers a pseudo-header
        // with the source address, which the kernel alone knows, and the
        // kernel fills it in on ping and raw ICMPv6 sockets alike.
        icmp6_hdr header{};
        header.icmp6_type = ICMP6_ECHO_REQUEST;
        header.icmp6_id = htons(identifier);
        header.icmp6_seq = htons(sequence);
        memcpy(request, &header, sizeof header);
    } else {
        icmphdr header{};
        header.type = ICMP_ECHO;
        header.un.echo.id = htons(identifier);
        header.un.echo.sequence = htons(sequence);
        memcpy(request, &header, sizeof header);
        header.checksum = htons(InternetChecksum(request, length));
        memcpy(request, &header, sizeof header);
    }
    return length;
}

}  // namespace

// ---- EchoProber ------------------------------------------------------------------

namespace {

size_t AttemptSlots(size_t expectedInFlight) {
    size_t slots = 64;
    while (slots < 65536 && slots < 2 * expectedInFlight) slots *= 2;
    return slots;
}

}  // namespace

struct EchoProber::ReadBatch : ReadBatchHeaders<EchoProber::kReadBatch> {
    uint8_t room[kReadBatch * kMessageRoom];
};

EchoProber::Attempt* EchoProber::Held(uint16_t sequence) {
    Attempt& a = attempts[sequence & (attempts.size() - 1)];
    return a.held && a.sequence == sequence ? &a : nullptr;
}

EchoProber::EchoProber(size_t expectedInFlight)
    : expectedInFlight(expectedInFlight),
      sock(OpenEchoSocket(SOCK_NONBLOCK)),
      attempts(AttemptSlots(expectedInFlight)),
      nextSequence(RandomIdentifier()) {
    SetUpReceiving(sock.fd);
}

EchoProber::~EchoProber() {
    if (sock.fd >= 0) ::close(sock.fd);
    if (sock6.fd >= 0) ::close(sock6.fd);
}

void EchoProber::SetUpReceiving(int fd) const {
    if (fd < 0) return;
    // Each message stamped with its arrival: a sweep may read it a while
    // later, and a reply counts only when it came in time.
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    const size_t wanted = std::clamp(expectedInFlight * kBufferPerEcho, kMinReceiveBuffer, kMaxReceiveBuffer);
    const int size = static_cast<int>(wanted);
    // Past the system's limit where the process may; within it otherwise.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

std::vector<int> EchoProber::Fds() const {
    std::vector<int> fds;
    if (sock.fd >= 0) fds.push_back(sock.fd);
    if (sock6.fd >= 0) fds.push_back(sock6.fd);
    return fds;
}

int EchoProber::Send(uint64_t tag, const IpAddress& destination, std::string_view payload, uint16_t& sequence) {
    Echo e;
    e.tag = tag;
    e.destination = destination;
    Send(&e, 1, payload);
    sequence = e.sequence;
    return e.error;
}

struct EchoProber::Outbox {
    uint8_t room[kSendBatch][sizeof(icmphdr) + kMaxPayload];
    size_t length[kSendBatch];
    sockaddr_storage to[kSendBatch];
    iovec pieces[kSendBatch];
    mmsghdr messages[kSendBatch];
};

void EchoProber::Send(Echo* echoes, size_t count, std::string_view payload) {
    // Not initialised: each message is written in full before it is sent.
    if (!outbox) outbox.reset(new Outbox);
    Outbox& o = *outbox;
    size_t run[kSendBatch];  // the echoes built in the outbox, all for one socket
    size_t runLength = 0;
    int runFd = -1;
    bool busy = false;
    for (size_t i = 0; i < count; ++i) {
        Echo& e = echoes[i];
        e.error = 0;
        if (busy) {
            e.error = EBUSY;
            continue;
        }
        if (e.destination.IsV6() && !sock6Tried) {
            sock6Tried = true;
            sock6 = OpenEchoSocket(SOCK_NONBLOCK, AF_INET6);
            SetUpReceiving(sock6.fd);
        }
        const EchoSocket& s = SocketOf(e.destination.family);
        if (s.fd < 0) {
            e.error = ENOTSOCK;
            continue;
        }
        bool found = false;
        for (size_t tries = 0; tries < attempts.size() && !found; ++tries) {
            e.sequence = nextSequence++;
            found = !attempts[e.sequence & (attempts.size() - 1)].held;
        }
        if (!found) {
            e.error = EBUSY;
            busy = true;
            continue;
        }
        if (runLength == kSendBatch || (runLength > 0 && runFd != s.fd)) {
            Flush(echoes, run, runLength, runFd);
            runLength = 0;
        }
        const size_t length =
            BuildEchoRequest(o.room[runLength], e.destination, s.identifier, e.sequence, payload, e.error);
        if (length == 0) continue;
        // Held from here, so that the next echo of the batch takes another
        // sequence number; let go again when the send fails.
        Attempt& a = attempts[e.sequence & (attempts.size() - 1)];
        a = Attempt{e.tag, e.destination.IsV6() ? 0 : e.destination.v4.s_addr, e.sequence, true, e.destination.IsV6()};
        if (a.v6) destinations6[e.sequence] = e.destination;
        o.length[runLength] = length;
        run[runLength++] = i;
        runFd = s.fd;
    }
    if (runLength > 0) Flush(echoes, run, runLength, runFd);
}

void EchoProber::Flush(Echo* echoes, const size_t* run, size_t count, int fd) {
    Outbox& o = *outbox;
    for (size_t k = 0; k < count; ++k) {
        const socklen_t toLength = echoes[run[k]].destination.ToSockaddr(0, o.to[k]);
        o.pieces[k] = iovec{o.room[k], o.length[k]};
        msghdr& h = o.messages[k].msg_hdr;
        h = msghdr{};
        h.msg_name = &o.to[k];
        h.msg_namelen = toLength;
        h.msg_iov = &o.pieces[k];
        h.msg_iovlen = 1;
    }
    int errors[kSendBatch];
    SendBatchDespiteQueuedErrors(fd, o.messages, count, errors);
    for (size_t k = 0; k < count; ++k)
        if (errors[k] != 0) {
            Echo& e = echoes[run[k]];
            e.error = errors[k];
            Release(e.sequence);
        }
}

void EchoProber::Release(uint16_t sequence) {
    if (Attempt* a = Held(sequence)) {
        a->held = false;
        if (a->v6) destinations6.erase(sequence);
    }
}

IpAddress EchoProber::DestinationOf(const Attempt& a) const {
    if (!a.v6) return IpAddress::V4(a.v4);
    const auto it = destinations6.find(a.sequence);
    return it != destinations6.end() ? it->second : IpAddress();
}

// What one message on socket `s` says about an attempt still held.
std::optional<EchoProber::Seen> EchoProber::Classify(const EchoSocket& s, const IpAddress& source,
                                                     const uint8_t* icmp, size_t length) {
    if (length < sizeof(icmphdr)) return std::nullopt;
    const bool v6 = &s == &sock6;
    const std::optional<uint16_t> sequence = SequenceOf(v6, icmp, length);
    if (!sequence) return std::nullopt;
    const Attempt* held = Held(*sequence);
    if (held == nullptr || held->v6 != v6) return std::nullopt;
    const Attempt& a = *held;
    IcmpError error;
    switch (MatchEchoMessage(EchoExpectation{DestinationOf(a), s.identifier, *sequence}, source, icmp, length, &error)) {
    case EchoMatch::Answered: {
        EchoResult r = Of(EchoResult::Kind::Answered);
        r.from = source;
        return Seen{a.tag, *sequence, r};
    }
    case EchoMatch::Refused: {
        EchoResult r = Of(EchoResult::Kind::IcmpError);
        r.icmp = error;
        r.from = source;
        return Seen{a.tag, *sequence, r};
    }
    case EchoMatch::Unrelated: break;
    }
    return std::nullopt;
}

std::optional<EchoProber::Seen> EchoProber::ReceiveQueuedError(const EchoSocket& s, bool& any) {
    // A ping socket's queued error: the kernel's record of the ICMP error
    // and, as data, our echo it quotes.
    const std::optional<QueuedError> queued = TakeQueuedError(s.fd, packet, sizeof packet);
    any = queued.has_value();
    if (!queued || !queued->icmp) return std::nullopt;
    const IpAddress& destination = queued->destination;
    EchoResult r = Of(EchoResult::Kind::IcmpError);
    r.icmp = IcmpError{queued->type, queued->code, queued->icmp6};
    const bool unsaid = queued->offender.family == AF_INET && queued->offender.v4.s_addr == 0;
    if (queued->offender.Valid() && !unsaid) r.from = queued->offender;
    if (queued->length < sizeof(icmphdr)) return std::nullopt;
    // Both families' echo headers: type, code, checksum, identifier, sequence.
    const uint8_t echoRequest = &s == &sock6 ? ICMP6_ECHO_REQUEST : ICMP_ECHO;
    const uint16_t identifier = static_cast<uint16_t>(packet[4] << 8 | packet[5]);
    const uint16_t sequence = static_cast<uint16_t>(packet[6] << 8 | packet[7]);
    const Attempt* held = Held(sequence);
    if (packet[0] != echoRequest || held == nullptr || identifier != s.identifier ||
        !SameHost(DestinationOf(*held), destination))
        return std::nullopt;
    const Attempt& a = *held;
    return Seen{a.tag, sequence, r};
}

std::vector<EchoProber::Seen> EchoProber::Receive() {
    std::vector<Seen> seen;
    ReceiveFrom(sock, seen);
    ReceiveFrom(sock6, seen);
    return seen;
}

void EchoProber::ReceiveFrom(const EchoSocket& s, std::vector<Seen>& seen) {
    if (s.fd < 0) return;
    // Not initialised: the kernel writes what a read returns.
    if (!batch) batch.reset(new ReadBatch);
    ReadBatch& b = *batch;
    for (int reads = 0; reads < kReadBudget;) {
        b.Prepare(b.room, kMessageRoom);
        const int n = recvmmsg(s.fd, b.messages, kReadBatch, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (s.kind != EchoSocketKind::PingSocket) break;
            // A ping socket reports an ICMP error about one of its echoes
            // as a failed read, with the details on its error queue.
            bool queued = false;
            for (int i = 0; i < kReadBudget; ++i, ++reads) {
                bool any = false;
                std::optional<Seen> q = ReceiveQueuedError(s, any);
                if (!any) break;
                queued = true;
                if (q) seen.push_back(*q);
            }
            if (error == EAGAIN || error == EWOULDBLOCK) {
                if (!queued) break;
            }
            continue;
        }
        const ReadClock clock;
        for (int k = 0; k < n; ++k) {
            const size_t before = seen.size();
            Take(s, b.room + k * kMessageRoom, b.messages[k].msg_len, b.from[k], b.messages[k].msg_hdr.msg_namelen, seen);
            for (size_t i = before; i < seen.size(); ++i) seen[i].arrival = clock.ArrivalOf(b.messages[k].msg_hdr);
        }
        reads += n;
        // A short batch: the socket is drained, or an ICMP error stopped
        // the batch; the kernel keeps that error for the next read, and the
        // socket polls readable (POLLERR) until then.
        if (static_cast<unsigned>(n) < kReadBatch) break;
    }
}

// One message read from socket `s`.
void EchoProber::Take(const EchoSocket& s, const uint8_t* message, size_t n, const sockaddr_storage& from,
                      socklen_t fromLength, std::vector<Seen>& seen) {
    // What the kernel has checked before we read a message:
    //   ICMP ping socket     the ICMP message alone, checksum checked
    //   ICMP raw socket      the whole IPv4 packet, checksum unchecked:
    //                        ParseRawIcmpPacket checks it
    //   ICMPv6 ping socket   the ICMPv6 message alone, checksum checked
    //                        (before the echo layer takes it)
    //   ICMPv6 raw socket    the ICMPv6 message alone, no IPv6 header (the
    //                        source comes from recvfrom), checksum
    //                        checked: every raw ICMPv6 socket checksums
    //                        (RFC 3542), and Linux checks the checksum,
    //                        pseudo-header included, before it queues a
    //                        message for the socket; a bad one is dropped
    //                        and never read
    IpAddress source;
    IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&from), fromLength, source);
    const uint8_t* icmp = message;
    size_t length = static_cast<size_t>(n);
    if (&s == &sock && s.kind == EchoSocketKind::RawSocket) {
        const std::optional<RawIcmpPacket> raw = ParseRawIcmpPacket(message, length);
        if (!raw) return;
        source = IpAddress::V4(raw->source);
        icmp = raw->icmp;
        length = raw->length;
    }
    if (std::optional<Seen> m = Classify(s, source, icmp, length)) seen.push_back(*m);
}

// ---- IcmpEchoSocket ----------------------------------------------------------------

IcmpEchoSocket::IcmpEchoSocket() = default;

IcmpEchoSocket::~IcmpEchoSocket() = default;

EchoResult IcmpEchoSocket::Echo(const IpAddress& destination, std::string_view payload,
                                 std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    uint16_t sequence = 0;
    const int error = prober.Send(0, destination, payload, sequence);
    // No socket for the destination's family: nothing can be sent.
    if (error == ENOTSOCK) {
        EchoResult r = Of(EchoResult::Kind::NoFacility);
        r.sendError = prober.OpenError(destination.IsV6() ? AF_INET6 : AF_INET);
        return r;
    }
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
        std::vector<pollfd> fds;
        for (const int fd : prober.Fds()) fds.push_back(pollfd{fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left));
        if (ready < 0 && errno != EINTR) break;
    }
    prober.Release(sequence);
    return Of(EchoResult::Kind::TimedOut);
}

bool ParsePingTarget(const std::string& text, IpAddress& address) {
    in_addr v4{};
    if (inet_aton(text.c_str(), &v4) != 0) {
        address = IpAddress::V4(v4.s_addr);
        return true;
    }
    IpAddress parsed;
    if (!ParseIpAddress(text, parsed) || !parsed.IsV6()) return false;
    address = parsed;
    return true;
}

bool ProbeEcho(EchoFacility& echo, const std::string& pingTarget, EchoResult* lastAttempt) {
    EchoResult last = Of(EchoResult::Kind::NotSent);
    last.sendError = EINVAL;
    // Text that is no address is not pinged at all (it would otherwise
    // turn into the broadcast address).
    IpAddress destination;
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
