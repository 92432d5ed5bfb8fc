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
#include <string>
#include <string_view>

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
// only the messages about echoes in.  `flags` are added to the socket type
// (SOCK_CLOEXEC always is).  The caller closes the descriptor.
EchoSocket OpenEchoSocket(int flags);

// Sends one echo request with `identifier`, `sequence` and `payload` to
// `destination` (network byte order); 0 or the errno.
int SendEchoRequest(int fd, uint32_t destination, uint16_t identifier, uint16_t sequence, std::string_view payload);

// The system's echo facility: one ICMP socket, opened when the object is
// made and closed with it.  A ping socket (SOCK_DGRAM/IPPROTO_ICMP) where
// the system permits one, else a raw socket; with neither, every echo gives
// NoFacility.
class IcmpEchoSocket final : public EchoFacility {
public:
    using Kind = EchoSocketKind;

    IcmpEchoSocket();
    ~IcmpEchoSocket() override;
    IcmpEchoSocket(const IcmpEchoSocket&) = delete;
    IcmpEchoSocket& operator=(const IcmpEchoSocket&) = delete;

    Kind SocketKind() const { return sock.kind; }
    EchoResult Echo(in_addr destination, std::string_view payload, std::chrono::milliseconds timeout) override;

private:
    using Clock = std::chrono::steady_clock;

    // Waits until the socket has something to read or the deadline passes;
    // gives poll()'s revents, 0 at the deadline.
    short Wait(Clock::time_point deadline);
    // Reads one message and gives what it says about our echo, nothing when
    // it is not about our echo.
    std::optional<EchoResult> Receive(const EchoExpectation& expected);
    // The same for one ICMP error queued on a ping socket.
    std::optional<EchoResult> ReceiveQueuedError(const EchoExpectation& expected);

    EchoSocket sock;
    uint16_t sequence = 0;
};

// Sends up to three echo requests with kEchoRequestData to `pingTarget`
// (dotted IPv4 text), one at a time, waiting 1000, 2000 and 3000 ms for
// each; gives true at the first one answered.  Gives false without sending
// anything when the target is not a dotted IPv4 address or the facility has
// nothing to send with.  `lastAttempt`, when given, receives what became of
// the last echo (NotSent with EINVAL for a target that is no address).
bool ProbeEcho(EchoFacility& echo, const std::string& pingTarget, EchoResult* lastAttempt = nullptr);
