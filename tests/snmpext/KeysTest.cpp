// SPDX-License-Identifier: BSD-3-Clause
// Privacy keys of user records made from sessions, checked against pysnmp's
// own key localisation, and the defPrivType names.
#include "Library.h"
#include "Peers.h"
#include "SnmpSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

// The library's handler for one configuration line (read_config.c); not in
// its public headers.
extern "C" int snmp_config_when(char* line, int when);

namespace {

const char* const kApp = "BrenvikKeysTest";

std::string ReadLog(const std::string& path) {
    std::ifstream in(path);
    std::stringstream log;
    log << in.rdbuf();
    return log.str();
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override { StartSnmpLibrary(kApp, nullptr); }
    void TearDown() override { StopSnmpLibrary(kApp); }
};

// A 9-octet engine identifier as a device would send it, kept with the
// suffix of 127.0.0.31:161: keys must be localised with the 9 wire octets.
const char* const kWireEngine = "80001f8880a1b2c3d4";
const char* const kPrivPass = "privacy passphrase";

struct KeyCase {
    const char* auth;  // as pysnmp names it
    const char* priv;
    const oid* proto;
    size_t keyLen;  // privKeyLen of the user record
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.auth << " " << c.priv; }

const KeyCase kKeyCases[] = {
    {"MD5", "DES", usmDESPrivProtocol, 16},       {"SHA", "DES", usmDESPrivProtocol, 20},
    {"MD5", "AES", usmAESPrivProtocol, 16},       {"SHA", "AES", usmAESPrivProtocol, 20},
    {"MD5", "3DES", usm3DESEDEPrivProtocol, 32},  {"SHA", "3DES", usm3DESEDEPrivProtocol, 32},
    {"MD5", "AES192", usmAES192PrivProtocol, 24}, {"SHA", "AES192", usmAES192PrivProtocol, 24},
    {"MD5", "AES256", usmAES256PrivProtocol, 32}, {"SHA", "AES256", usmAES256PrivProtocol, 32},
    // The same ciphers with keys extended by the digest of the key so far.
    {"MD5", "AES192B", usmAES192BPrivProtocol, 24}, {"SHA", "AES192B", usmAES192BPrivProtocol, 24},
    {"MD5", "AES256B", usmAES256BPrivProtocol, 32}, {"SHA", "AES256B", usmAES256BPrivProtocol, 32},
};

std::string KeyCaseName(const KeyCase& c) { return std::string(c.auth) + "_" + c.priv; }

class LocalisedKeys : public Keys, public ::testing::WithParamInterface<KeyCase> {
protected:
    // pysnmp's keys for every row, asked for once (one run of pysnmp_keys.py).
    static void SetUpTestSuite() {
        std::vector<KeyQuery> queries;
        for (const KeyCase& c : kKeyCases) queries.push_back({c.auth, c.priv, kPrivPass, kWireEngine});
        const std::vector<std::string> keys = PysnmpKeys(queries);
        if (keys.size() != std::size(kKeyCases)) return;
        for (size_t i = 0; i < keys.size(); ++i) expected[KeyCaseName(kKeyCases[i])] = keys[i];
    }
    static std::map<std::string, std::string> expected;
};
std::map<std::string, std::string> LocalisedKeys::expected;

TEST_P(LocalisedKeys, AreExtendedLikePysnmp) {
    const KeyCase& c = GetParam();
    ASSERT_EQ(expected.size(), std::size(kKeyCases)) << "pysnmp_keys.py failed";
    const std::string stored = Unhex(kWireEngine) + PeerSuffix("127.0.0.31", 161);
    ASSERT_EQ(stored.size(), 15u);
    UnopenedSession session("127.0.0.31:161", "keys" + KeyCaseName(c), stored);
    const bool sha = std::string(c.auth) == "SHA";
    session.Keys(sha, "auth passphrase", c.proto, kPrivPass);
    ASSERT_EQ(usm_create_user_from_session(&session.s), SNMPERR_SUCCESS);
    struct usmUser* user = session.User();
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->privKeyLen, c.keyLen);
    const std::string key = Hex(user->privKey, user->privKeyLen);
    // pysnmp cuts DES and AES-128 keys to 16 octets; the library keeps
    // the whole SHA-1 digest and the cipher uses the first 16.
    const std::string& want = expected[KeyCaseName(c)];
    EXPECT_EQ(key.substr(0, want.size()), want);
    EXPECT_EQ(user->authKeyLen, sha ? 20u : 16u);
}

INSTANTIATE_TEST_SUITE_P(Keys, LocalisedKeys, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return KeyCaseName(info.param); });

// The pre-IV of a 3DES-EDE key made with SHA-1 is octets 24-31: octets 4-11
// of the second localised block.
TEST_F(Keys, TripleDesPreIvComesFromTheExtension) {
    const std::string stored = Unhex("800000020109") + PeerSuffix("127.0.0.31", 161);
    UnopenedSession session("127.0.0.31:161", "preiv", stored);
    session.Keys(true, "auth passphrase", usm3DESEDEPrivProtocol, "privacy passphrase");
    ASSERT_EQ(usm_create_user_from_session(&session.s), SNMPERR_SUCCESS);
    struct usmUser* user = session.User();
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->privKeyLen, 32u);

    // K1 and K2 from the library's own password-to-key and localisation.
    const std::string wire = Unhex("800000020109");
    u_char k1[64], ku2[64], k2[64];
    size_t k1Len = sizeof k1, ku2Len = sizeof ku2, k2Len = sizeof k2;
    ASSERT_EQ(generate_kul(usmHMACSHA1AuthProtocol, 10, reinterpret_cast<const u_char*>(wire.data()), wire.size(),
                           session.s.securityPrivKey, session.s.securityPrivKeyLen, k1, &k1Len),
              SNMPERR_SUCCESS);
    ASSERT_EQ(generate_Ku(usmHMACSHA1AuthProtocol, 10, k1, k1Len, ku2, &ku2Len), SNMPERR_SUCCESS);
    ASSERT_EQ(generate_kul(usmHMACSHA1AuthProtocol, 10, reinterpret_cast<const u_char*>(wire.data()), wire.size(),
                           ku2, ku2Len, k2, &k2Len),
              SNMPERR_SUCCESS);
    ASSERT_EQ(k1Len, 20u);
    EXPECT_EQ(Hex(user->privKey, 20), Hex(k1, 20));
    EXPECT_EQ(Hex(user->privKey + 20, 12), Hex(k2, 12));
    EXPECT_EQ(Hex(usm_privext_des_preiv(USM_CREATE_USER_PRIV_3DES, user->privKey, user->privKeyLen), 8),
              Hex(k2 + 4, 8));
}

// Keys that do not come from a master key are never extended, and a
// localisation that fails leaves no user behind.
TEST_F(Keys, OnlyMasterKeysAreExtendedAndFailuresLeaveNoUser) {
    const std::string stored = Unhex("8000000201aa") + PeerSuffix("127.0.0.31", 161);
    UnopenedSession local("127.0.0.31:161", "localkey", stored);
    local.Keys(false, "auth passphrase", usmAES256PrivProtocol, nullptr);
    u_char localKey[16];
    memset(localKey, 0x5a, sizeof localKey);
    local.s.securityPrivLocalKey = localKey;
    local.s.securityPrivLocalKeyLen = sizeof localKey;
    ASSERT_EQ(usm_create_user_from_session(&local.s), SNMPERR_SUCCESS);
    ASSERT_NE(local.User(), nullptr);
    EXPECT_EQ(local.User()->privKeyLen, 16u);

    UnopenedSession shortKey("127.0.0.31:161", "shortkey", stored);
    shortKey.Keys(false, "auth passphrase", usm3DESEDEPrivProtocol, "privacy passphrase");
    shortKey.s.securityPrivKeyLen = 8;  // shorter than an MD5 digest: localisation fails
    EXPECT_EQ(usm_create_user_from_session(&shortKey.s), SNMPERR_GENERR);
    EXPECT_EQ(shortKey.User(), nullptr);
}

// ---- defPrivType -----------------------------------------------------------

struct PrivTypeCase {
    const char* name;
    const char* argument;
    const oid* expected;  // null: not recognised, default unchanged
};
void PrintTo(const PrivTypeCase& c, std::ostream* os) { *os << c.name; }

class DefaultPrivacyType : public Keys, public ::testing::WithParamInterface<PrivTypeCase> {};

TEST_P(DefaultPrivacyType, TakesTheNamesItKnows) {
    const PrivTypeCase& c = GetParam();
    TempDir dir;
    snmp_enable_filelog(dir.File("log").c_str(), 0);
    // A default other than the one the row expects, so that a line that
    // changes nothing is seen.
    const bool startWithDes = c.expected != nullptr && c.expected != usmDESPrivProtocol;
    std::string start = startWithDes ? "[snmp] defPrivType DES" : "[snmp] defPrivType AES256";
    snmp_config_when(start.data(), NORMAL_CONFIG);
    const oid* previous = startWithDes ? usmDESPrivProtocol : usmAES256PrivProtocol;

    std::string line = std::string("[snmp] defPrivType ") + c.argument;
    snmp_config_when(line.data(), NORMAL_CONFIG);
    size_t len = 0;
    const oid* now = get_default_privtype(&len);
    const oid* want = c.expected ? c.expected : previous;
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(snmp_oid_compare(now, len, want, 10), 0);
    snmp_disable_filelog();
    const std::string log = ReadLog(dir.File("log"));
    EXPECT_EQ(log.find("Unknown privacy type") != std::string::npos, c.expected == nullptr) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DefaultPrivacyType,
    ::testing::Values(PrivTypeCase{"TripleDes", "3DES", usm3DESEDEPrivProtocol},
                      PrivTypeCase{"AesLowerCase", "aes", usmAESPrivProtocol},
                      PrivTypeCase{"Des", "DES", usmDESPrivProtocol},
                      PrivTypeCase{"Aes128", "AES128", usmAESPrivProtocol},
                      PrivTypeCase{"Aes192MixedCase", "Aes192", usmAES192PrivProtocol},
                      PrivTypeCase{"Aes256", "AES256", usmAES256PrivProtocol},
                      PrivTypeCase{"HyphenatedAes192", "AES-192", nullptr},
                      PrivTypeCase{"Aes2566", "AES2566", nullptr}, PrivTypeCase{"Empty", "", nullptr}),
    [](const ::testing::TestParamInfo<PrivTypeCase>& info) { return std::string(info.param.name); });

}  // namespace
