// SPDX-License-Identifier: BSD-3-Clause
// The ICMP echo probe that the poll runs before its SNMP GET: an echo
// facility (one echo request at a time, with what became of it), the
// system's facility on an ICMP socket, and the probe's attempts.
#pragma once

#include "EchoMatch.h"

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
        NoFacility,  // there is no echo facility: nothing can be sent at all
    };
    Kind kind = Kind::NoFacility;
    IcmpError icmp;       // IcmpError: the error's type and code
    int sendError = 0;    // NotSent: the errno of the send
    uint32_t from = 0;    // Answered, IcmpError: who sent it (network byte order), 0 when unknown
};

// Why an echo went unanswered, in the terms a user is told.
enum class EchoReason {
    Answered,
    NoReply,                     // time-out, or a send failure of no other kind
    NetworkUnreachable,          // ICMP network unreachable (or unknown), or no route to the network
    HostUnreachable,             // ICMP host unreachable (or unknown), or no route to the host
    AdministrativelyProhibited,  // ICMP communication administratively prohibited (net, host or filter)
    OtherIcmpError,              // any other ICMP error (port unreachable, time exceeded, ...)
    NoFacility,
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
    virtual EchoResult Echo(in_addr destination, std::string_view payload, std::chrono::milliseconds timeout) = 0;
};

// An ICMP socket to send echoes from, as OpenEchoSocket leaves it.
enum class EchoSocketKind { None, PingSocket, RawSocket };
struct EchoSocket {
    int fd = -1;  // -1: no socket could be had (kind None)
    EchoSocketKind kind = EchoSocketKind::None;
    uint16_t identifier = 0;  // the echo identifier the socket's echoes carry
};

// Opens a ping socket (SOCK_DGRAM/IPPROTO_ICMP) where the system permits
// one, with ICMP errors queued (IP_RECVERR), else a raw socket that lets
// only the messages about echoes in.  The echo identifier is chosen at
// random, so that nobody off the path can forge an answer or an error that
// passes for ours.  `flags` are added to the socket type (SOCK_CLOEXEC
// always is).  The caller closes the descriptor.
EchoSocket OpenEchoSocket(int flags);

// Sends one echo request with `identifier`, `sequence` and `payload` to
// `destination` (network byte order); 0 or the errno.
int SendEchoRequest(int fd, uint32_t destination, uint16_t identifier, uint16_t sequence, std::string_view payload);

// The echo prober: echoes to any number of destinations in flight on one
// ICMP socket, each attempt told apart by the sequence number it holds
// (a table from sequence to attempt), every message checked by the one
// predicate MatchEchoMessage.  The single poll's echoes are this prober for
// one device (IcmpEchoSocket); the sweep's are the same prober for many.
class EchoProber {
public:
    // `expectedInFlight` sizes the socket's receive buffer, so that a burst
    // of replies is kept until it is read.
    explicit EchoProber(size_t expectedInFlight = 1);
    ~EchoProber();
    EchoProber(const EchoProber&) = delete;
    EchoProber& operator=(const EchoProber&) = delete;

    EchoSocketKind Kind() const { return sock.kind; }
    int Fd() const { return sock.fd; }
    bool Usable() const { return sock.fd >= 0; }

    // Sends one echo for `tag` to `destination` (network byte order).  0
    // with the sequence number the attempt holds until Release, or the
    // errno of the send (nothing held then; EBUSY when every sequence
    // number is held, ENOTSOCK when there is no socket).
    int Send(uint64_t tag, uint32_t destination, std::string_view payload, uint16_t& sequence);
    // The attempt is over: what comes for it from now on is not ours.
    void Release(uint16_t sequence);

    // What became of an attempt that is still held: Answered or IcmpError.
    struct Seen {
        uint64_t tag;
        uint16_t sequence;
        EchoResult result;
    };
    // Reads what has arrived (a bounded number of messages, without
    // waiting) and gives each message about an attempt still held.
    std::vector<Seen> Receive();

private:
    struct Attempt {
        bool held = false;
        uint64_t tag = 0;
        uint32_t destination = 0;
    };
    std::optional<Seen> ReceiveQueuedError(bool& any);
    std::optional<Seen> Classify(uint32_t source, const uint8_t* icmp, size_t length);

    EchoSocket sock;
    std::vector<Attempt> attempts;  // by sequence number
    uint16_t nextSequence;
    uint8_t packet[2048];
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

    Kind SocketKind() const { return prober.Kind(); }
    EchoResult Echo(in_addr destination, std::string_view payload, std::chrono::milliseconds timeout) override;

private:
    EchoProber prober;
};

// The ping target as text, read as inet_aton reads an address (so
// "127.1" is 127.0.0.1); false for text that is no address.
bool ParsePingTarget(const std::string& text, in_addr& address);

// Sends up to three echo requests with kEchoRequestData to `pingTarget`
// (dotted IPv4 text), one at a time, waiting 1000, 2000 and 3000 ms for
// each; gives true at the first one answered.  Gives false without sending
// anything when the target is no IPv4 address (see ParsePingTarget) or the
// facility has nothing to send with.  `lastAttempt`, when given, receives what became of
// the last echo (NotSent with EINVAL for a target that is no address).
bool ProbeEcho(EchoFacility& echo, const std::string& pingTarget, EchoResult* lastAttempt = nullptr);
