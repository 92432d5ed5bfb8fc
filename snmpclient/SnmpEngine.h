// SPDX-License-Identifier: BSD-3-Clause
// The one engine that runs SNMP exchanges, for one device or for thousands
// at once, in one event loop.
//
// Every session opened on an engine sends and receives through the
// engine's one unconnected UDP socket; what arrives is routed to its
// session: an SNMPv1/v2c message by the address and port it came from, an
// SNMPv3 message by the message ID of an outstanding request, drawn at
// random; one that is neither authenticated nor from the peer's address
// and port counts only when the step times out with nothing from the peer
// itself.  Each session runs one
// exchange at a time, as a small state machine: engine discovery first
// when SNMPv3 and the engine is not known yet, then the request, then done.
// Each step has the session's own time-out and retransmissions; nothing
// waits inside the library.
//
// One device: SnmpRequest::Send starts its request and drives the engine
// until it is done.  Many devices: the caller starts one exchange per
// device, polls Fd() with its other descriptors and calls Process() when it
// is readable or NextDeadline() has come.
#pragma once

#include "SnmpSession.h"

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct snmp_pdu;
class SnmpResponse;

using SnmpClock = std::chrono::steady_clock;

// A token bucket for packets per second, shared by everything a run sends.
class PacketPacer {
public:
    // 0 packets per second: no limit.
    explicit PacketPacer(uint32_t packetsPerSecond = 0);
    // Takes one token when one is there.
    bool TryTake(SnmpClock::time_point now);
    // When the next tokens are there for `waiting` packets (now when
    // unlimited): a batch of about 10 ms of packets when that many wait,
    // so that a paced run wakes up once per batch, not once per packet.
    SnmpClock::time_point NextToken(SnmpClock::time_point now, size_t waiting = 1) const;
    bool Limited() const { return rate != 0; }

private:
    uint32_t rate;
    double tokens;
    SnmpClock::time_point last;
};

// How one exchange ended.  What the session saw on the way (the report, an
// ICMP port unreachable, whether the engine was discovered, the library's
// words) is in the session's LastFailure.
struct SnmpExchangeEnd {
    uint64_t tag = 0;                          // what the caller gave Start
    SnmpSession* session = nullptr;
    std::unique_ptr<SnmpResponse> response;    // the Response, null when none came
    uint32_t elapsedMs = 0;                    // from the first packet (discovery included) to the end
    int32_t transmissions = 0;                 // of the request itself (discovery not counted)
};

class SnmpEngine {
public:
    // Packets go out as `pacer` allows (null: no limit).  `expectedInFlight`
    // sizes the socket's receive buffer, so that a burst of answers (or of
    // junk) does not push out an answer the kernel could have kept.
    explicit SnmpEngine(PacketPacer* pacer = nullptr, size_t expectedInFlight = 1);
    ~SnmpEngine();
    SnmpEngine(const SnmpEngine&) = delete;
    SnmpEngine& operator=(const SnmpEngine&) = delete;

    // The socket for `family` (AF_INET or AF_INET6), opened on first use;
    // false (with the errno in `error`) when none can be had.
    bool Ready(std::string* error = nullptr, sa_family_t family = AF_INET);

    // Starts an exchange of `pdu` on `session`, which must be open on this
    // engine and have no exchange running.  The PDU is the engine's from
    // here on.  Its end comes from TakeFinished, at once when nothing could
    // be sent.  The first packet goes out when the pacer gives a token.
    void Start(SnmpSession& session, snmp_pdu* pdu, uint64_t tag);

    // The descriptors to wait on for readability: the sockets opened so far.
    std::vector<int> Fds() const;
    // The earliest moment Process must run even without readable input.
    bool NextDeadline(SnmpClock::time_point& when) const;
    // The earliest time-out alone, the pacer's tokens left out: for a
    // caller whose own packets share the pacer and who waits for tokens
    // for all of them at once.
    bool NextTimeout(SnmpClock::time_point& when) const;
    // How many packets wait for the pacer's tokens: Process runs again
    // when tokens are due, and may read what has arrived then, each
    // datagram's arrival being stamped.
    size_t SendsWaiting() const;
    // Reads what has arrived, sends what the pacer allows, handles the
    // time-outs that are due.  Never blocks.  `read` false: the caller's
    // poll found none of Fds() readable, so the first read is left out.
    void Process(SnmpClock::time_point now, bool read = true);
    // Waits until the socket is readable or the next deadline, at most
    // until `limit`, then runs Process.
    void WaitAndProcess(SnmpClock::time_point limit);
    // Moves the ended exchanges out.
    std::vector<SnmpExchangeEnd> TakeFinished();
    // Exchanges started and not yet ended.
    size_t InFlight() const;

    struct Impl;

private:
    friend class SnmpSession;
    friend class SnmpRequest;
    friend struct SnmpSessionHooks;
    std::unique_ptr<Impl> impl;
};
