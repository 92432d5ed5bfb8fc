// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpRequest.h"
#include "EngineInternals.h"
#include "SnmpSession.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <chrono>
#include <cstring>

namespace {

constexpr size_t kMaxOidLength = 128;

// Sub-identifiers written out in decimal, as in "1.3.6.1.2.1.1.1.0" or with a
// leading dot: read as the library reads them, without its walk of the MIB
// tree (a sweep asks this of every device).  0 when the text is anything
// else, or anything the library might read another way (a prefix put
// before a relative name, octal or hexadecimal numbers).
size_t ParseNumericOid(const char* text, oid* buffer) {
    const char* p = text;
    if (*p == '.')
        ++p;
    else if (netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_READ_UCD_STYLE_OID))
        return 0;
    size_t length = 0;
    for (;;) {
        uint64_t value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (++digits > 10) return 0;
            value = value * 10 + static_cast<uint64_t>(*p - '0');
        }
        // The library reads "010" as octal: such a text goes to it.
        if (digits == 0 || (digits > 1 && p[-digits] == '0') || value > 0xffffffffu || length == kMaxOidLength)
            return 0;
        buffer[length++] = static_cast<oid>(value);
        if (*p == '\0') return length;
        if (*p++ != '.') return 0;
    }
}

// Converts an OID text; what the library produced before it stopped is kept.
size_t ParseOid(const char* text, oid* buffer) {
    if (text == nullptr) return 0;
    if (const size_t length = ParseNumericOid(text, buffer)) return length;
    size_t length = kMaxOidLength;
    // A failure is not reported: the binding gets whatever was converted.
    (void) read_objid(text, buffer, &length);
    return length <= kMaxOidLength ? length : 0;
}

netsnmp_session* LibrarySession(SnmpSession* session) {
    if (session == nullptr || session->Handle() == nullptr)
        return nullptr;
    return snmp_sess_session(session->Handle());
}

}  // namespace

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

// A session's requests are made here, so that the session itself needs
// nothing of them.
std::unique_ptr<SnmpRequest> SnmpSession::CreateRequest(int kind, int32_t requestId) {
    int type;
    switch (kind) {
    case RequestGetNext: type = SNMP_MSG_GETNEXT; break;
    case RequestGetBulk: type = SNMP_MSG_GETBULK; break;
    case RequestSet: type = SNMP_MSG_SET; break;
    default: type = SNMP_MSG_GET; break;
    }
    netsnmp_pdu* pdu = snmp_pdu_create(type);
    pdu->reqid = requestId;
    auto request = std::make_unique<SnmpRequest>(pdu, this);
    if (settings.version < SnmpV3)
        request->SetCommunity(settings.community.c_str());
    return request;
}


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
    netsnmp_pdu* outgoing = pdu;
    pdu = nullptr;  // the engine's from here on
    SnmpEngine* engine = session != nullptr ? session->Engine() : nullptr;
    if (engine == nullptr) {
        // No library session to take the PDU: it stays ours to free.
        snmp_free_pdu(outgoing);
        if (session != nullptr && session->failure.code == 0) {
            session->failure.code = SNMPERR_BAD_SESSION;
            session->failure.text = snmp_api_errstring(SNMPERR_BAD_SESSION);
        }
        return nullptr;
    }
    // The engine for this one exchange, driven until it ends: engine
    // discovery first when needed, each step within its own time-outs,
    // whatever the network sends meanwhile.
    SnmpExchangeEnd end = engine->impl->Run(*session, outgoing, endOnUnreadable);
    if (!end.response) return nullptr;
    EstimateAttempts(end.elapsedMs, LibrarySession(session)->timeout, end.response->attempts,
                     end.response->responseTime);
    return std::move(end.response);
}

bool SnmpRequest::Start(uint64_t tag) {
    if (sent) return false;
    sent = true;
    netsnmp_pdu* outgoing = pdu;
    pdu = nullptr;
    SnmpEngine* engine = session != nullptr ? session->Engine() : nullptr;
    if (engine == nullptr) {
        snmp_free_pdu(outgoing);
        return false;
    }
    engine->impl->Start(*session, outgoing, tag, false, endOnUnreadable);
    return true;
}

