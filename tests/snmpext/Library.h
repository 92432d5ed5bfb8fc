// SPDX-License-Identifier: BSD-3-Clause
// The SNMP library with its private headers, for tests that call into the
// user-based security model directly.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/lcd_time.h>
#include <net-snmp/library/scapi.h>
#include <net-snmp/library/snmpusm.h>
#include <net-snmp/library/transform_oids.h>

#include "snmpv3_peerid.h"
#include "usm_privext.h"
#include "usm_saltseed.h"

#include <string>
#include <vector>

// A session description that is never opened: enough for the security model
// to create a user record and to parse messages "received" by it.
struct UnopenedSession {
    netsnmp_session s;
    std::string peer, user, engineId;

    // engineId is the stored form (with the peer suffix when wanted).
    UnopenedSession(const std::string& peerName, const std::string& userName, const std::string& storedEngineId)
        : peer(peerName), user(userName), engineId(storedEngineId) {
        snmp_sess_init(&s);
        s.version = SNMP_VERSION_3;
        s.securityModel = SNMP_SEC_MODEL_USM;
        s.peername = peer.data();
        s.securityName = user.data();
        s.securityNameLen = user.size();
        s.securityEngineID = reinterpret_cast<u_char*>(engineId.data());
        s.securityEngineIDLen = engineId.size();
    }
    UnopenedSession(const UnopenedSession&) = delete;
    UnopenedSession& operator=(const UnopenedSession&) = delete;

    // Master keys from passphrases; sha picks SHA-1 over MD5 for both.
    void Keys(bool sha, const char* authPass, const oid* privProto, const char* privPass) {
        s.securityAuthProto = sha ? usmHMACSHA1AuthProtocol : usmHMACMD5AuthProtocol;
        s.securityAuthProtoLen = 10;
        s.securityAuthKeyLen = sizeof s.securityAuthKey;
        generate_Ku(s.securityAuthProto, 10, reinterpret_cast<const u_char*>(authPass), strlen(authPass),
                    s.securityAuthKey, &s.securityAuthKeyLen);
        s.securityPrivProto = const_cast<oid*>(privProto);
        s.securityPrivProtoLen = 10;
        s.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
        if (privPass != nullptr) {
            s.securityPrivKeyLen = sizeof s.securityPrivKey;
            generate_Ku(s.securityAuthProto, 10, reinterpret_cast<const u_char*>(privPass), strlen(privPass),
                        s.securityPrivKey, &s.securityPrivKeyLen);
        }
    }

    struct usmUser* User() const {
        return usm_get_user(reinterpret_cast<const u_char*>(engineId.data()), engineId.size(), user.c_str());
    }
};

using Bytes = std::vector<u_char>;

// n octets that differ from one another and from another seed's: keys,
// IVs and messages for the tests that compare the library with OpenSSL.
inline Bytes Pattern(size_t n, u_char seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<u_char>(seed + 7 * i);
    return b;
}

// Runs a message through the library's SNMPv3 receive path as if the
// session had received it.  Gives snmpv3_parse's result; the parsed PDU is
// handed out through pduOut when asked for, else freed.
inline int ParseIncoming(netsnmp_session* session, const std::string& message, netsnmp_pdu** pduOut = nullptr) {
    netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    pdu->msgParseModel = SNMP_MP_MODEL_SNMPv3;
    pdu->transport_data = nullptr;
    std::string copy = message;  // the parser blanks the MAC in place
    size_t length = copy.size();
    int rc = snmpv3_parse(pdu, reinterpret_cast<u_char*>(copy.data()), &length, nullptr, session);
    if (pduOut != nullptr)
        *pduOut = pdu;
    else
        snmp_free_pdu(pdu);
    return rc;
}
