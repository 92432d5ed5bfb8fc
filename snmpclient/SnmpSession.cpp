// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpSession.h"
#include "EngineInternals.h"
#include "SnmpExchange.h"
#include "SnmpLibraryLog.h"
#include "SnmpValues.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <openssl/crypto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
// when none can be made (the library refuses passphrases under 8
// characters).  The engine derives each passphrase's key once.
bool DeriveKey(SnmpEngine::Impl& engine, const netsnmp_session& d, const std::string& passphrase, u_char* key,
               size_t& keyLength, size_t capacity) {
    if (!PassphraseUsable(passphrase)) return false;  // checked here: the library would log it
    keyLength = capacity;
    return engine.DeriveMasterKey(d.securityAuthProto, d.securityAuthProtoLen, passphrase, key, keyLength);
}

// The user the library keeps for this very engine and name, or null.  Not
// usm_get_user, which gives the library's own user for discovery when
// asked for the empty name and none is kept.
struct usmUser* UserOfEngine(const std::string& engineId, const std::string& name) {
    for (struct usmUser* u = usm_get_userList(); u != nullptr; u = u->next)
        if (u->name != nullptr && name == u->name && u->engineID != nullptr && u->engineIDLen == engineId.size() &&
            memcmp(u->engineID, engineId.data(), engineId.size()) == 0)
            return u;
    return nullptr;
}

}  // namespace

// The library's checks on what a session reads, run for every datagram of
// the session's socket before and after it is parsed.
struct SnmpSessionHooks {
    // SNMPv1/v2c: only datagrams from the address and port the requests go
    // to.  SNMPv3: the engine routed the message here by the message ID of
    // an outstanding request, drawn at random; whether it also counts at
    // once depends on its security level (Answer).
    static int FromPeer(netsnmp_session* sp, netsnmp_transport* transport, void* from, int fromLength) {
        if (sp != nullptr && sp->version == SNMP_VERSION_3) return 1;
        if (transport == nullptr || transport->remote == nullptr || from == nullptr ||
            fromLength != static_cast<int>(sizeof(netsnmp_indexed_addr_pair)))
            return 0;
        IpAddress peer, source;
        uint16_t peerPort = 0, sourcePort = 0;
        const auto& sent = static_cast<const netsnmp_indexed_addr_pair*>(from)->remote_addr;
        return IpAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(transport->remote),
                                       static_cast<socklen_t>(transport->remote_length), peer, &peerPort) &&
               IpAddress::FromSockaddr(&sent.sa, sizeof sent, source, &sourcePort) && source == peer &&
               sourcePort == peerPort;
    }

    // Only answers: a Response in the session's version, with its community
    // for SNMPv1/v2c; for SNMPv3 also a Report, which the library needs for
    // engine discovery and time synchronisation and which ends the step it
    // answers with the report as its outcome.
    static int Answer(netsnmp_session* sp, netsnmp_pdu* pdu, int parseResult) {
        if (parseResult != SNMP_ERR_NOERROR) {  // already refused
            NoteUnreadable(sp, pdu, parseResult);
            return 1;
        }
        if (pdu == nullptr || pdu->version != sp->version) return 0;
        if (sp->version == SNMP_VERSION_3) {
            // Authentication proves who answered, and so does the peer's own
            // address and port; a message with neither waits with the engine
            // until the step times out, so that the peer's own answer wins.
            auto* session = static_cast<SnmpSession*>(sp->myvoid);
            if (pdu->securityLevel < SNMP_SEC_LEVEL_AUTHNOPRIV && session != nullptr &&
                session->engine != nullptr && session->engine->impl->HoldUnverified(session->channel))
                return 0;
            if (pdu->command == SNMP_MSG_REPORT) {
                if (session != nullptr) {
                    session->failure.reportCode = snmpv3_get_report_type(pdu);
                    session->failure.reportAuthenticated = pdu->securityLevel > SNMP_SEC_LEVEL_NOAUTH;
                    session->failure.reportOid =
                        pdu->variables != nullptr ? OidToText(pdu->variables->name, pdu->variables->name_length)
                                                  : std::string();
                }
                return 1;
            }
            return pdu->command == SNMP_MSG_RESPONSE;
        }
        return pdu->command == SNMP_MSG_RESPONSE && CommunityAccepted(sp, pdu);
    }

    static bool CommunityAccepted(netsnmp_session* sp, netsnmp_pdu* pdu) {
        if (pdu->community == nullptr) return false;
        const std::string_view answered(reinterpret_cast<const char*>(pdu->community), pdu->community_len);
        const auto* session = static_cast<const SnmpSession*>(sp->myvoid);
        return (sp->community != nullptr &&
                answered == std::string_view(reinterpret_cast<const char*>(sp->community), sp->community_len)) ||
               (session != nullptr && session->alsoAccepted && answered == *session->alsoAccepted);
    }

    // A message the library could not read to its end, noted on the
    // running exchange when what was read of it makes it a Response to that
    // request: its request ID, and the session's community (SNMPv1/v2c) or
    // a security model that took it at the session's level (SNMPv3: the
    // library reports a parse error only once that model has let it in;
    // the engine routed it by the request's message ID).
    static void NoteUnreadable(netsnmp_session* sp, netsnmp_pdu* pdu, int parseResult) {
        auto* session = sp != nullptr ? static_cast<SnmpSession*>(sp->myvoid) : nullptr;
        if (session == nullptr || session->handle == nullptr || pdu == nullptr ||
            pdu->command != SNMP_MSG_RESPONSE || pdu->version != sp->version)
            return;
        const bool fromPeer = sp->version == SNMP_VERSION_3
                                  ? parseResult == SNMPERR_ASN_PARSE_ERR && pdu->securityLevel == sp->securityLevel
                                  : CommunityAccepted(sp, pdu);
        if (!fromPeer) return;
        SnmpEngine::Impl::Channel* c = session->engine->impl->Find(session->channel);
        if (c != nullptr && c->x && !c->x->released && c->x->requestId == pdu->reqid) c->x->unreadable = true;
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
        bool lastForPeer = false;
        std::unique_ptr<SnmpExchange> running = engine->impl->RemoveChannel(channel, lastForPeer);
        if (running) abandoned.push_back(std::move(running));
        // What the library keeps for the peer's engine goes with the last
        // session that talks to it, so that a run over many devices keeps
        // no more than the devices in flight.
        netsnmp_session* ls = snmp_sess_session(handle);
        std::string engineId;
        std::string user;
        if (lastForPeer && ls != nullptr && ls->securityEngineIDLen != 0) {
            engineId.assign(reinterpret_cast<const char*>(ls->securityEngineID), ls->securityEngineIDLen);
            if (ls->securityName != nullptr) user = ls->securityName;
        }
        snmp_sess_close(handle);
        handle = nullptr;
        channel = 0;
        if (!engineId.empty()) {
            auto* id = reinterpret_cast<u_char*>(engineId.data());
            if (struct usmUser* u = UserOfEngine(engineId, user)) {
                usm_remove_user(u);
                usm_free_user(u);
            }
            free_enginetime(id, engineId.size());
        }
    }
    abandoned.clear();  // the library that could call into them is gone
}

void* SnmpSession::Open(const SnmpSessionSettings& newSettings, SnmpEngine* onEngine) {
    Close();
    settings = newSettings;
    failure = SnmpFailure();
    alsoAccepted.reset();
    if (onEngine == nullptr) {
        if (!ownEngine) ownEngine = std::make_unique<SnmpEngine>();
        onEngine = ownEngine.get();
    }
    engine = onEngine;

    auto refuse = [this](int code, const std::string& text) -> void* {
        failure.code = code;
        failure.text = text;
        return nullptr;
    };

    // The library's name of the peer: a.b.c.d:PORT, or udp6:[ADDRESS%ZONE]:PORT
    // (the zone as its number), from which it keeps the peer's engine apart.
    IpAddress address;
    const bool parsed = ParseIpAddress(settings.peerAddress, address);
    std::string host = settings.peerAddress;
    if (parsed && address.IsV6()) {
        IpAddress bare = address;
        bare.scope = 0;
        host = "udp6:[" + bare.Text() + (address.scope != 0 ? "%" + std::to_string(address.scope) : "") + "]";
    }
    // "host:port", without formatted printing (a sweep opens a session for
    // every device).
    const std::string peerNameText = host + ':' + std::to_string(settings.port);
    if (peerNameText.size() >= kPeerNameCapacity)  // refused rather than shortened
        return refuse(SNMPERR_BAD_ADDRESS, snmp_api_errstring(SNMPERR_BAD_ADDRESS));
    const char* peerName = peerNameText.c_str();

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
            if (!DeriveKey(*engine->impl, d, settings.authPassphrase, d.securityAuthKey, d.securityAuthKeyLen,
                           sizeof d.securityAuthKey))
                return refuse(SNMPERR_GENERR, "the authentication passphrase is shorter than 8 characters");
            d.securityPrivProto = snmp_duplicate_objid(priv->oid, kProtocolOidLength);
            d.securityPrivProtoLen = kProtocolOidLength;
            if (priv->index != PrivNoPriv &&
                !DeriveKey(*engine->impl, d, settings.privPassphrase, d.securityPrivKey, d.securityPrivKeyLen,
                           sizeof d.securityPrivKey))
                return refuse(SNMPERR_GENERR, "the privacy passphrase is shorter than 8 characters");
        }
    }

    if (settings.port > 0xffff || !parsed)
        return refuse(SNMPERR_BAD_ADDRESS, std::string(snmp_api_errstring(SNMPERR_BAD_ADDRESS)) + " (" +
                                               peerName + ")");
    std::string why;
    if (!engine->Ready(&why, address.family))
        return refuse(SNMPERR_BAD_SENDTO, std::string("no UDP socket: ") + why);
    // The session sends and receives through the engine's socket; the
    // checks in SnmpSessionHooks see every datagram routed to it.  Engine
    // discovery is left to the engine, which bounds it by its own time-out.
    netsnmp_transport* transport = engine->impl->AddChannel(*this, address, static_cast<uint16_t>(settings.port),
                                                            d.version == SNMP_VERSION_3, peerNameText);
    if (transport == nullptr) return refuse(SNMPERR_MALLOC, snmp_api_errstring(SNMPERR_MALLOC));
    d.flags |= SNMP_FLAGS_DONT_PROBE;
    d.myvoid = this;
    handle = snmp_sess_add_ex(&d, transport, &SnmpSessionHooks::FromPeer, nullptr, &SnmpSessionHooks::Answer,
                              nullptr, nullptr, nullptr, nullptr);
    if (handle == nullptr) {
        bool last = false;
        engine->impl->RemoveChannel(channel, last);
        channel = 0;
        const int code = d.s_snmp_errno != 0 ? d.s_snmp_errno : SNMPERR_GENERR;
        return refuse(code, snmp_api_errstring(code));
    }
    // The library clears the flag once the session is added; it stays set
    // so that no request starts a discovery of its own.
    snmp_sess_session(handle)->flags |= SNMP_FLAGS_DONT_PROBE;
    return handle;
}

int SnmpSessionAcceptsAnswer(netsnmp_session* sp, netsnmp_pdu* pdu, int parseResult) {
    return SnmpSessionHooks::Answer(sp, pdu, parseResult);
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
