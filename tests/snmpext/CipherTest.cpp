// SPDX-License-Identifier: BSD-3-Clause
// sc_encrypt and sc_decrypt on the added privacy protocols, checked against
// OpenSSL driven directly.  Keys, IVs and buffers are heap blocks of exactly
// the stated size, so a read or write past them stops the (ASan) build.
#include "Library.h"
#include "Peers.h"
#include "SnmpLibraryLog.h"
#include "SnmpSession.h"
#include "sc_fetched.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// OpenSSL on its own: 3DES-EDE CBC or AES CFB-128 over data, no padding.
Bytes OpenSsl(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt) {
    // Room beyond the input is slack: with padding off, OpenSSL writes no more octets than it
    // reads, and the block is cut to what was written at the end.
    Bytes out(data.size() + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    // The encrypt flag picks the direction; OpenSSL reads only as many key and IV octets as the
    // cipher takes, so 3DES uses the first 24 of a 32-octet key.
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    // Padding stays off so output length equals input length: 3DES callers hand over data already
    // padded to whole blocks, and CFB-128 needs none.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &len, data.data(), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx, out.data() + len, &fin);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(len + fin));
    return out;
}

// One privacy protocol seen twice: by the library's identifier and by the OpenSSL cipher that
// should give the same octets. keyLen and ivLen are the exact buffer sizes the tests pass in.
struct Protocol {
    const char* name;
    const oid* proto;
    size_t keyLen, ivLen;
    const EVP_CIPHER* (*cipher)();
};
const Protocol kAes128{"AES", usmAESPrivProtocol, 16, 16, EVP_aes_128_cfb128};
const Protocol kTripleDes{"3DES", usm3DESEDEPrivProtocol, 32, 8, EVP_des_ede3_cbc};
const Protocol kAes192{"AES192", usmAES192PrivProtocol, 24, 16, EVP_aes_192_cfb128};
const Protocol kAes256{"AES256", usmAES256PrivProtocol, 32, 16, EVP_aes_256_cfb128};

// out's size on entry is the capacity offered to sc_encrypt. It is cut to the written length only
// on success, so a failed call leaves out as it was. protoLen is separate from p so refusal cases
// can pass a wrong identifier length.
int Encrypt(const Protocol& p, size_t protoLen, const Bytes& key, const Bytes& iv, const Bytes& plain, Bytes& out) {
    size_t outLen = out.size();
    int rc = sc_encrypt(p.proto, protoLen, const_cast<u_char*>(key.data()), key.size(),
                        const_cast<u_char*>(iv.data()), iv.size(), plain.data(), plain.size(), out.data(), &outLen);
    if (rc == SNMPERR_SUCCESS) out.resize(outLen);
    return rc;
}

// Mirror of Encrypt for sc_decrypt; the const_casts only satisfy its non-const parameters.
int Decrypt(const Protocol& p, size_t protoLen, const Bytes& key, const Bytes& iv, const Bytes& cipher, Bytes& out) {
    size_t outLen = out.size();
    int rc = sc_decrypt(p.proto, protoLen, const_cast<u_char*>(key.data()), key.size(),
                        const_cast<u_char*>(iv.data()), iv.size(), const_cast<u_char*>(cipher.data()), cipher.size(),
                        out.data(), &outLen);
    if (rc == SNMPERR_SUCCESS) out.resize(outLen);
    return rc;
}

// plain is the plaintext length; cipher is the ciphertext length the library must produce for it.
struct RoundTripCase {
    const Protocol* p;
    size_t plain, cipher;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.p->name << " " << c.plain; }

class RoundTrips : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrips, LengthsPaddingAndOpenSslOctets) {
    const RoundTripCase& c = GetParam();
    const Bytes key = Pattern(c.p->keyLen, 1), iv = Pattern(c.p->ivLen, 99), plain = Pattern(c.plain, 42);
    // 64 spare octets hold the largest 3DES pad in the table (1 octet grows to 32), and Encrypt
    // trims the rest.
    Bytes cipher(c.plain + 64);
    ASSERT_EQ(Encrypt(*c.p, 10, key, iv, plain, cipher), SNMPERR_SUCCESS);
    // 3DES rounds up to a multiple of 32 (33 and 40 give 64, 96 stays 96). AES CFB keeps the
    // length (17 gives 17).
    ASSERT_EQ(cipher.size(), c.cipher);

    // The same octets from OpenSSL: 3DES pads with octets that hold the pad length.
    Bytes padded = plain;
    // For 3DES with 33 octets, pad is 31, so 31 octets of value 31 follow the plaintext; for AES
    // pad is 0 and nothing is appended.
    const size_t pad = c.cipher - c.plain;
    padded.insert(padded.end(), pad, static_cast<u_char>(pad));
    EXPECT_EQ(cipher, OpenSsl(c.p->cipher(), key, iv, padded, true));

    Bytes back(cipher.size());
    // Decrypting returns the pad octets too, which is why the result is compared with padded
    // rather than plain.
    ASSERT_EQ(Decrypt(*c.p, 10, key, iv, cipher, back), SNMPERR_SUCCESS);
    EXPECT_EQ(back, padded);
}

INSTANTIATE_TEST_SUITE_P(
    Ciphers, RoundTrips,
    ::testing::Values(RoundTripCase{&kTripleDes, 33, 64}, RoundTripCase{&kTripleDes, 40, 64},
                      RoundTripCase{&kTripleDes, 64, 64}, RoundTripCase{&kTripleDes, 1, 32},
                      RoundTripCase{&kTripleDes, 96, 96}, RoundTripCase{&kAes192, 1, 1},
                      RoundTripCase{&kAes192, 17, 17}, RoundTripCase{&kAes192, 100, 100},
                      RoundTripCase{&kAes256, 33, 33}, RoundTripCase{&kAes256, 64, 64},
                      RoundTripCase{&kAes256, 5, 5}, RoundTripCase{&kAes128, 1, 1},
                      RoundTripCase{&kAes128, 100, 100}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
        // Names such as "AES192_17Octets" must be unique, so each protocol and length pair appears
        // once.
        return std::string(info.param.p->name) + "_" + std::to_string(info.param.plain) + "Octets";
    });

// One context serves a cipher from use to use: each use takes its own key
// and IV whole, whatever came before, encrypting or decrypting; the second
// round runs on contexts made anew after the kept ones were given back.
TEST(Ciphers, EachUseTakesItsOwnKeyAndIv) {
    const Bytes plain = Pattern(37, 7);
    for (const Protocol* p : {&kAes128, &kAes256}) {
        const Bytes key1 = Pattern(p->keyLen, 1), iv1 = Pattern(p->ivLen, 2);
        const Bytes key2 = Pattern(p->keyLen, 3), iv2 = Pattern(p->ivLen, 4);
        // The references come from OpenSSL alone, before the library has touched any context.
        const Bytes expect1 = OpenSsl(p->cipher(), key1, iv1, plain, true);
        const Bytes expect2 = OpenSsl(p->cipher(), key2, iv2, plain, true);
        for (int round = 0; round < 2; ++round) {
            Bytes c1(100), c2(100), back(100);
            ASSERT_EQ(Encrypt(*p, 10, key1, iv1, plain, c1), SNMPERR_SUCCESS);
            EXPECT_EQ(c1, expect1) << p->name;
            // Decrypting under key2 between two encryptions changes both the key and the direction
            // the context last saw, so the encryption that follows has to set both again.
            ASSERT_EQ(Decrypt(*p, 10, key2, iv2, expect2, back), SNMPERR_SUCCESS);
            EXPECT_EQ(back, plain) << p->name;
            ASSERT_EQ(Encrypt(*p, 10, key2, iv2, plain, c2), SNMPERR_SUCCESS);
            EXPECT_EQ(c2, expect2) << p->name;
            sc_fetched_forget();
        }
    }
}

// A peer's 3DES message whose length is a multiple of 8 but not of 32
// (pysnmp pads to 8) decrypts completely.
TEST(Ciphers, TripleDesDecryptsPeerPadding) {
    // 40 octets are five DES blocks: a multiple of 8 but not of 32, so the peer's ciphertext is 40
    // octets, not the library's 64.
    const Bytes key = Pattern(32, 3), iv = Pattern(8, 4), plain = Pattern(40, 5);
    const Bytes cipher = OpenSsl(EVP_des_ede3_cbc(), key, iv, plain, true);
    Bytes back(cipher.size());
    ASSERT_EQ(Decrypt(kTripleDes, 10, key, iv, cipher, back), SNMPERR_SUCCESS);
    EXPECT_EQ(back, plain);
}

// Only the cipher's own IV octets are read, however long the IV buffer.
TEST(Ciphers, LongIvBuffersAreAccepted) {
    const Bytes key = Pattern(32, 1), iv = Pattern(200, 2), plain = Pattern(20, 3);
    Bytes cipher(100);
    ASSERT_EQ(Encrypt(kAes256, 10, key, iv, plain, cipher), SNMPERR_SUCCESS);
    // The reference gets only the first 16 of the 200 IV octets, so a match shows the library read
    // nothing past them.
    EXPECT_EQ(cipher, OpenSsl(EVP_aes_256_cfb128(), key, Bytes(iv.begin(), iv.begin() + 16), plain, true));
    Bytes back(cipher.size());
    ASSERT_EQ(Decrypt(kAes256, 10, key, iv, cipher, back), SNMPERR_SUCCESS);
    EXPECT_EQ(back, plain);
}

// protoLen is the identifier length passed to the library, bufLen the output capacity; encryptOnly
// rows are not run through decryption.
struct RefusalCase {
    const char* name;
    const Protocol* p;
    size_t protoLen, keyLen, ivLen, dataLen, bufLen;
    bool encryptOnly = false;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, AreGeneralFailures) {
    const RefusalCase& c = GetParam();
    // Used only for protoLen 11, so the length passed always matches an array that really has 11
    // sub-identifiers; for protoLen 9 the protocol's own identifier is passed cut short.
    const oid longer[11] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 3, 0};
    // A copy, so that swapping the identifier leaves the shared constant alone.
    Protocol p = *c.p;
    if (c.protoLen == 11) p.proto = longer;
    const Bytes key = Pattern(c.keyLen, 1), iv = Pattern(c.ivLen, 2), data = Pattern(c.dataLen, 3);
    Bytes out(c.bufLen);
    // The same data serves as plaintext here and as ciphertext below.
    EXPECT_EQ(Encrypt(p, c.protoLen, key, iv, data, out), SNMPERR_SC_GENERAL_FAILURE);
    if (!c.encryptOnly) {
        Bytes back(c.bufLen);
        EXPECT_EQ(Decrypt(p, c.protoLen, key, iv, data, back), SNMPERR_SC_GENERAL_FAILURE);
    }
}

// NoRoomForTheTripleDesPad: 33 octets pad to 64 but the buffer holds 63.
// BufferSmallerThanTheInput: 32 octets into 31. The key rows are one octet short of 24 or 32, or
// well short of 32 (20).
INSTANTIATE_TEST_SUITE_P(
    Ciphers, Refusals,
    ::testing::Values(RefusalCase{"TripleDesKeyOf20Octets", &kTripleDes, 10, 20, 8, 32, 64},
                      RefusalCase{"TripleDesKeyOf31Octets", &kTripleDes, 10, 31, 8, 32, 64},
                      RefusalCase{"Aes192KeyOf23Octets", &kAes192, 10, 23, 16, 32, 64},
                      RefusalCase{"Aes256KeyOf31Octets", &kAes256, 10, 31, 16, 32, 64},
                      RefusalCase{"TripleDesIvOf7Octets", &kTripleDes, 10, 32, 7, 32, 64},
                      RefusalCase{"Aes256IvOf15Octets", &kAes256, 10, 32, 15, 32, 64},
                      RefusalCase{"Aes256IvOf8Octets", &kAes256, 10, 32, 8, 32, 64},
                      RefusalCase{"IdentifierOf9", &kAes192, 9, 24, 16, 32, 64},
                      RefusalCase{"IdentifierOf11", &kTripleDes, 11, 32, 8, 32, 64},
                      RefusalCase{"NoRoomForTheTripleDesPad", &kTripleDes, 10, 32, 8, 33, 63, true},
                      RefusalCase{"BufferSmallerThanTheInput", &kAes256, 10, 32, 16, 32, 31},
                      RefusalCase{"EmptyInput", &kAes192, 10, 24, 16, 0, 64},
                      RefusalCase{"EmptyBuffer", &kAes192, 10, 24, 16, 16, 0},
                      RefusalCase{"EmptyKey", &kAes256, 10, 0, 16, 16, 64},
                      RefusalCase{"EmptyIv", &kTripleDes, 10, 32, 0, 16, 64}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Decryption alone: 3DES ciphertext that is not whole blocks.  OpenSSL's
// complaint goes to the library's log, never straight to standard error.
TEST(Ciphers, TripleDesRefusesPartialBlocks) {
    // The library is started so that it has a log to capture, and stopped under the same name at
    // the end.
    StartSnmpLibrary("BrenvikCipherTest", nullptr);
    CaptureSnmpLibraryLog(true);
    // 36 octets are four and a half DES blocks.
    const Bytes key = Pattern(32, 1), iv = Pattern(8, 2), odd = Pattern(36, 3);
    Bytes back(64);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Decrypt(kTripleDes, 10, key, iv, odd, back), SNMPERR_SC_GENERAL_FAILURE);
    // Standard error stays empty while the call fails.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Capture is turned off before the collected text is taken and searched for OpenSSL's
    // final-block message.
    CaptureSnmpLibraryLog(false);
    EXPECT_NE(TakeSnmpLibraryLog().find("wrong final block length"), std::string::npos);
    StopSnmpLibrary("BrenvikCipherTest");
}

}  // namespace
