// SPDX-License-Identifier: BSD-3-Clause
// sc_generate_keyed_hash and sc_check_keyed_hash for every digest, checked
// against OpenSSL's HMAC() driven directly, key after key and with another
// digest in between: the library keeps one context for each digest and
// builds every HMAC on it afresh.  The last round's key is longer than any
// digest's block, so it stands in by its digest.
#include "Library.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Digest {
    const char* name;
    const oid* proto;
    const EVP_MD* (*md)();
    size_t macLength;  // what goes on the wire (RFC 3414, RFC 7860)
};
void PrintTo(const Digest& d, std::ostream* os) { *os << d.name; }

const Digest kDigests[] = {
    {"MD5", usmHMACMD5AuthProtocol, EVP_md5, 12},
    {"SHA1", usmHMACSHA1AuthProtocol, EVP_sha1, 12},
    {"SHA224", usmHMAC128SHA224AuthProtocol, EVP_sha224, 16},
    {"SHA256", usmHMAC192SHA256AuthProtocol, EVP_sha256, 24},
    {"SHA384", usmHMAC256SHA384AuthProtocol, EVP_sha384, 32},
    {"SHA512", usmHMAC384SHA512AuthProtocol, EVP_sha512, 48},
};

Bytes Generate(const Digest& d, const Bytes& key, const Bytes& message) {
    Bytes mac(d.macLength);
    size_t length = mac.size();
    EXPECT_EQ(sc_generate_keyed_hash(d.proto, 10, key.data(), static_cast<u_int>(key.size()), message.data(),
                                     static_cast<u_int>(message.size()), mac.data(), &length),
              SNMPERR_SUCCESS);
    mac.resize(length);
    return mac;
}

class KeyedHash : public ::testing::TestWithParam<Digest> {};

TEST_P(KeyedHash, AsOpenSslKeyAfterKey) {
    const Digest& d = GetParam();
    const Digest& other = d.md == EVP_sha1 ? kDigests[0] : kDigests[1];
    const size_t keyLength = static_cast<size_t>(EVP_MD_get_size(d.md()));
    for (u_char round = 0; round < 3; ++round) {
        const Bytes key = Pattern(round == 2 ? 200 : keyLength, static_cast<u_char>(round * 31 + 1));
        const Bytes message = Pattern(100 + round * 57, static_cast<u_char>(round + 5));
        unsigned char full[EVP_MAX_MD_SIZE];
        unsigned int fullLength = 0;
        ASSERT_NE(HMAC(d.md(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), full,
                       &fullLength),
                  nullptr);
        const Bytes expected(full, full + d.macLength);
        EXPECT_EQ(Generate(d, key, message), expected) << "round " << int(round);
        // Another digest's context in between leaves this one alone.
        Generate(other, Pattern(static_cast<size_t>(EVP_MD_get_size(other.md())), 9), message);
        EXPECT_EQ(sc_check_keyed_hash(d.proto, 10, key.data(), static_cast<u_int>(key.size()), message.data(),
                                      static_cast<u_int>(message.size()), expected.data(),
                                      static_cast<u_int>(expected.size())),
                  SNMPERR_SUCCESS);
        Bytes forged = expected;
        forged.back() ^= 1;
        EXPECT_NE(sc_check_keyed_hash(d.proto, 10, key.data(), static_cast<u_int>(key.size()), message.data(),
                                      static_cast<u_int>(message.size()), forged.data(),
                                      static_cast<u_int>(forged.size())),
                  SNMPERR_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Digests, KeyedHash, ::testing::ValuesIn(kDigests),
                         [](const ::testing::TestParamInfo<Digest>& info) { return std::string(info.param.name); });

}  // namespace
