// SPDX-License-Identifier: BSD-3-Clause
// Many GETs of sysDescr.0 at once, in one SNMP library lifetime: one
// library session per device, sent asynchronously, all waited for by the
// caller's one event loop.
//
// The caller polls Fd() together with its other descriptors and calls
// Process() when it is readable or when NextDeadline() has come.  Every
// device's wait is bounded by a steady-clock deadline of its own; nothing
// waits inside the library.  SNMPv3 engine discovery runs as one more
// asynchronous exchange before the GET, never as a blocking send.  The
// master keys are derived once, in Begin.
//
// Answers count only from the address and port the request went to (each
// session's socket is connected to its device) and, for SNMPv1 and SNMPv2c,
// only with the community that was sent; anything else is dropped and the
// wait goes on.
#pragma once

#include "SnmpSession.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using SweepClock = std::chrono::steady_clock;

// A token bucket for packets per second, shared by everything a sweep sends.
class PacketPacer {
public:
    // 0 packets per second: no limit.
    explicit PacketPacer(uint32_t packetsPerSecond = 0);
    // Takes one token when one is there.
    bool TryTake(SweepClock::time_point now);
    // When the next token is there (now when unlimited).
    SweepClock::time_point NextToken(SweepClock::time_point now) const;
    bool Limited() const { return rate != 0; }

private:
    uint32_t rate;
    double tokens;
    SweepClock::time_point last;
};

// The outcome of one device's GET.
struct SweepGetResult {
    uint64_t tag = 0;            // what the caller gave StartGet
    bool answered = false;       // a response without error status came back
    uint32_t responseMs = 0;     // from the first packet to the answer, when there was one
    std::string value;           // value text of the first binding, when answered
    std::string failure;         // why not, when not answered: the library's words
    // What the exchange saw, for a reason in plain words: the SNMPv3 report
    // (dotted counter OID, empty: none), an ICMP port-unreachable for the
    // device's port, whether its engine was discovered, an error status.
    std::string reportOid;
    bool portUnreachable = false;
    bool engineKnown = false;
    bool opened = true;
    int32_t errorStatus = 0;
    int32_t errorIndex = 0;
};

// Not copyable: it owns the library's sessions through its Impl.
class SnmpSweep {
public:
    SnmpSweep();
    ~SnmpSweep();

    // Starts the library and derives the SNMPv3 master keys once for all
    // devices.  `settings` gives everything but the peer, the port and (for
    // the proxy) the community.  False with `error` when the keys cannot be
    // derived (a passphrase the library refuses) or no event queue can be
    // had; nothing is sent then.
    bool Begin(const SnmpSessionSettings& settings, PacketPacer* pacer, std::string& error);

    // How long each exchange (engine discovery, the GET) waits for its
    // answer, and how often its packet is sent again before it gives up.
    // Default 3 s and no resend; set before the first StartGet.
    void SetTiming(SweepClock::duration timeout, int retries);

    // Starts the GET for one device.  The result comes from TakeFinished,
    // at once when the session cannot be opened.  The first packet goes out
    // only when the pacer gives a token.
    void StartGet(uint64_t tag, uint32_t address, uint32_t port, const std::string& community);

    // The descriptor to wait on for readability.
    int Fd() const;
    // The earliest moment Process must run even without readable input.
    bool NextDeadline(SweepClock::time_point& when) const;
    // Reads what has arrived, sends what the pacer allows, ends the waits
    // whose deadline has passed.  Does not block.
    void Process(SweepClock::time_point now);
    // Moves the finished devices' results out.
    std::vector<SweepGetResult> TakeFinished();

    size_t InFlight() const;

    // Closes what is still open and stops the library.
    void End();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
