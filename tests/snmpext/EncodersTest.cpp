// SPDX-License-Identifier: BSD-3-Clause
// Both message encoders of the security model (the forward one,
// usm_generate_out_msg, and the reverse one, usm_rgenerate_out_msg) build
// an authPriv request that the peer decrypts with its own keys: the salt
// on the wire, the pre-IV from the right key octets and the padding.
// The request is caught by a UDP socket on 127.0.0.46.
#include "Library.h"
#include "Peers.h"
#include "SnmpSession.h"
#include "UdpPeer.h"
#include "V3Message.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

namespace {

const char* const kApp = "BrenvikEncodersTest";
const char* const kAddress = "127.0.0.46";
const std::string kEngine = Unhex("80001f8880c0ffee0011223344");

struct Case {
    const char* name;
    bool reverse;       // which encoder
    const oid* priv;    // DES or 3DES-EDE
    size_t preIv;       // key offset of the pre-IV
    size_t blockPad;    // the ciphertext is a multiple of this
};

class Encoders : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        StartSnmpLibrary(kApp, nullptr);
        // single DES lives in OpenSSL's legacy provider
        static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
        ASSERT_NE(legacy, nullptr);
        ASSERT_NE(standard, nullptr);
    }
    void TearDown() override { StopSnmpLibrary(kApp); }
};

std::string Decrypt(bool des3, const u_char* key, const std::string& iv, const std::string& data) {
    std::string out(data.size() + 16, '\0');
    int len = 0, fin = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, des3 ? EVP_des_ede3_cbc() : EVP_des_cbc(), nullptr, key,
                       reinterpret_cast<const u_char*>(iv.data()));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<u_char*>(out.data()), &len,
                      reinterpret_cast<const u_char*>(data.data()), static_cast<int>(data.size()));
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<u_char*>(out.data()) + len, &fin);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(len + fin));
    return out;
}

TEST_P(Encoders, RequestDecryptsWithThePeersKeys) {
    const Case& c = GetParam();
    const bool des3 = c.priv == usm3DESEDEPrivProtocol;
    UdpPeer peer;
    ASSERT_TRUE(peer.Bind(kAddress, 0));
    const std::string peerName = std::string(kAddress) + ":" + std::to_string(peer.Port());

    // The peer's view: the user's keys localised for its engine identifier.
    UnopenedSession keys(peerName, std::string("peer_") + c.name, kEngine + PeerSuffix(kAddress, peer.Port()));
    keys.Keys(true, "auth passphrase", c.priv, "privacy passphrase");

    netsnmp_session d;
    snmp_sess_init(&d);
    std::string engine = kEngine, userName = c.name;
    d.peername = keys.peer.data();
    d.version = SNMP_VERSION_3;
    d.securityName = userName.data();
    d.securityNameLen = userName.size();
    d.securityEngineID = reinterpret_cast<u_char*>(engine.data());  // known: no discovery
    d.securityEngineIDLen = engine.size();
    d.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    d.securityAuthProto = keys.s.securityAuthProto;
    d.securityAuthProtoLen = 10;
    memcpy(d.securityAuthKey, keys.s.securityAuthKey, keys.s.securityAuthKeyLen);
    d.securityAuthKeyLen = keys.s.securityAuthKeyLen;
    d.securityPrivProto = const_cast<oid*>(c.priv);
    d.securityPrivProtoLen = 10;
    memcpy(d.securityPrivKey, keys.s.securityPrivKey, keys.s.securityPrivKeyLen);
    d.securityPrivKeyLen = keys.s.securityPrivKeyLen;
    d.retries = 0;
    d.timeout = 300000;
    void* handle = snmp_sess_open(&d);
    ASSERT_NE(handle, nullptr);
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    const oid sysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    snmp_add_null_var(pdu, sysDescr, 9);
    const long requestId = pdu->reqid;
    // The library takes the forward encoder for a PDU so flagged (as it
    // does for a GETBULK answer that was too big).
    if (!c.reverse) pdu->flags |= UCD_MSG_FLAG_FORWARD_ENCODE;
    ASSERT_NE(snmp_sess_send(handle, pdu), 0) << snmp_api_errstring(snmp_sess_session(handle)->s_snmp_errno);

    std::string data;
    sockaddr_in from{};
    ASSERT_TRUE(peer.Receive(data, from, 2000));
    snmp_sess_close(handle);

    v3::Message m;
    ASSERT_TRUE(v3::Parse(data, m)) << data.size() << " octets: " << Hex(data);
    EXPECT_EQ(m.flags & 3, 3);
    EXPECT_EQ(Hex(m.engineId), Hex(kEngine));  // wire form
    ASSERT_TRUE(m.encrypted);
    ASSERT_EQ(m.privParams.size(), 8u);
    EXPECT_EQ(m.encryptedPdu.size() % c.blockPad, 0u);

    // The peer's keys, made here from the passphrases (KeysTest checks
    // them against another implementation).
    ASSERT_EQ(usm_create_user_from_session(&keys.s), SNMPERR_SUCCESS);
    struct usmUser* user = keys.User();
    ASSERT_NE(user, nullptr);
    ASSERT_GE(user->privKeyLen, c.preIv + 8);
    std::string iv = m.privParams;
    for (size_t i = 0; i < 8; ++i) iv[i] = static_cast<char>(iv[i] ^ user->privKey[c.preIv + i]);
    const std::string plain = Decrypt(des3, user->privKey, iv, m.encryptedPdu);

    // A scoped PDU: contextEngineID (wire form), contextName, the GET.
    size_t pos = 0;
    ber::Element scoped, ctx, name, get, id;
    ASSERT_TRUE(ber::Expect(plain, pos, plain.size(), ber::kSequence, scoped)) << Hex(plain);
    pos = scoped.offset;
    ASSERT_TRUE(ber::Read(plain, pos, scoped.End(), ctx));
    EXPECT_EQ(Hex(ber::ValueAt(plain, ctx)), Hex(kEngine));
    ASSERT_TRUE(ber::Read(plain, pos, scoped.End(), name));
    ASSERT_TRUE(ber::Read(plain, pos, scoped.End(), get));
    EXPECT_EQ(get.tag, ber::kGetRequest);
    pos = get.offset;
    ASSERT_TRUE(ber::Read(plain, pos, get.End(), id));
    EXPECT_EQ(ber::IntegerAt(plain, id), requestId);
}

INSTANTIATE_TEST_SUITE_P(
    BothDirections, Encoders,
    ::testing::Values(Case{"forward_3des", false, usm3DESEDEPrivProtocol, 24, 32},
                      Case{"reverse_3des", true, usm3DESEDEPrivProtocol, 24, 32},
                      Case{"forward_des", false, usmDESPrivProtocol, 8, 8},
                      Case{"reverse_des", true, usmDESPrivProtocol, 8, 8}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
