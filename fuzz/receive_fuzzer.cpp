// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the SNMP library's SNMPv3 receive path with our
// patches: message parse, USM security parameters, peer-qualified engine
// identifiers, authentication and decryption, scoped PDU parse.
//
// The session is one that "received" the input from 127.0.0.45:161, and the
// library knows the users of tests/fixtures/make_fuzz_seeds.py for the seed
// agent's engine identifier.  So that mutated messages get past the MAC
// check and reach decryption, an input whose header still reads is signed
// again with its user's key before it is parsed.
#include "FuzzSupport.h"
#include "Library.h"
#include "V3Message.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char* const kApp = "BrenvikFuzz";
const char* const kPeer = "127.0.0.45:161";
const std::string kSuffix("\x7f\x00\x00\x2d\xa1\x00", 6);
const char* const kEngineHex = "80001f888066757a7a6572";  // make_fuzz_seeds.py's agent
const char* const kAuthPass = "fuzzauthpass";
const char* const kPrivPass = "fuzzprivpass";

std::string Unhex(const char* hex) {
    std::string out;
    for (const char* p = hex; p[0] && p[1]; p += 2) out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

struct FuzzUser {
    const char* name;
    int auth;  // 0 none, 1 MD5, 2 SHA
    const oid* priv;
};

netsnmp_session* receiver = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartQuietLibrary(kApp);

    const std::string stored = Unhex(kEngineHex) + kSuffix;
    const FuzzUser users[] = {
        {"fz3desmd5", 1, usm3DESEDEPrivProtocol}, {"fz3dessha", 2, usm3DESEDEPrivProtocol},
        {"fzaes192", 1, usmAES192PrivProtocol},   {"fzaes256", 2, usmAES256PrivProtocol},
        {"fzdes", 1, usmDESPrivProtocol},         {"fzaes", 2, usmAESPrivProtocol},
        {"fzauth", 2, usmNoPrivProtocol},
    };
    for (const FuzzUser& u : users) {
        UnopenedSession s(kPeer, u.name, stored);
        s.Keys(u.auth == 2, kAuthPass, u.priv, u.priv == usmNoPrivProtocol ? nullptr : kPrivPass);
        usm_create_user_from_session(&s.s);
    }

    static UnopenedSession session(kPeer, "", "");
    session.s.securityEngineID = nullptr;
    session.s.securityEngineIDLen = 0;
    receiver = &session.s;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string message(reinterpret_cast<const char*>(data), size);
    v3::Message m;
    if (v3::Parse(message, m) && m.authParams.size() == 12) {
        const std::string stored = m.engineId + kSuffix;
        struct usmUser* user =
            usm_get_user(reinterpret_cast<const u_char*>(stored.data()), stored.size(), m.userName.c_str());
        if (user != nullptr && user->authKey != nullptr && user->authProtocol != nullptr) {
            const bool sha = snmp_oid_compare(user->authProtocol, user->authProtocolLen, usmHMACSHA1AuthProtocol,
                                              10) == 0;
            v3::Sign(message, sha, user->authKey, user->authKeyLen);
        }
    }
    free_etimelist();  // every input starts without engine times
    ParseIncoming(receiver, message);
    return 0;
}
