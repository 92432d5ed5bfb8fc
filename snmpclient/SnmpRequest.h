// SPDX-License-Identifier: BSD-3-Clause
// Requests of the SNMP client layer.  A request owns its PDU until it is
// sent; from then on the engine (and the library) own it.  A request
// depends on its session; a session knows nothing of requests.
#pragma once

#include "SnmpResponse.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct snmp_pdu;
class SnmpSession;

// Request kinds: the PDU type a new request gets.
enum RequestKind : int { RequestGet = 1, RequestGetNext = 2, RequestGetBulk = 3, RequestSet = 4 };


class SnmpRequest {
public:
    SnmpRequest(snmp_pdu* pdu, SnmpSession* session);
    ~SnmpRequest();
    SnmpRequest(const SnmpRequest&) = delete;
    SnmpRequest& operator=(const SnmpRequest&) = delete;

    void AddNullVariable(const char* oidText);
    void AddIntegerVariable(const char* oidText, int32_t value);
    void SetCommunity(const char* community);
    void SetContextName(const char* contextName);
    void SetNonRepeaters(int32_t nonRepeaters);
    void SetMaxRepetitions(int32_t maxRepetitions);
    // Transmissions in all (1 or less: no retransmission).  Acts on the
    // library session; does nothing when the session is not open.
    void SetRetries(int32_t transmissions);
    // Seconds; acts on the library session; does nothing when it is not open.
    void SetTimeout(float seconds);
    // A Response to the request that the library cannot read to its end
    // (from the peer, with the session's community or at its security
    // level) ends the wait at once, as no answer with the session's
    // LastFailure().unreadableAnswer set, rather than the wait going on
    // for an answer that is readable.  For a request whose caller has
    // another to send in that case.
    void EndOnUnreadableAnswer() { endOnUnreadable = true; }

    // Sends the request and waits for the answer, with the retransmissions
    // and time-out set above; for SNMPv3 the peer's engine is discovered
    // first when it is not yet known, as a step with the same time-out and
    // retransmissions of its own.  Gives the response, or null when nothing
    // usable came back; then the session's LastFailure says why.  Each step
    // ends within its time-outs plus a fraction of a second, whatever
    // arrives meanwhile; a report to the request ends it at once.  The
    // response's time counts from the first packet, discovery included.
    std::unique_ptr<SnmpResponse> Send();

    // Starts the request on its session's engine without waiting: the
    // engine's TakeFinished gives its end, with `tag`.  False, with nothing
    // started and the PDU freed, when the session is not open.
    bool Start(uint64_t tag);

    snmp_pdu* Pdu() const { return pdu; }
    bool Sent() const { return sent; }

private:
    snmp_pdu* pdu;
    SnmpSession* session;   // not owned
    bool sent = false;
    bool endOnUnreadable = false;
};

// Estimate of the attempts and the answered attempt's time from the time a
// send took and the session's time-out: every unanswered transmission is
// taken to have cost one whole time-out (in whole seconds).  A time-out under
// one second gives one attempt that took all of the elapsed time.
void EstimateAttempts(uint32_t elapsedMs, long timeoutMicroseconds,
                      int32_t& attempts, uint32_t& responseTime);
