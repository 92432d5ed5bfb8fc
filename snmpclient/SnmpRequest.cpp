#include "SnmpRequest.h"
#include "SnmpSession.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstring>

namespace {

constexpr size_t kMaxOidLength = 128;

// Converts an OID text; what the library produced before it stopped is kept.
size_t ParseOid(const char* text, oid* buffer) {
    size_t length = kMaxOidLength;
    if (text == nullptr || !read_objid(text, buffer, &length))
        ;  // not reported: the binding gets whatever was converted
    return length <= kMaxOidLength ? length : 0;
}

netsnmp_session* LibrarySession(SnmpSession* session) {
    if (session == nullptr || session->Handle() == nullptr)
        return nullptr;
    return snmp_sess_session(session->Handle());
}

}  // namespace

uint64_t MillisecondClock() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point zero = Clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - zero).count());
}

void EstimateAttempts(uint32_t elapsedMs, long timeoutMicroseconds, int32_t& attempts, uint32_t& responseTime) {
    const uint32_t timeoutMs = static_cast<uint32_t>(timeoutMicroseconds / 1000000) * 1000u;
    if (timeoutMs == 0) {
        attempts = 1;
        responseTime = elapsedMs;
        return;
    }
    attempts = static_cast<int32_t>(elapsedMs / timeoutMs + 1);
    responseTime = elapsedMs % timeoutMs;
}

// ---- SnmpRequest -----------------------------------------------------------

SnmpRequest::SnmpRequest(snmp_pdu* pdu, SnmpSession* session) : pdu(pdu), session(session) {}

SnmpRequest::~SnmpRequest() {
    if (!sent && pdu != nullptr)
        snmp_free_pdu(pdu);
}

void SnmpRequest::AddNullVariable(const char* oidText) {
    if (sent) return;
    oid name[kMaxOidLength];
    size_t length = ParseOid(oidText, name);
    snmp_add_null_var(pdu, name, length);
}

void SnmpRequest::AddIntegerVariable(const char* oidText, int32_t value) {
    if (sent) return;
    oid name[kMaxOidLength];
    size_t length = ParseOid(oidText, name);
    long v = value;  // the library reads INTEGER values as long
    snmp_pdu_add_variable(pdu, name, length, ASN_INTEGER, &v, sizeof v);
}

void SnmpRequest::SetCommunity(const char* community) {
    if (sent) return;
    free(pdu->community);
    pdu->community = reinterpret_cast<u_char*>(strdup(community ? community : ""));
    pdu->community_len = strlen(reinterpret_cast<char*>(pdu->community));
}

void SnmpRequest::SetContextName(const char* contextName) {
    if (sent) return;
    free(pdu->contextName);
    pdu->contextName = strdup(contextName ? contextName : "");
    pdu->contextNameLen = strlen(pdu->contextName);
}

void SnmpRequest::SetNonRepeaters(int32_t nonRepeaters) {
    if (!sent) pdu->errstat = nonRepeaters;
}

void SnmpRequest::SetMaxRepetitions(int32_t maxRepetitions) {
    if (!sent) pdu->errindex = maxRepetitions;
}

void SnmpRequest::SetRetries(int32_t transmissions) {
    if (netsnmp_session* s = LibrarySession(session))
        s->retries = transmissions > 1 ? transmissions - 1 : 0;
}

void SnmpRequest::SetTimeout(float seconds) {
    if (netsnmp_session* s = LibrarySession(session))
        s->timeout = static_cast<long>(seconds * 1000000.0f);
}

std::unique_ptr<SnmpResponse> SnmpRequest::Send() {
    if (sent) return nullptr;  // a request is sent once
    sent = true;
    netsnmp_session* librarySession = LibrarySession(session);
    if (librarySession == nullptr) {
        // No library session to take the PDU: it stays ours to free.
        snmp_free_pdu(pdu);
        pdu = nullptr;
        return nullptr;
    }

    const uint32_t t0 = static_cast<uint32_t>(MillisecondClock());
    netsnmp_pdu* answer = nullptr;
    int status = snmp_sess_synch_response(session->Handle(), pdu, &answer);
    if (status != STAT_SUCCESS || answer == nullptr) {
        if (answer != nullptr) snmp_free_pdu(answer);
        return nullptr;
    }
    if (answer->command == SNMP_MSG_REPORT) {  // an SNMPv3 report is no answer
        snmp_free_pdu(answer);
        return nullptr;
    }
    auto response = std::make_unique<SnmpResponse>(answer);
    const uint32_t elapsed = static_cast<uint32_t>(MillisecondClock()) - t0;
    EstimateAttempts(elapsed, librarySession->timeout, response->attempts, response->responseTime);
    return response;
}

// ---- SnmpResponse ----------------------------------------------------------

SnmpResponse::SnmpResponse(snmp_pdu* pdu) : pdu(pdu) {
    for (netsnmp_variable_list* v = pdu ? pdu->variables : nullptr; v != nullptr; v = v->next_variable)
        varBinds.emplace_back(v);
    count = static_cast<int32_t>(varBinds.size());
}

SnmpResponse::~SnmpResponse() {
    if (pdu != nullptr)
        snmp_free_pdu(pdu);
}

int32_t SnmpResponse::ErrorStatus() const {
    long status = pdu ? pdu->errstat : 0;
    return status >= 1 && status <= 18 ? static_cast<int32_t>(status) : 0;
}

SnmpVarBind& SnmpResponse::VarBind(int32_t index) {
    if (index >= 1 && index <= count)
        return varBinds[static_cast<size_t>(index - 1)];
    static SnmpVarBind placeholder;
    if (!placeholder.oidText) placeholder.oidText = "INVALID";
    if (!placeholder.valueText) placeholder.valueText = "INVALID";
    return placeholder;
}
