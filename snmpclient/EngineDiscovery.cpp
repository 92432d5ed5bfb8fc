// SPDX-License-Identifier: BSD-3-Clause
#include "EngineDiscovery.h"

#include "SnmpRequest.h"
#include "SnmpSession.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "snmpv3_peerid.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The engine ID as the agent sent it: the library keeps it with the peer
// suffix appended (snmpv3_peerid.h), which is left off here.
std::string WireEngineIdHex(const netsnmp_session& s) {
    const size_t length = snmpv3_engineID_wire_len(&s, s.securityEngineID, s.securityEngineIDLen);
    std::string hex;
    char octet[3];
    for (size_t i = 0; i < length; ++i) {
        snprintf(octet, sizeof octet, "%02x", s.securityEngineID[i]);
        hex += octet;
    }
    return hex;
}

}  // namespace

EngineDiscovery DiscoverEngine(const std::string& address, uint32_t port, double timeoutSeconds) {
    static const char kApplicationName[] = "Brenvik";
    constexpr int32_t kDiscoveryRequestId = 125;
    EngineDiscovery found;
    StartSnmpLibrary(kApplicationName, nullptr);
    {
        SnmpSessionSettings settings;
        settings.version = SnmpV3;
        settings.peerAddress = address;
        settings.port = port;
        settings.authProtocol = AuthNoAuth;
        SnmpSession session;
        if (session.Open(settings) != nullptr) {
            // Discovery runs inside the first request's send; the request
            // itself, from the empty user, is only ever refused.
            std::unique_ptr<SnmpRequest> request = session.CreateRequest(RequestGet, kDiscoveryRequestId);
            request->SetRetries(0);
            request->SetTimeout(static_cast<float>(timeoutSeconds));
            const std::unique_ptr<SnmpResponse> response = request->Send();
            const netsnmp_session* s = snmp_sess_session(session.Handle());
            if (s != nullptr && s->securityEngineIDLen != 0) {
                found.answered = true;
                found.engineId = WireEngineIdHex(*s);
            }
        }
    }
    StopSnmpLibrary(kApplicationName);
    return found;
}
