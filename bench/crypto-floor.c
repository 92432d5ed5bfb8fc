/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * The cryptographic work an SNMPv3 SHA/AES poll cannot leave out, and nothing
 * else: OpenSSL's libcrypto started as brenvik-poll starts it (without the
 * error texts, which only --verbose reads in), the digest and cipher the
 * poll uses fetched from its provider, the two password-to-key digests of
 * RFC 3414 (1 MB of each passphrase, repeated, through SHA-1), and one
 * message's encryption and HMAC (built on the digest, as the poll builds
 * it).  bench/poll-vs-snmpget.sh runs it beside the polls, so that the part
 * of an SNMPv3 poll's CPU time that is OpenSSL's own shows.  Built and run
 * by that script only.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>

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
    if (sha1 == NULL || aes == NULL)
        return 1;
    if (!password_to_key(sha1, "shapassphrase") || !password_to_key(sha1, "aespassphrase"))
        return 1;

    unsigned char key[20] = {0}, iv[16] = {0}, message[128] = {0}, out[sizeof message + 16];
    unsigned char pad[64], inner[EVP_MAX_MD_SIZE], mac[EVP_MAX_MD_SIZE];
    unsigned int innerLength = 0, macLength = 0;
    int outLength = 0;
    EVP_CIPHER_CTX *cipher = EVP_CIPHER_CTX_new();
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    if (cipher == NULL || digest == NULL ||
        EVP_EncryptInit_ex(cipher, aes, NULL, key, iv) != 1 ||
        EVP_EncryptUpdate(cipher, out, &outLength, message, sizeof message) != 1)
        return 1;
    /* HMAC-SHA-1 (RFC 2104): H((K ^ opad) || H((K ^ ipad) || message)) */
    memset(pad, 0, sizeof pad);
    memcpy(pad, key, sizeof key);
    for (size_t i = 0; i < sizeof pad; i++)
        pad[i] ^= 0x36;
    if (EVP_DigestInit_ex(digest, sha1, NULL) != 1 || EVP_DigestUpdate(digest, pad, sizeof pad) != 1 ||
        EVP_DigestUpdate(digest, out, (size_t)outLength) != 1 ||
        EVP_DigestFinal_ex(digest, inner, &innerLength) != 1)
        return 1;
    for (size_t i = 0; i < sizeof pad; i++)
        pad[i] ^= 0x36 ^ 0x5c;
    if (EVP_DigestInit_ex(digest, sha1, NULL) != 1 || EVP_DigestUpdate(digest, pad, sizeof pad) != 1 ||
        EVP_DigestUpdate(digest, inner, innerLength) != 1 || EVP_DigestFinal_ex(digest, mac, &macLength) != 1)
        return 1;
    puts("ok");
    return 0;
}
