// SPDX-License-Identifier: BSD-3-Clause
#include "EngineDiscovery.h"

#include "SnmpRequest.h"
#include "SnmpSession.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The engine ID as the agent sent it: the library keeps it with the 6-octet
// peer suffix (the peer's address, then its port low-order octet first)
// appended, which is left off here.
std::string WireEngineIdHex(const netsnmp_session& s, const std::string& address, uint32_t port) {
    size_t length = s.securityEngineIDLen;
    in_addr peer{};
    if (length > 6 && inet_pton(AF_INET, address.c_str(), &peer) == 1) {
        unsigned char suffix[6];
        memcpy(suffix, &peer.s_addr, 4);
        suffix[4] = static_cast<unsigned char>(port & 0xff);
        suffix[5] = static_cast<unsigned char>((port >> 8) & 0xff);
        if (memcmp(s.securityEngineID + length - 6, suffix, 6) == 0) length -= 6;
    }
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
                found.engineId = WireEngineIdHex(*s, address, port);
            }
        }
    }
    StopSnmpLibrary(kApplicationName);
    return found;
}
