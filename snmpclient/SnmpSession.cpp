// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpSession.h"
#include "SnmpExchange.h"
#include "SnmpLibraryLog.h"
#include "SnmpRequest.h"
#include "SnmpValues.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <openssl/crypto.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char* CopyText(const std::string& text) { return strdup(text.c_str()); }

// Releases what Open made for the session description.
struct DescriptionCopies {
    netsnmp_session& d;
    ~DescriptionCopies() {
        free(d.peername);
        free(d.community);
        free(d.securityName);
        free(d.securityAuthProto);
        free(d.securityPrivProto);
        OPENSSL_cleanse(d.securityAuthKey, sizeof d.securityAuthKey);
        OPENSSL_cleanse(d.securityPrivKey, sizeof d.securityPrivKey);
    }
};

// A key from a passphrase with the authentication protocol's hash; false
// when the library made none (it refuses passphrases under 8 characters).
bool DeriveKey(const netsnmp_session& d, const std::string& passphrase, u_char* key, size_t& keyLength,
               size_t capacity) {
    if (!PassphraseUsable(passphrase)) return false;  // checked here: the library would log it
    keyLength = capacity;
    return generate_Ku(d.securityAuthProto, d.securityAuthProtoLen,
                       reinterpret_cast<const u_char*>(passphrase.data()), passphrase.size(), key,
                       &keyLength) == SNMPERR_SUCCESS &&
           keyLength > 0;
}

}  // namespace

// The library's checks on what a session reads, run for every datagram of
// the session's socket before and after it is parsed.
struct SnmpSessionHooks {
    // Only datagrams from the address and port the requests go to.
    static int FromPeer(netsnmp_session*, netsnmp_transport* transport, void* from, int fromLength) {
        if (transport == nullptr || transport->remote == nullptr ||
            transport->remote_length != static_cast<int>(sizeof(sockaddr_in)) || from == nullptr ||
            fromLength != static_cast<int>(sizeof(netsnmp_indexed_addr_pair)))
            return 0;
        sockaddr_in peer{};
        memcpy(&peer, transport->remote, sizeof peer);
        const sockaddr_in& source = static_cast<const netsnmp_indexed_addr_pair*>(from)->remote_addr.sin;
        return peer.sin_family == AF_INET && source.sin_family == AF_INET &&
               source.sin_addr.s_addr == peer.sin_addr.s_addr && source.sin_port == peer.sin_port;
    }

    // Only answers: a Response in the session's version, with its community
    // for SNMPv1/v2c; for SNMPv3 also a Report, which the library needs for
    // engine discovery and time synchronisation but which never counts as
    // the answer.
    static int Answer(netsnmp_session* sp, netsnmp_pdu* pdu, int parseResult) {
        if (parseResult != SNMP_ERR_NOERROR) return 1;  // already refused
        if (pdu == nullptr || pdu->version != sp->version) return 0;
        if (sp->version == SNMP_VERSION_3) {
            if (pdu->command == SNMP_MSG_REPORT) {
                if (auto* session = static_cast<SnmpSession*>(sp->myvoid)) {
                    session->failure.reportCode = snmpv3_get_report_type(pdu);
                    session->failure.reportOid =
                        pdu->variables != nullptr ? OidToText(pdu->variables->name, pdu->variables->name_length)
                                                  : std::string();
                }
                return 1;
            }
            return pdu->command == SNMP_MSG_RESPONSE;
        }
        return pdu->command == SNMP_MSG_RESPONSE && pdu->community != nullptr && sp->community != nullptr &&
               pdu->community_len == sp->community_len &&
               memcmp(pdu->community, sp->community, sp->community_len) == 0;
    }
};

SnmpSession::SnmpSession() {
    settings.port = 161;
}

SnmpSession::~SnmpSession() {
    Close();
}

void SnmpSession::Close() {
    if (handle != nullptr) {
        snmp_sess_close(handle);
        handle = nullptr;
    }
    abandoned.clear();  // the library that could call into them is gone
}

void* SnmpSession::Open(const SnmpSessionSettings& newSettings) {
    Close();
    settings = newSettings;
    failure = SnmpFailure();

    auto refuse = [this](int code, const std::string& text) -> void* {
        failure.code = code;
        failure.text = text;
        return nullptr;
    };

    char peerName[kPeerNameCapacity];
    int n = snprintf(peerName, sizeof peerName, "%s:%u", settings.peerAddress.c_str(), settings.port);
    if (n < 0 || static_cast<size_t>(n) >= sizeof peerName)  // refused rather than shortened
        return refuse(SNMPERR_BAD_ADDRESS, snmp_api_errstring(SNMPERR_BAD_ADDRESS));

    netsnmp_session d;
    snmp_sess_init(&d);
    DescriptionCopies copies{d};
    d.peername = strdup(peerName);
    switch (settings.version) {  // anything else leaves the library's default
    case SnmpV1: d.version = SNMP_VERSION_1; break;
    case SnmpV2c: d.version = SNMP_VERSION_2c; break;
    case SnmpV3: d.version = SNMP_VERSION_3; break;
    default: break;
    }

    if (d.version != SNMP_VERSION_3) {
        d.community = reinterpret_cast<u_char*>(CopyText(settings.community));
        d.community_len = strlen(reinterpret_cast<char*>(d.community));
    } else {
        d.securityName = CopyText(settings.userName);
        d.securityNameLen = strlen(d.securityName);

        const SnmpProtocol* auth = AuthProtocols().ByIndex(settings.authProtocol);
        if (auth == nullptr) return refuse(SNMPERR_UNSUPPORTED_SEC_LEVEL, "unknown authentication protocol");
        d.securityAuthProto = snmp_duplicate_objid(auth->oid, kProtocolOidLength);
        d.securityAuthProtoLen = kProtocolOidLength;
        if (auth->index == AuthNoAuth) {
            d.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        } else {
            const SnmpProtocol* priv = PrivProtocols().ByIndex(settings.privProtocol);
            if (priv == nullptr) return refuse(SNMPERR_UNSUPPORTED_SEC_LEVEL, "unknown privacy protocol");
            d.securityLevel = priv->index != PrivNoPriv ? SNMP_SEC_LEVEL_AUTHPRIV : SNMP_SEC_LEVEL_AUTHNOPRIV;
            // A key that was not derived must not be used: the library would
            // otherwise localize an all-zero one that anyone can compute.
            if (!DeriveKey(d, settings.authPassphrase, d.securityAuthKey, d.securityAuthKeyLen,
                           sizeof d.securityAuthKey))
                return refuse(SNMPERR_GENERR, "the authentication passphrase is shorter than 8 characters");
            d.securityPrivProto = snmp_duplicate_objid(priv->oid, kProtocolOidLength);
            d.securityPrivProtoLen = kProtocolOidLength;
            if (priv->index != PrivNoPriv &&
                !DeriveKey(d, settings.privPassphrase, d.securityPrivKey, d.securityPrivKeyLen,
                           sizeof d.securityPrivKey))
                return refuse(SNMPERR_GENERR, "the privacy passphrase is shorter than 8 characters");
        }
    }

    // The session is added on a transport of its own so that the checks in
    // SnmpSessionHooks see every datagram.  Engine discovery is left to the
    // first request, which bounds it by its own deadline.
    netsnmp_transport* transport = netsnmp_tdomain_transport_full("snmp", d.peername, 0, "udp", nullptr);
    if (transport == nullptr)
        return refuse(SNMPERR_BAD_ADDRESS, std::string(snmp_api_errstring(SNMPERR_BAD_ADDRESS)) + " (" +
                                               peerName + ")");
    // ICMP errors about what the session sends are queued on its socket,
    // where a request's wait reads them (see SnmpRequest::Send).
    const int one = 1;
    if (transport->sock >= 0) setsockopt(transport->sock, IPPROTO_IP, IP_RECVERR, &one, sizeof one);
    d.flags |= SNMP_FLAGS_DONT_PROBE;
    d.myvoid = this;
    handle = snmp_sess_add_ex(&d, transport, &SnmpSessionHooks::FromPeer, nullptr, &SnmpSessionHooks::Answer,
                              nullptr, nullptr, nullptr, nullptr);
    if (handle == nullptr) {
        const int code = d.s_snmp_errno != 0 ? d.s_snmp_errno : SNMPERR_GENERR;
        return refuse(code, snmp_api_errstring(code));
    }
    // The library clears the flag once the session is added; it stays set
    // so that no request starts a discovery of its own.
    snmp_sess_session(handle)->flags |= SNMP_FLAGS_DONT_PROBE;
    return handle;
}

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

bool StartSnmpLibrary(const char* applicationName, const char* debugLogFile) {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    // The library's log goes nowhere unless captured (SnmpLibraryLog.h).
    RouteSnmpLibraryLog();
    init_snmp(applicationName);
    if (debugLogFile != nullptr && debugLogFile[0] != '\0') {
        snmp_set_do_debugging(1);
        snmp_enable_filelog(debugLogFile, 0);
    }
    return true;
}

void StopSnmpLibrary(const char* applicationName) {
    snmp_shutdown(applicationName);
}

const char* SnmpLibraryVersion() {
    return netsnmp_get_version();
}

long SnmpVersionNumber(int32_t versionChoice) {
    switch (versionChoice) {
    case SnmpV1: return SNMP_VERSION_1;
    case SnmpV2c: return SNMP_VERSION_2c;
    case SnmpV3: return SNMP_VERSION_3;
    default: return 0;
    }
}
