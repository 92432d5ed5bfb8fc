// SPDX-License-Identifier: BSD-3-Clause
// Privacy keys of user records made from sessions, checked against pysnmp's
// own key localisation, and the defPrivType names.
#include "Library.h"
#include "Peers.h"
#include "SnmpSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

// The library's handler for one configuration line (read_config.c); not in
// its public headers.
extern "C" int snmp_config_when(char* line, int when);

namespace {

const char* const kApp = "BrenvikKeysTest";

class Keys : public ::testing::Test {
protected:
    void SetUp() override { StartSnmpLibrary(kApp, nullptr); }
    void TearDown() override { StopSnmpLibrary(kApp); }
};

// A 9-octet engine identifier as a device would send it, kept with the
// suffix of 127.0.0.31:161: keys must be localised with the 9 wire octets.
TEST_F(Keys, LocalisedAndExtendedLikePysnmp) {
    const std::string wire = Unhex("80001f8880a1b2c3d4");
    const std::string stored = wire + PeerSuffix("127.0.0.31", 161);
    ASSERT_EQ(stored.size(), 15u);

    struct Case {
        const char* auth;
        const char* priv;
        const oid* proto;
        size_t keyLen;  // privKeyLen of the user record
    } cases[] = {
        {"MD5", "DES", usmDESPrivProtocol, 16},       {"SHA", "DES", usmDESPrivProtocol, 20},
        {"MD5", "AES", usmAESPrivProtocol, 16},       {"SHA", "AES", usmAESPrivProtocol, 20},
        {"MD5", "3DES", usm3DESEDEPrivProtocol, 32},  {"SHA", "3DES", usm3DESEDEPrivProtocol, 32},
        {"MD5", "AES192", usmAES192PrivProtocol, 24}, {"SHA", "AES192", usmAES192PrivProtocol, 24},
        {"MD5", "AES256", usmAES256PrivProtocol, 32}, {"SHA", "AES256", usmAES256PrivProtocol, 32},
    };
    const char* const privPass = "privacy passphrase";
    std::vector<KeyQuery> queries;
    for (const Case& c : cases) queries.push_back({c.auth, c.priv, privPass, Hex(wire)});
    const std::vector<std::string> expected = PysnmpKeys(queries);
    ASSERT_EQ(expected.size(), std::size(cases)) << "pysnmp_keys.py failed";

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.auth) + " " + c.priv);
        UnopenedSession session("127.0.0.31:161", std::string("keys") + std::to_string(i), stored);
        const bool sha = std::string(c.auth) == "SHA";
        session.Keys(sha, "auth passphrase", c.proto, privPass);
        ASSERT_EQ(usm_create_user_from_session(&session.s), SNMPERR_SUCCESS);
        struct usmUser* user = session.User();
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(user->privKeyLen, c.keyLen);
        const std::string key = Hex(user->privKey, user->privKeyLen);
        // pysnmp cuts DES and AES-128 keys to 16 octets; the library keeps
        // the whole SHA-1 digest and the cipher uses the first 16.
        EXPECT_EQ(key.substr(0, expected[i].size()), expected[i]);
        EXPECT_EQ(user->authKeyLen, sha ? 20u : 16u);
    }
}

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

TEST_F(Keys, DefaultPrivacyTypeNames) {
    struct Case {
        const char* argument;
        const oid* expected;  // null: not recognised, default unchanged
    } cases[] = {
        {"3DES", usm3DESEDEPrivProtocol}, {"aes", usmAESPrivProtocol},       {"DES", usmDESPrivProtocol},
        {"AES128", usmAESPrivProtocol},   {"Aes192", usmAES192PrivProtocol}, {"AES256", usmAES256PrivProtocol},
        {"AES-192", nullptr},             {"AES2566", nullptr},              {"", nullptr},
    };
    TempDir dir;
    snmp_enable_filelog(dir.File("log").c_str(), 0);
    const oid* previous = usmAES256PrivProtocol;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string line = std::string("[snmp] defPrivType ") + c.argument;
        snmp_config_when(line.data(), NORMAL_CONFIG);
        size_t len = 0;
        const oid* now = get_default_privtype(&len);
        const oid* want = c.expected ? c.expected : previous;
        EXPECT_EQ(len, 10u);
        EXPECT_EQ(snmp_oid_compare(now, len, want, 10), 0);
        previous = want;
    }
    snmp_disable_filelog();
    std::ifstream in(dir.File("log"));
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("Unknown privacy type"), std::string::npos) << log.str();
}

}  // namespace
