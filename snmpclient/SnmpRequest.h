// SPDX-License-Identifier: BSD-3-Clause
// Requests and responses of the SNMP client layer.  A request owns its PDU
// until it is sent; from then on the library owns it.  A response owns the
// answer's PDU and views onto its variable bindings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct snmp_pdu;
struct variable_list;
class SnmpSession;

// Request kinds: the PDU type a new request gets.
enum RequestKind : int { RequestGet = 1, RequestGetNext = 2, RequestGetBulk = 3, RequestSet = 4 };

// Milliseconds on a monotonic clock, counted from its first use.
uint64_t MillisecondClock();

// One variable binding of a response, or the placeholder that stands for a
// binding the response does not have.  Texts are made when first asked for
// and live as long as the binding.
class SnmpVarBind {
public:
    explicit SnmpVarBind(variable_list* variable = nullptr) : variable(variable) {}

    // The value as text.  The first call decides the form; later calls give
    // the same text whatever their flags.  OCTET STRING: raw when `raw`,
    // hexadecimal when `hex`, else raw if every byte is printable or white
    // space, hexadecimal otherwise.
    const char* ValueText(bool hex, bool raw);
    // The name as dotted sub-identifiers; empty for exception values.
    const char* OidText();
    // noSuchObject, noSuchInstance or endOfMibView.
    bool IsException() const;
    int64_t ValueAsInt64() const;
    uint64_t ValueAsUInt64() const;
    // The library's own rendering of name and value, whole.
    std::string LibraryText() const;

    variable_list* Variable() const { return variable; }

private:
    friend class SnmpResponse;
    variable_list* variable;            // not owned: lives in the response PDU
    std::optional<std::string> oidText;
    std::optional<std::string> valueText;
};

class SnmpResponse {
public:
    explicit SnmpResponse(snmp_pdu* pdu);
    ~SnmpResponse();
    SnmpResponse(const SnmpResponse&) = delete;
    SnmpResponse& operator=(const SnmpResponse&) = delete;

    // The PDU's error status when it lies in 1..18, else 0 (noError).
    int32_t ErrorStatus() const;
    // The PDU's error index, 0 when it has none.
    int32_t ErrorIndex() const;
    // The binding at a 1-based index, or the placeholder (texts "INVALID")
    // for an index the response does not have.
    SnmpVarBind& VarBind(int32_t index);

    snmp_pdu* Pdu() const { return pdu; }

    int32_t attempts = 1;        // estimated transmissions up to the answered one
    uint32_t responseTime = 0;   // estimated ms from the answered transmission
    int32_t count = 0;           // bindings in the response

private:
    snmp_pdu* pdu;
    std::vector<SnmpVarBind> varBinds;
};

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
};

// Estimate of the attempts and the answered attempt's time from the time a
// send took and the session's time-out: every unanswered transmission is
// taken to have cost one whole time-out (in whole seconds).  A time-out under
// one second gives one attempt that took all of the elapsed time.
void EstimateAttempts(uint32_t elapsedMs, long timeoutMicroseconds,
                      int32_t& attempts, uint32_t& responseTime);
