// SPDX-License-Identifier: BSD-3-Clause
// authPriv messages in and out of the library.  Incoming ones are made and
// signed here with the users' own keys, so that the bad ones get past
// authentication and reach decryption.  The library is built with
// AddressSanitizer: a read past a key, an IV or a buffer stops the test.
#include "Library.h"
#include "Peers.h"
#include "SnmpSession.h"
#include "V3Message.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace {

const char* const kApp = "BrenvikIncomingTest";
const char* const kPeer = "127.0.0.40:161";
const std::string kEngine = Unhex("80001f8880c0ffee00112233");  // 12 octets
const long kBoots = 5, kTime = 100;

std::string Cipher(const EVP_CIPHER* cipher, const u_char* key, const std::string& iv, const std::string& data) {
    std::string out(data.size() + 32, '\0');
    int len = 0, fin = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key, reinterpret_cast<const u_char*>(iv.data()));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<u_char*>(out.data()), &len,
                      reinterpret_cast<const u_char*>(data.data()), static_cast<int>(data.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<u_char*>(out.data()) + len, &fin);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(len + fin));
    return out;
}

std::string Xor(const std::string& a, const u_char* b) {
    std::string out = a;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ b[i]);
    return out;
}

class Incoming : public ::testing::Test {
protected:
    void SetUp() override {
        StartSnmpLibrary(kApp, nullptr);
        stored = kEngine + PeerSuffix("127.0.0.40", 161);
    }
    void TearDown() override { StopSnmpLibrary(kApp); }

    // A response for the user, signed with its key; privParams and the
    // encrypted scoped PDU as given.
    std::string Signed(UnopenedSession& s, bool sha, const std::string& privParams, const std::string& encrypted) {
        std::string m = v3::Build(1, 3, kEngine, kBoots, kTime, s.user, privParams, ber::Octets(encrypted));
        struct usmUser* user = s.User();
        EXPECT_NE(user, nullptr);
        EXPECT_TRUE(v3::Sign(m, sha, user->authKey, user->authKeyLen));
        return m;
    }
    std::string Plain() const { return v3::ScopedPdu(kEngine, 1, "ok"); }

    std::string stored;
};

TEST_F(Incoming, WellFormedMessagesDecrypt) {
    UnopenedSession des3(kPeer, "in3des", stored);
    des3.Keys(true, "auth passphrase", usm3DESEDEPrivProtocol, "privacy passphrase");
    ASSERT_EQ(usm_create_user_from_session(&des3.s), SNMPERR_SUCCESS);
    UnopenedSession aes(kPeer, "inaes256", stored);
    aes.Keys(false, "auth passphrase", usmAES256PrivProtocol, "privacy passphrase");
    ASSERT_EQ(usm_create_user_from_session(&aes.s), SNMPERR_SUCCESS);

    // 3DES-EDE as a peer that pads to 8 sends it: IV = salt XOR key[24..31].
    const std::string salt = Unhex("0000000500000001");
    std::string plain = Plain();
    plain.append((8 - plain.size() % 8) % 8, '\0');
    const u_char* key = des3.User()->privKey;
    std::string m = Signed(des3, true, salt, Cipher(EVP_des_ede3_cbc(), key, Xor(salt, key + 24), plain));
    netsnmp_pdu* pdu = nullptr;
    ASSERT_EQ(ParseIncoming(&des3.s, m, &pdu), SNMPERR_SUCCESS);
    EXPECT_EQ(pdu->command, SNMP_MSG_RESPONSE);
    ASSERT_NE(pdu->variables, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pdu->variables->val.string), pdu->variables->val_len), "ok");
    // both engine identifiers kept with the peer suffix
    EXPECT_EQ(Hex(pdu->securityEngineID, pdu->securityEngineIDLen), Hex(stored));
    EXPECT_EQ(Hex(pdu->contextEngineID, pdu->contextEngineIDLen), Hex(stored));
    snmp_free_pdu(pdu);

    // AES-256: IV = boots, time, salt; no padding.
    const std::string aesIv = Unhex("00000005" "00000064") + salt;
    m = Signed(aes, false, salt, Cipher(EVP_aes_256_cfb128(), aes.User()->privKey, aesIv, Plain()));
    EXPECT_EQ(ParseIncoming(&aes.s, m), SNMPERR_SUCCESS);
}

// Users whose messages are made bad in one way each.
class HostileUsers : public Incoming {
protected:
    void SetUp() override {
        Incoming::SetUp();
        des3.Keys(false, "auth passphrase", usm3DESEDEPrivProtocol, "privacy passphrase");
        ASSERT_EQ(usm_create_user_from_session(&des3.s), SNMPERR_SUCCESS);
        aes.Keys(true, "auth passphrase", usmAES256PrivProtocol, "privacy passphrase");
        ASSERT_EQ(usm_create_user_from_session(&aes.s), SNMPERR_SUCCESS);
        // A 3DES user whose key came in localised and 20 octets long (no extension).
        shortKey.Keys(false, "auth passphrase", usm3DESEDEPrivProtocol, nullptr);
        memset(twenty, 0x33, sizeof twenty);
        shortKey.s.securityPrivLocalKey = twenty;
        shortKey.s.securityPrivLocalKeyLen = sizeof twenty;
        ASSERT_EQ(usm_create_user_from_session(&shortKey.s), SNMPERR_SUCCESS);
        ASSERT_EQ(shortKey.User()->privKeyLen, 20u);
    }

    UnopenedSession des3{kPeer, "bad3des", kEngine + PeerSuffix("127.0.0.40", 161)};
    UnopenedSession aes{kPeer, "badaes256", kEngine + PeerSuffix("127.0.0.40", 161)};
    UnopenedSession shortKey{kPeer, "short3des", kEngine + PeerSuffix("127.0.0.40", 161)};
    u_char twenty[20];
};

enum HostileUser { Des3User, Aes256User, ShortKeyUser };

struct HostileCase {
    const char* name;
    HostileUser user;
    bool sha;
    std::string privParams, encrypted;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileMessages : public HostileUsers, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileMessages, AreDecryptionErrors) {
    const HostileCase& c = GetParam();
    UnopenedSession& s = c.user == Des3User ? des3 : c.user == Aes256User ? aes : shortKey;
    const u_int before = snmp_get_statistic(STAT_USMSTATSDECRYPTIONERRORS);
    EXPECT_EQ(ParseIncoming(&s.s, Signed(s, c.sha, c.privParams, c.encrypted)), SNMPERR_USM_DECRYPTIONERROR);
    EXPECT_EQ(snmp_get_statistic(STAT_USMSTATSDECRYPTIONERRORS), before + 1);
}

const std::string kSalt8(8, '\x01');

INSTANTIATE_TEST_SUITE_P(
    Incoming, HostileMessages,
    ::testing::Values(
        HostileCase{"Aes256PrivParamsOf16Octets", Aes256User, true, std::string(16, '\x02'), std::string(48, 'x')},
        HostileCase{"Aes256PrivParamsOf4Octets", Aes256User, true, std::string(4, '\x02'), std::string(48, 'x')},
        HostileCase{"Aes256NoCiphertext", Aes256User, true, kSalt8, ""},
        HostileCase{"TripleDesCiphertextOf36Octets", Des3User, false, kSalt8, std::string(36, 'x')},
        HostileCase{"TripleDesNoCiphertext", Des3User, false, kSalt8, ""},
        HostileCase{"TripleDesPrivParamsOf16Octets", Des3User, false, std::string(16, '\x02'), std::string(32, 'x')},
        HostileCase{"TripleDesKeyOf20Octets", ShortKeyUser, false, kSalt8, std::string(32, 'x')}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// An authPriv message whose scoped PDU is not an OCTET STRING.
TEST_F(HostileUsers, UnencryptedScopedPduIsAParseError) {
    std::string m = v3::Build(1, 3, kEngine, kBoots, kTime, "badaes256", kSalt8, Plain());
    ASSERT_TRUE(v3::Sign(m, true, aes.User()->authKey, aes.User()->authKeyLen));
    const u_int parseErrors = snmp_get_statistic(STAT_SNMPINASNPARSEERRS);
    EXPECT_EQ(ParseIncoming(&aes.s, m), SNMPERR_USM_PARSEERROR);
    EXPECT_EQ(snmp_get_statistic(STAT_SNMPINASNPARSEERRS), parseErrors + 1);
}

// A message cut short inside its security parameters (found by the fuzz
// target): the parse stops at the end of the message.
TEST_F(Incoming, TruncatedSecurityParametersStayInTheMessage) {
    UnopenedSession receiver(kPeer, "", stored);
    const std::string cut = Unhex(
        "3081340201033010020342e02b020300ffe304010302010304383036040b80001f888066757a7a6572020103020100042109667a33"
        "642c7373682968");
    EXPECT_NE(ParseIncoming(&receiver.s, cut), SNMPERR_SUCCESS);
}

// A 3DES-EDE user whose key came in localised and 20 octets long: the
// request fails as an encryption error, without reading past the key.
TEST(Outgoing, TripleDesKeyTooShortIsAnEncryptionError) {
    StartSnmpLibrary(kApp, nullptr);
    netsnmp_session d;
    snmp_sess_init(&d);
    std::string peer = "127.0.0.43:161", user = "short3des", engine = kEngine;
    d.peername = peer.data();
    d.version = SNMP_VERSION_3;
    d.securityName = user.data();
    d.securityNameLen = user.size();
    d.securityEngineID = reinterpret_cast<u_char*>(engine.data());  // known: no discovery
    d.securityEngineIDLen = engine.size();
    d.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    d.securityAuthProto = usmHMACSHA1AuthProtocol;
    d.securityAuthProtoLen = 10;
    d.securityAuthKeyLen = sizeof d.securityAuthKey;
    generate_Ku(usmHMACSHA1AuthProtocol, 10, reinterpret_cast<const u_char*>("auth passphrase"), 15,
                d.securityAuthKey, &d.securityAuthKeyLen);
    d.securityPrivProto = usm3DESEDEPrivProtocol;
    d.securityPrivProtoLen = 10;
    u_char* twenty = static_cast<u_char*>(malloc(20));
    memset(twenty, 0x44, 20);
    d.securityPrivLocalKey = twenty;
    d.securityPrivLocalKeyLen = 20;
    d.retries = 0;
    d.timeout = 500000;
    void* handle = snmp_sess_open(&d);
    free(twenty);
    ASSERT_NE(handle, nullptr);
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    const oid sysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    snmp_add_null_var(pdu, sysDescr, 9);
    netsnmp_pdu* response = nullptr;
    EXPECT_NE(snmp_sess_synch_response(handle, pdu, &response), STAT_SUCCESS);
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(snmp_sess_session(handle)->s_snmp_errno, SNMPERR_USM_ENCRYPTIONERROR);
    snmp_sess_close(handle);
    StopSnmpLibrary(kApp);
}

}  // namespace
