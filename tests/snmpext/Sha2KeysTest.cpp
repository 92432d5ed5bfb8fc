// SPDX-License-Identifier: BSD-3-Clause
// Privacy keys of users with SHA-2 authentication, checked against pysnmp's:
// the key is localised with the user's hash and, where that is shorter than
// the cipher's key (SHA-224 with 3DES or AES-256), extended with the same
// hash.  Where the localised key is longer, the record keeps it whole and
// the cipher takes the leading octets, the ones pysnmp keeps.
#include "Library.h"
#include "Peers.h"
#include "SnmpProtocols.h"
#include "SnmpSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

const char* const kApp = "BrenvikSha2KeysTest";
const char* const kAuthPass = "auth passphrase";
const char* const kPrivPass = "privacy passphrase";
const char* const kWireEngineId = "80001f8880a1b2c3d4";

struct Sha2KeyCase {
    AuthProtocolChoice auth;
    PrivProtocolChoice priv;
    size_t keyLen;  // privKeyLen of the user record
};

std::ostream& operator<<(std::ostream& out, const Sha2KeyCase& c) {
    return out << AuthProtocols().ByIndex(c.auth)->name << " " << PrivProtocols().ByIndex(c.priv)->name;
}

class Sha2Keys : public ::testing::TestWithParam<Sha2KeyCase> {
protected:
    void SetUp() override { StartSnmpLibrary(kApp, nullptr); }
    void TearDown() override { StopSnmpLibrary(kApp); }
};

TEST_P(Sha2Keys, LocalisedAndExtendedLikePysnmp) {
    const Sha2KeyCase& c = GetParam();
    const SnmpProtocol* auth = AuthProtocols().ByIndex(c.auth);
    const SnmpProtocol* priv = PrivProtocols().ByIndex(c.priv);
    const std::vector<std::string> expected = PysnmpKeys({{auth->name, priv->name, kPrivPass, kWireEngineId}});
    ASSERT_EQ(expected.size(), 1u) << "pysnmp_keys.py failed";
    // pysnmp's key is as long as the cipher's key, pre-IV included.
    ASSERT_EQ(expected[0].size(), 2 * priv->keyLength);

    const std::string stored = Unhex(kWireEngineId) + PeerSuffix("127.0.0.31", 161);
    UnopenedSession session("127.0.0.31:161", std::string("sha2keys") + std::to_string(c.auth * 10 + c.priv), stored);
    netsnmp_session& s = session.s;
    s.securityAuthProto = const_cast<oid*>(auth->oid);
    s.securityAuthProtoLen = kProtocolOidLength;
    s.securityPrivProto = const_cast<oid*>(priv->oid);
    s.securityPrivProtoLen = kProtocolOidLength;
    s.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    // Master keys from the passphrases, both with the user's hash.
    auto masterKey = [&s](const char* passphrase, u_char* key, size_t& keyLen) {
        return generate_Ku(s.securityAuthProto, kProtocolOidLength, reinterpret_cast<const u_char*>(passphrase),
                           strlen(passphrase), key, &keyLen);
    };
    s.securityAuthKeyLen = sizeof s.securityAuthKey;
    s.securityPrivKeyLen = sizeof s.securityPrivKey;
    ASSERT_EQ(masterKey(kAuthPass, s.securityAuthKey, s.securityAuthKeyLen), SNMPERR_SUCCESS);
    ASSERT_EQ(masterKey(kPrivPass, s.securityPrivKey, s.securityPrivKeyLen), SNMPERR_SUCCESS);

    ASSERT_EQ(usm_create_user_from_session(&s), SNMPERR_SUCCESS);
    struct usmUser* user = session.User();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->authKeyLen, auth->keyLength);
    ASSERT_EQ(user->privKeyLen, c.keyLen);
    EXPECT_EQ(Hex(user->privKey, priv->keyLength), expected[0]);
}

// Every SHA-2 hash is covered; the rows with a key shorter than the cipher
// needs are the ones extended.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha2Keys,
    ::testing::Values(Sha2KeyCase{AuthSHA224, Priv3DES, 32},     // 28 octets, extended
                      Sha2KeyCase{AuthSHA224, PrivAES256, 32},   // 28 octets, extended
                      Sha2KeyCase{AuthSHA224, PrivAES192, 28},   // long enough
                      Sha2KeyCase{AuthSHA256, PrivAES256, 32},   // exactly long enough
                      Sha2KeyCase{AuthSHA384, Priv3DES, 48},     // pre-IV at 24-31 of 48
                      Sha2KeyCase{AuthSHA512, PrivAES192, 64},   // the leading 24 of 64
                      Sha2KeyCase{AuthSHA512, PrivDES, 64},      // the leading 16 of 64
                      Sha2KeyCase{AuthSHA512, PrivAES, 64},
                      Sha2KeyCase{AuthSHA224, PrivAES256B, 32},  // 28 octets and a digest
                      Sha2KeyCase{AuthSHA224, PrivAES192B, 28},  // long enough
                      Sha2KeyCase{AuthSHA512, PrivAES256B, 64}), // the leading 32 of 64
    [](const ::testing::TestParamInfo<Sha2KeyCase>& info) {
        return std::string(AuthProtocols().ByIndex(info.param.auth)->name) + "_" +
               PrivProtocols().ByIndex(info.param.priv)->name;
    });

}  // namespace
