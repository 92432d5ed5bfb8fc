/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * The cryptographic work an SNMPv3 SHA/AES poll cannot leave out, and nothing
 * else: OpenSSL's libcrypto started as brenvik-poll starts it (without the
 * error texts, which only --verbose reads in), the digest, cipher and HMAC
 * the poll uses fetched from its provider, the two password-to-key digests
 * of RFC 3414 (1 MB of each passphrase, repeated, through SHA-1), and one
 * message's encryption and HMAC.  bench/poll-vs-snmpget.sh runs it beside
 * the polls, so that the part of an SNMPv3 poll's CPU time that is
 * OpenSSL's own shows.  Built and run by that script only.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdio.h>
#include <string.h>

static int password_to_key(const EVP_MD *md, const char *passphrase)
{
    unsigned char piece[4096];
    unsigned char key[EVP_MAX_MD_SIZE];
    unsigned int keyLength = 0;
    size_t length = strlen(passphrase), filled = 0, left = 1048576;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    int ok = ctx != NULL && EVP_DigestInit_ex(ctx, md, NULL) == 1;

    while (filled + length <= sizeof piece) {
        memcpy(piece + filled, passphrase, length);
        filled += length;
    }
    while (ok && left > 0) {
        size_t n = left < filled ? left : filled;
        ok = EVP_DigestUpdate(ctx, piece, n) == 1;
        left -= n;
    }
    ok = ok && EVP_DigestFinal_ex(ctx, key, &keyLength) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

int main(void)
{
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_ADD_ALL_CIPHERS
                                | OPENSSL_INIT_NO_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                            NULL) != 1)
        return 1;
    EVP_MD *sha1 = EVP_MD_fetch(NULL, "SHA1", NULL);
    EVP_CIPHER *aes = EVP_CIPHER_fetch(NULL, "AES-128-CFB", NULL);
    EVP_MAC *hmac = EVP_MAC_fetch(NULL, "HMAC", NULL);
    if (sha1 == NULL || aes == NULL || hmac == NULL)
        return 1;
    if (!password_to_key(sha1, "shapassphrase") || !password_to_key(sha1, "aespassphrase"))
        return 1;

    unsigned char key[20] = {0}, iv[16] = {0}, message[128] = {0}, out[sizeof message + 16];
    unsigned char mac[EVP_MAX_MD_SIZE];
    int outLength = 0;
    size_t macLength = 0;
    EVP_CIPHER_CTX *cipher = EVP_CIPHER_CTX_new();
    EVP_MAC_CTX *macCtx = EVP_MAC_CTX_new(hmac);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", (char *)"SHA1", 0),
                           OSSL_PARAM_construct_end()};
    if (cipher == NULL || macCtx == NULL ||
        EVP_EncryptInit_ex(cipher, aes, NULL, key, iv) != 1 ||
        EVP_EncryptUpdate(cipher, out, &outLength, message, sizeof message) != 1 ||
        EVP_MAC_init(macCtx, key, sizeof key, params) != 1 ||
        EVP_MAC_update(macCtx, out, (size_t)outLength) != 1 ||
        EVP_MAC_final(macCtx, mac, &macLength, sizeof mac) != 1)
        return 1;
    puts("ok");
    return 0;
}
