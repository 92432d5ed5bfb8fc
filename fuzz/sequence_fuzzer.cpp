// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over SNMPv3 message sequences as a poll meets them:
// engine discovery when the session is added, then the GET with the
// library's synchronous wait.  Reports (unknown engine, not in time window,
// unknown user, wrong digest...) arrive at any point and trigger the
// library's resends; responses are authenticated and decrypted with the
// users of tests/fixtures/make_fuzz_seeds.py.
//
// Input: one options byte, then the messages the "agent" sends, separated
// by fuzz::kSeparator and received in order.  Options: bits 0-2 the user,
// bits 3-4 retries, bit 5 the engine identifier given up front (no
// discovery).  So that sequences recorded from an agent still match the
// requests of this session, each message's msgID is replaced by the one
// of the last message sent (a msgID below 1000 is left as it is) and a
// message that asks for authentication is signed again with its user's key.
#include "FakeTransport.h"
#include "Library.h"
#include "SnmpRequest.h"
#include "V3Message.h"

namespace {

const char* const kPeer = "127.0.0.45:161";
const std::string kSuffix("\x7f\x00\x00\x2d\xa1\x00", 6);
const std::string kEngineId("\x80\x00\x1f\x88\x80\x66\x75\x7a\x7a\x65\x72", 11);  // make_fuzz_seeds.py's agent
const char* const kAuthPass = "fuzzauthpass";
const char* const kPrivPass = "fuzzprivpass";

struct FuzzUser {
    const char* name;
    int auth;  // 0 none, 1 MD5, 2 SHA
    const oid* priv;
    u_char authKey[SNMP_MAXBUF_SMALL];
    size_t authKeyLen;
    u_char privKey[SNMP_MAXBUF_SMALL];
    size_t privKeyLen;
};

FuzzUser users[8] = {
    {"fz3desmd5", 1, usm3DESEDEPrivProtocol, {}, 0, {}, 0}, {"fz3dessha", 2, usm3DESEDEPrivProtocol, {}, 0, {}, 0},
    {"fzaes192", 1, usmAES192PrivProtocol, {}, 0, {}, 0},   {"fzaes256", 2, usmAES256PrivProtocol, {}, 0, {}, 0},
    {"fzdes", 1, usmDESPrivProtocol, {}, 0, {}, 0},         {"fzaes", 2, usmAESPrivProtocol, {}, 0, {}, 0},
    {"fzauth", 2, nullptr, {}, 0, {}, 0},                   {"fznone", 0, nullptr, {}, 0, {}, 0},
};

const oid* AuthProtocol(const FuzzUser& u) { return u.auth == 2 ? usmHMACSHA1AuthProtocol : usmHMACMD5AuthProtocol; }

// Replaces the msgID of an SNMPv3 message; false when the header does not read.
bool ReplaceMsgId(std::string& message, long id) {
    size_t pos = 0;
    ber::Element outer, version, global, item;
    if (!ber::Read(message, pos, message.size(), outer) || outer.tag != 0x30) return false;
    const size_t end = outer.offset + outer.length;
    pos = outer.offset;
    if (!ber::Read(message, pos, end, version)) return false;
    const size_t globalStart = pos;
    if (!ber::Read(message, pos, end, global) || global.tag != 0x30) return false;
    const size_t globalEnd = global.offset + global.length;
    size_t g = global.offset;
    if (!ber::Read(message, g, globalEnd, item) || item.tag != 0x02) return false;
    const std::string newGlobal = ber::Tlv(0x30, ber::Integer(id) + message.substr(g, globalEnd - g));
    const std::string inner =
        message.substr(outer.offset, globalStart - outer.offset) + newGlobal + message.substr(pos, end - pos);
    message = ber::Tlv(0x30, inner) + message.substr(end);
    return true;
}

void FollowRequest(std::string& message, const std::string& lastSent) {
    v3::Message in, out;
    if (!v3::Parse(message, in)) return;
    if (in.msgId >= 1000 && v3::Parse(lastSent, out) && in.msgId != out.msgId && !ReplaceMsgId(message, out.msgId))
        return;
    if (in.authParams.size() != 12) return;
    const std::string stored = in.engineId + kSuffix;
    struct usmUser* user =
        usm_get_user(reinterpret_cast<const u_char*>(stored.data()), stored.size(), in.userName.c_str());
    if (user == nullptr || user->authKey == nullptr || user->authProtocol == nullptr) return;
    const bool sha = snmp_oid_compare(user->authProtocol, user->authProtocolLen, usmHMACSHA1AuthProtocol, 10) == 0;
    v3::Sign(message, sha, user->authKey, user->authKeyLen);
}

// Every input starts without users or engine times.
void ForgetEngines() {
    while (struct usmUser* user = usm_get_userList()) {
        usm_remove_user(user);
        usm_free_user(user);
    }
    free_etimelist();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartQuietLibrary("BrenvikFuzz");
    for (FuzzUser& u : users) {  // master keys once: deriving them costs a million hash rounds
        if (u.auth == 0) continue;
        u.authKeyLen = sizeof u.authKey;
        generate_Ku(AuthProtocol(u), 10, reinterpret_cast<const u_char*>(kAuthPass), strlen(kAuthPass), u.authKey,
                    &u.authKeyLen);
        if (u.priv == nullptr) continue;
        u.privKeyLen = sizeof u.privKey;
        generate_Ku(AuthProtocol(u), 10, reinterpret_cast<const u_char*>(kPrivPass), strlen(kPrivPass), u.privKey,
                    &u.privKeyLen);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    ForgetEngines();
    fuzz::FakeTransport& transport = fuzz::FakeTransport::Instance();
    transport.Load(fuzz::SplitMessages(data + 1, size - 1), FollowRequest);

    FuzzUser& u = users[options & 7];
    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.version = SNMP_VERSION_3;
    settings.peername = const_cast<char*>(kPeer);
    settings.securityModel = SNMP_SEC_MODEL_USM;
    settings.securityName = const_cast<char*>(u.name);
    settings.securityNameLen = strlen(u.name);
    settings.securityLevel = u.auth == 0 ? SNMP_SEC_LEVEL_NOAUTH
                             : u.priv == nullptr ? SNMP_SEC_LEVEL_AUTHNOPRIV
                                                 : SNMP_SEC_LEVEL_AUTHPRIV;
    if (u.auth != 0) {
        settings.securityAuthProto = const_cast<oid*>(AuthProtocol(u));
        settings.securityAuthProtoLen = 10;
        memcpy(settings.securityAuthKey, u.authKey, u.authKeyLen);
        settings.securityAuthKeyLen = u.authKeyLen;
    }
    if (u.priv != nullptr) {
        settings.securityPrivProto = const_cast<oid*>(u.priv);
        settings.securityPrivProtoLen = 10;
        memcpy(settings.securityPrivKey, u.privKey, u.privKeyLen);
        settings.securityPrivKeyLen = u.privKeyLen;
    }
    std::string engineId = kEngineId;
    if (options & 32) {
        settings.securityEngineID = reinterpret_cast<u_char*>(engineId.data());
        settings.securityEngineIDLen = engineId.size();
    }
    settings.retries = (options >> 3) & 3;
    settings.timeout = 1;  // microseconds: an unanswered request times out at once

    void* handle = snmp_sess_add(&settings, transport.Make(), nullptr, nullptr);
    if (handle == nullptr) return 0;  // discovery failed
    if (netsnmp_pdu* answer = fuzz::GetSysDescr(handle)) {
        SnmpResponse response(answer);
        for (int32_t i = 1; i <= response.count; ++i) response.VarBind(i).ValueText(false, false);
    }
    snmp_sess_close(handle);
    return 0;
}
