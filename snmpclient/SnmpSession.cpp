#include "SnmpSession.h"
#include "SnmpRequest.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kProtocolOidLength = 10;

// Authentication protocols by index: NoAuth, MD5, SHA1.
const oid kAuthProtocols[3][kProtocolOidLength] = {
    {1, 3, 6, 1, 6, 3, 10, 1, 1, 1},
    {1, 3, 6, 1, 6, 3, 10, 1, 1, 2},
    {1, 3, 6, 1, 6, 3, 10, 1, 1, 3},
};

// Privacy protocols by index.  Index 2 is AES-128 (.4) and 3 is 3DES (.3).
const oid kPrivProtocols[6][kProtocolOidLength] = {
    {1, 3, 6, 1, 6, 3, 10, 1, 2, 1},               // NoPriv
    {1, 3, 6, 1, 6, 3, 10, 1, 2, 2},               // DES
    {1, 3, 6, 1, 6, 3, 10, 1, 2, 4},               // AES-128
    {1, 3, 6, 1, 6, 3, 10, 1, 2, 3},               // 3DES-EDE
    {1, 3, 6, 1, 4, 1, 8072, 876, 876, 192},       // AES-192
    {1, 3, 6, 1, 4, 1, 8072, 876, 876, 256},       // AES-256
};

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

}  // namespace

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
}

void* SnmpSession::Open(const SnmpSessionSettings& newSettings) {
    Close();
    settings = newSettings;

    char peerName[kPeerNameCapacity];
    int n = snprintf(peerName, sizeof peerName, "%s:%u", settings.peerAddress.c_str(), settings.port);
    if (n < 0 || static_cast<size_t>(n) >= sizeof peerName)
        return nullptr;  // would not fit: refuse rather than open a shortened name

    netsnmp_session d;
    snmp_sess_init(&d);
    DescriptionCopies copies{d};
    d.peername = strdup(peerName);

    switch (settings.version) {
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

        const int auth = settings.authProtocol;
        if (auth >= 0 && auth <= 2) {
            d.securityAuthProto = snmp_duplicate_objid(kAuthProtocols[auth], kProtocolOidLength);
            d.securityAuthProtoLen = kProtocolOidLength;
            if (auth == 0)
                d.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
            else
                d.securityLevel = settings.privProtocol != 0 ? SNMP_SEC_LEVEL_AUTHPRIV : SNMP_SEC_LEVEL_AUTHNOPRIV;
        }
        if (auth != 0) {
            // The results of the key derivations are not looked at: a refused
            // passphrase shows as a device that does not answer.
            d.securityAuthKeyLen = sizeof d.securityAuthKey;
            generate_Ku(d.securityAuthProto, d.securityAuthProtoLen,
                        reinterpret_cast<const u_char*>(settings.authPassphrase.data()),
                        settings.authPassphrase.size(), d.securityAuthKey, &d.securityAuthKeyLen);

            const int priv = settings.privProtocol;
            if (priv >= 0 && priv <= 5) {
                d.securityPrivProto = snmp_duplicate_objid(kPrivProtocols[priv], kProtocolOidLength);
                d.securityPrivProtoLen = kProtocolOidLength;
            }
            if (priv != 0) {
                // The privacy key is made with the authentication protocol's hash.
                d.securityPrivKeyLen = sizeof d.securityPrivKey;
                generate_Ku(d.securityAuthProto, d.securityAuthProtoLen,
                            reinterpret_cast<const u_char*>(settings.privPassphrase.data()),
                            settings.privPassphrase.size(), d.securityPrivKey, &d.securityPrivKeyLen);
            }
        }
    }

    handle = snmp_sess_open(&d);
    return handle;
}

std::string SnmpSession::LastFailureText() const {
    if (handle == nullptr) return std::string();
    char* text = nullptr;
    int systemError = 0;
    int snmpError = 0;
    snmp_sess_error(handle, &systemError, &snmpError, &text);
    std::string result = text != nullptr ? text : "";
    free(text);
    return result;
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
