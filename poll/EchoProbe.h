// SPDX-License-Identifier: BSD-3-Clause
// The ICMP echo probe that the poll runs before its SNMP GET: an echo
// facility (one echo request at a time, with what became of it), the
// system's facility on ICMP sockets (ICMP for IPv4, ICMPv6 for IPv6), and
// the probe's attempts.
#pragma once

#include "EchoMatch.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The request data of every echo of the probe: these 42 characters and
// their terminating zero byte, 43 bytes in all.
constexpr char kEchoRequestData[] = "qwertyuiopasdfghjklzxcvbnm,,.;'[]123456789";
constexpr size_t kEchoRequestSize = sizeof kEchoRequestData;

// What became of one echo request.
struct EchoResult {
    enum class Kind {
        Answered,    // our echo reply came back
        TimedOut,    // nothing of ours came back in time
        IcmpError,   // an ICMP error about our echo came back: see `icmp`
        NotSent,     // the system refused to send it: see `sendError`
        NoFacility,  // there is no echo facility: nothing can be sent at all (sendError:
                     // why none could be opened, where known)
    };
    Kind kind = Kind::NoFacility;
    IcmpError icmp;       // IcmpError: the error's type and code
    int sendError = 0;    // NotSent: the errno of the send
    IpAddress from;       // Answered, IcmpError: who sent it; none (AF_UNSPEC) when unknown
};

// Why an echo went unanswered, in the terms a user is told.
enum class EchoReason {
    Answered,
    NoReply,                     // time-out, or a send failure of no other kind
    NetworkUnreachable,          // ICMP network unreachable (or unknown), ICMPv6 no route, or no route to the
                                 // network
    HostUnreachable,             // ICMP host unreachable (or unknown), ICMPv6 address unreachable, or no route
                                 // to the host
    AdministrativelyProhibited,  // ICMP communication administratively prohibited (net, host or filter); ICMPv6
                                 // administratively prohibited, source address failed policy, reject route
    OtherIcmpError,              // any other ICMP error (port unreachable, time exceeded, ...)
    NoFacility,
    NotPermitted,                // no facility, as the system lets this user open no ICMP socket
};
EchoReason ReasonOf(const EchoResult& result);

// Sends echo requests, one at a time.  The poll uses the system's
// IcmpEchoSocket; tests put a facility of their own in its place.
class EchoFacility {
public:
    virtual ~EchoFacility() = default;
    // Sends one echo request carrying `payload` to `destination` and waits
    // up to `timeout` for an answer that is ours (see MatchEchoMessage).
    // Never throws; a failure is a result.
    virtual EchoResult Echo(const IpAddress& destination, std::string_view payload,
                            std::chrono::milliseconds timeout) = 0;
};

// An ICMP socket to send echoes from, as OpenEchoSocket leaves it.
enum class EchoSocketKind { None, PingSocket, RawSocket };
struct EchoSocket {
    int fd = -1;  // -1: no socket could be had (kind None)
    EchoSocketKind kind = EchoSocketKind::None;
    uint16_t identifier = 0;  // the echo identifier the socket's echoes carry
    int error = 0;            // kind None: the errno of the last attempt to open one
};

// Opens a ping socket (SOCK_DGRAM/IPPROTO_ICMP, or IPPROTO_ICMPV6 for
// AF_INET6) where the system permits one, with ICMP errors queued
// (IP_RECVERR, IPV6_RECVERR), else a raw socket that lets only the messages
// about echoes in.  The echo identifier is chosen at random, so that nobody
// off the path can forge an answer or an error that passes for ours.
// `flags` are added to the socket type (SOCK_CLOEXEC always is).  The
// caller closes the descriptor.
EchoSocket OpenEchoSocket(int flags, sa_family_t family = AF_INET);

// The echo prober: echoes to any number of destinations in flight on one
// ICMP socket per address family, each attempt told apart by the sequence
// number it holds (one table from sequence to attempt for both families),
// every message checked by the one predicate MatchEchoMessage.  The IPv4
// socket opens with the prober; the ICMPv6 socket the first time an echo
// goes to an IPv6 destination, so that a system without IPv6 probes IPv4
// as well as ever.  The single poll's echoes are this prober for one
// device (IcmpEchoSocket); the sweep's are the same prober for many.
class EchoProber {
public:
    // `expectedInFlight` sizes the socket's receive buffer, so that a burst
    // of replies is kept until it is read.
    explicit EchoProber(size_t expectedInFlight = 1);
    ~EchoProber();
    EchoProber(const EchoProber&) = delete;
    EchoProber& operator=(const EchoProber&) = delete;

    // The socket of a family: None until it is opened (the ICMPv6 one
    // opens at the first echo to an IPv6 destination), and where none
    // could be had.
    EchoSocketKind Kind(sa_family_t family = AF_INET) const { return SocketOf(family).kind; }
    // Why a family has no socket: the errno of opening it (0 while it has
    // one, or has not been asked for).
    int OpenError(sa_family_t family = AF_INET) const { return SocketOf(family).error; }
    // The descriptors to wait on for what Receive reads: the sockets open.
    std::vector<int> Fds() const;

    // Sends one echo for `tag` to `destination`.  0 with the sequence
    // number the attempt holds until Release, or the errno of the send
    // (nothing held then; EBUSY when every sequence number is held,
    // ENOTSOCK when there is no socket for the destination's family).
    int Send(uint64_t tag, const IpAddress& destination, std::string_view payload, uint16_t& sequence);
    // One echo of a batch: what Send takes, and what it gives back.
    struct Echo {
        uint64_t tag = 0;
        IpAddress destination;
        uint16_t sequence = 0;  // held until Release when `error` is 0
        int error = 0;          // as the single Send gives it; EBUSY for every
                                // echo from the first that found no free sequence number
    };
    // Sends `count` echoes, each as the single Send would, in fewer system
    // calls.
    void Send(Echo* echoes, size_t count, std::string_view payload);
    // The attempt is over: what comes for it from now on is not ours.
    void Release(uint16_t sequence);

    // What became of an attempt that is still held: Answered or IcmpError.
    struct Seen {
        uint64_t tag;
        uint16_t sequence;
        EchoResult result;
        // When the message came: the kernel's stamp where it gives one.
        std::chrono::steady_clock::time_point arrival = std::chrono::steady_clock::now();
    };
    // Reads what has arrived (a bounded number of messages, without
    // waiting) and gives each message about an attempt still held.
    std::vector<Seen> Receive();

private:
    struct Attempt {  // one slot for every sequence number of the same low bits
        uint64_t tag = 0;
        uint32_t v4 = 0;        // an IPv4 destination (network byte order)
        uint16_t sequence = 0;  // the sequence number that holds the slot
        bool held = false;
        bool v6 = false;        // the destination is in destinations6
    };
    IpAddress DestinationOf(const Attempt& a) const;
    // The attempt a sequence number holds, if any.
    Attempt* Held(uint16_t sequence);
    const EchoSocket& SocketOf(sa_family_t family) const { return family == AF_INET6 ? sock6 : sock; }
    void SetUpReceiving(int fd) const;  // arrival stamps and the receive buffer
    void ReceiveFrom(const EchoSocket& s, std::vector<Seen>& seen);
    void Flush(Echo* echoes, const size_t* run, size_t count, int fd);
    void Take(const EchoSocket& s, const uint8_t* message, size_t length, const sockaddr_storage& from,
              socklen_t fromLength, std::vector<Seen>& seen);
    std::optional<Seen> ReceiveQueuedError(const EchoSocket& s, bool& any);
    std::optional<Seen> Classify(const EchoSocket& s, const IpAddress& source, const uint8_t* icmp, size_t length);

    size_t expectedInFlight;
    EchoSocket sock;          // ICMP, for IPv4 destinations
    EchoSocket sock6;         // ICMPv6, for IPv6 destinations, from the first echo to one
    bool sock6Tried = false;  // sock6 is asked for once only
    // By the sequence number's low bits: room for twice the attempts
    // expected in flight (the whole sequence space for a large sweep), so
    // that a single poll does not keep a table for 65,536.
    std::vector<Attempt> attempts;
    // IPv6 destinations by sequence number: a slot keeps four octets.
    std::unordered_map<uint16_t, IpAddress> destinations6;
    uint16_t nextSequence;
    // Messages taken by one system call, and the room for each.
    static constexpr unsigned kReadBatch = 32;
    static constexpr size_t kMessageRoom = 2048;
    uint8_t packet[kMessageRoom];
    struct ReadBatch;  // made at the first read
    std::unique_ptr<ReadBatch> batch;
    // Echoes sent by one system call at most.
    static constexpr size_t kSendBatch = 64;
    struct Outbox;  // made at the first batch
    std::unique_ptr<Outbox> outbox;
};

// The system's echo facility: the echo prober for one echo at a time.  A
// ping socket where the system permits one, else a raw socket; with
// neither, every echo gives NoFacility.
class IcmpEchoSocket final : public EchoFacility {
public:
    using Kind = EchoSocketKind;

    IcmpEchoSocket();
    ~IcmpEchoSocket() override;
    IcmpEchoSocket(const IcmpEchoSocket&) = delete;
    IcmpEchoSocket& operator=(const IcmpEchoSocket&) = delete;

    // The socket kind for a family: the ICMPv6 socket is None until the
    // first echo to an IPv6 destination.
    Kind SocketKind(sa_family_t family = AF_INET) const { return prober.Kind(family); }
    EchoResult Echo(const IpAddress& destination, std::string_view payload,
                    std::chrono::milliseconds timeout) override;

private:
    EchoProber prober;
};

// The ping target as text: what inet_aton reads is IPv4 (so "127.1" is
// 127.0.0.1); else an IPv6 literal with an optional "%zone" (see
// ParseIpAddress); false for text that is neither.
bool ParsePingTarget(const std::string& text, IpAddress& address);

// Sends up to three echo requests with kEchoRequestData to `pingTarget`
// (IPv4 or IPv6 address text), one at a time, waiting 1000, 2000 and
// 3000 ms for each; gives true at the first one answered.  Gives false
// without sending anything when the target is no address (see
// ParsePingTarget) or the facility has nothing to send with.  `lastAttempt`,
// when given, receives what became of the last echo (NotSent with EINVAL
// for a target that is no address).
bool ProbeEcho(EchoFacility& echo, const std::string& pingTarget, EchoResult* lastAttempt = nullptr);
