// SPDX-License-Identifier: BSD-3-Clause
// generate_Ku, which hashes the repeated passphrase in large pieces: the
// RFC 3414 A.3 vectors, and for every hash the same key as the RFC's own
// procedure (64-octet blocks built one octet at a time) for passphrases
// around the piece and block sizes and one longer than the whole stream.
#include "Library.h"
#include "Peers.h"
#include "SnmpProtocols.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

// RFC 3414 A.2: 1,048,576 octets of the passphrase repeated, digested in
// 64-octet blocks.
std::string ReferenceKu(const EVP_MD* md, const std::string& p) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    unsigned char block[64];
    size_t index = 0;
    for (size_t count = 0; count < 1048576; count += 64) {
        for (unsigned char& b : block) b = static_cast<unsigned char>(p[index++ % p.size()]);
        EVP_DigestUpdate(ctx, block, sizeof block);
    }
    unsigned char key[EVP_MAX_MD_SIZE];
    unsigned int keyLen = 0;
    EVP_DigestFinal_ex(ctx, key, &keyLen);
    EVP_MD_CTX_free(ctx);
    return Hex(key, keyLen);
}

std::string LibraryKu(AuthProtocolChoice auth, const std::string& p) {
    u_char key[64];
    size_t keyLen = sizeof key;
    if (generate_Ku(AuthProtocols().ByIndex(auth)->oid, kProtocolOidLength, reinterpret_cast<const u_char*>(p.data()),
                    p.size(), key, &keyLen) != SNMPERR_SUCCESS)
        return "failed";
    return Hex(key, keyLen);
}

TEST(PasswordToKey, Rfc3414Vectors) {
    EXPECT_EQ(LibraryKu(AuthMD5, "maplesyrup"), "9faf3283884e92834ebc9847d8edd963");
    EXPECT_EQ(LibraryKu(AuthSHA1, "maplesyrup"), "9fb5cc0381497b3793528939ff788d5d79145211");
}

struct HashCase {
    AuthProtocolChoice auth;
    const EVP_MD* (*md)();
};

class SameKeyAsTheBlockProcedure : public ::testing::TestWithParam<HashCase> {};

TEST_P(SameKeyAsTheBlockProcedure, ForEveryPassphraseLength) {
    const HashCase& c = GetParam();
    // The piece is 4096 octets: lengths that fill it, leave a remainder,
    // fit once, do not fit; 64-octet block edges; one beyond 1 MiB.
    for (size_t length : {8u, 11u, 63u, 64u, 65u, 2049u, 4095u, 4096u, 4097u, 70000u, 1048577u}) {
        std::string p(length, '\0');
        for (size_t i = 0; i < length; ++i) p[i] = static_cast<char>(i * 7 + 3 + i / 251);
        EXPECT_EQ(LibraryKu(c.auth, p), ReferenceKu(c.md(), p)) << "passphrase of " << length << " octets";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryHash, SameKeyAsTheBlockProcedure,
                         ::testing::Values(HashCase{AuthMD5, EVP_md5}, HashCase{AuthSHA1, EVP_sha1},
                                           HashCase{AuthSHA224, EVP_sha224}, HashCase{AuthSHA256, EVP_sha256},
                                           HashCase{AuthSHA384, EVP_sha384}, HashCase{AuthSHA512, EVP_sha512}),
                         [](const ::testing::TestParamInfo<HashCase>& info) {
                             return std::string(AuthProtocols().ByIndex(info.param.auth)->name);
                         });

}  // namespace
