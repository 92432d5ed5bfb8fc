/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * sc_fetched.c
 *
 * Algorithms fetched from OpenSSL once per process.  See sc_fetched.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <pthread.h>
#include <string.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <net-snmp/types.h>
#include <net-snmp/output_api.h>

#include "sc_fetched.h"

/*
 * Room for every digest and cipher the security model knows; what does
 * not fit is used as given.
 */
#define SC_FETCHED_SLOTS 16

struct sc_fetched_slot {
    const void     *builtin;
    void           *fetched;
    EVP_MD_CTX     *md_ctx;     /* digests: a context for digests and HMACs */
    EVP_CIPHER_CTX *cipher_ctx; /* ciphers: a context, set up once */
};

static pthread_mutex_t sc_fetched_lock = PTHREAD_MUTEX_INITIALIZER;
static struct sc_fetched_slot sc_fetched_mds[SC_FETCHED_SLOTS];
static struct sc_fetched_slot sc_fetched_ciphers[SC_FETCHED_SLOTS];

/* Under the lock: the slot of `builtin`, made when there is room. */
static struct sc_fetched_slot *
sc_fetched_slot(struct sc_fetched_slot *slots, const void *builtin, int md)
{
    int             i;

    for (i = 0; i < SC_FETCHED_SLOTS && slots[i].builtin != NULL; i++)
        if (slots[i].builtin == builtin)
            return &slots[i];
    if (i == SC_FETCHED_SLOTS)
        return NULL;
    if (md)
        slots[i].fetched = EVP_MD_fetch(NULL, EVP_MD_get0_name(builtin), NULL);
    else
        slots[i].fetched =
            EVP_CIPHER_fetch(NULL, EVP_CIPHER_get0_name(builtin), NULL);
    if (slots[i].fetched == NULL) {
        DEBUGMSGTL(("sc_fetched", "cannot fetch %s\n",
                    md ? EVP_MD_get0_name(builtin) :
                    EVP_CIPHER_get0_name(builtin)));
        return NULL;
    }
    slots[i].builtin = builtin;
    return &slots[i];
}

/* The fetched form of `builtin`, or `builtin` itself when there is none. */
static const void *
sc_fetched(struct sc_fetched_slot *slots, const void *builtin, int md)
{
    struct sc_fetched_slot *slot;
    const void     *fetched = builtin;

    if (builtin == NULL)
        return NULL;
    pthread_mutex_lock(&sc_fetched_lock);
    slot = sc_fetched_slot(slots, builtin, md);
    if (slot != NULL)
        fetched = slot->fetched;
    pthread_mutex_unlock(&sc_fetched_lock);
    return fetched;
}

const EVP_MD   *
sc_fetched_md(const EVP_MD *builtin)
{
    return sc_fetched(sc_fetched_mds, builtin, 1);
}

const EVP_CIPHER *
sc_fetched_cipher(const EVP_CIPHER *builtin)
{
    return sc_fetched(sc_fetched_ciphers, builtin, 0);
}

/*
 * Under the lock: the slot whose built-in or fetched form is `alg`, made
 * when there is room.
 */
static struct sc_fetched_slot *
sc_fetched_slot_of(struct sc_fetched_slot *slots, const void *alg, int md)
{
    int             i;

    for (i = 0; i < SC_FETCHED_SLOTS && slots[i].builtin != NULL; i++)
        if (slots[i].builtin == alg || slots[i].fetched == alg)
            return &slots[i];
    return sc_fetched_slot(slots, alg, md);
}

/*
 * Under the lock: the slot of the digest `md`, with its context made on
 * first use.  NULL when there is no room or no context.
 */
static struct sc_fetched_slot *
sc_fetched_md_slot(const EVP_MD *md)
{
    struct sc_fetched_slot *slot = sc_fetched_slot_of(sc_fetched_mds, md, 1);

    if (slot == NULL)
        return NULL;
    if (slot->md_ctx == NULL)
        slot->md_ctx = EVP_MD_CTX_new();
    return slot->md_ctx != NULL ? slot : NULL;
}

/* Under the lock: gives back a slot's context, its state unknown. */
static void
sc_fetched_md_ctx_drop(struct sc_fetched_slot *slot)
{
    EVP_MD_CTX_free(slot->md_ctx);
    slot->md_ctx = NULL;
}

/*
 * The longest block of a digest OpenSSL has (SHA3-224's 144 octets); the
 * HMAC pads are one block.
 */
#define SC_FETCHED_HMAC_BLOCK 144

unsigned char  *
sc_fetched_hmac(const EVP_MD *md, const void *key, int keylen,
                const unsigned char *data, size_t datalen,
                unsigned char *out, unsigned int *outlen)
{
    unsigned char   pad[SC_FETCHED_HMAC_BLOCK];
    unsigned char   inner[EVP_MAX_MD_SIZE];
    unsigned int    innerlen = 0, len = 0;
    struct sc_fetched_slot *slot;
    const EVP_MD   *fetched;
    EVP_MD_CTX     *ctx;
    int             block, i, ok;

    if (md == NULL || key == NULL || keylen < 0 ||
        (data == NULL && datalen > 0) || out == NULL || outlen == NULL)
        return NULL;
    pthread_mutex_lock(&sc_fetched_lock);
    slot = sc_fetched_md_slot(md);
    block = slot != NULL ? EVP_MD_get_block_size(slot->fetched) : 0;
    if (block <= 0 || block > SC_FETCHED_HMAC_BLOCK) {
        pthread_mutex_unlock(&sc_fetched_lock);
        /* What cannot be kept is done the usual way. */
        return HMAC(md, key, keylen, data, datalen, out, outlen);
    }
    ctx = slot->md_ctx;
    fetched = slot->fetched;
    /*
     * RFC 2104: H((K ^ opad) || H((K ^ ipad) || data)), where K is the key
     * (its digest when longer than a block) padded with zeros to a block.
     */
    memset(pad, 0, sizeof(pad));
    ok = 1;
    if (keylen > block) {
        ok = EVP_DigestInit_ex(ctx, fetched, NULL) == 1 &&
            EVP_DigestUpdate(ctx, key, (size_t) keylen) == 1 &&
            EVP_DigestFinal_ex(ctx, pad, &len) == 1;
    } else if (keylen > 0) {
        memcpy(pad, key, (size_t) keylen);
    }
    for (i = 0; i < block; i++)
        pad[i] ^= 0x36;
    ok = ok && EVP_DigestInit_ex(ctx, fetched, NULL) == 1 &&
        EVP_DigestUpdate(ctx, pad, (size_t) block) == 1 &&
        EVP_DigestUpdate(ctx, data, datalen) == 1 &&
        EVP_DigestFinal_ex(ctx, inner, &innerlen) == 1;
    for (i = 0; i < block; i++)
        pad[i] ^= 0x36 ^ 0x5c;
    ok = ok && EVP_DigestInit_ex(ctx, fetched, NULL) == 1 &&
        EVP_DigestUpdate(ctx, pad, (size_t) block) == 1 &&
        EVP_DigestUpdate(ctx, inner, innerlen) == 1 &&
        EVP_DigestFinal_ex(ctx, out, &len) == 1;
    OPENSSL_cleanse(pad, sizeof(pad));
    OPENSSL_cleanse(inner, sizeof(inner));
    if (!ok)
        sc_fetched_md_ctx_drop(slot);
    pthread_mutex_unlock(&sc_fetched_lock);
    if (!ok)
        return NULL;
    *outlen = len;
    return out;
}

int
sc_fetched_digest(const EVP_MD *md, const unsigned char *data,
                  size_t datalen, unsigned char *out, unsigned int *outlen)
{
    struct sc_fetched_slot *slot;
    int             ok;

    if (md == NULL || (data == NULL && datalen > 0) || out == NULL ||
        outlen == NULL)
        return 0;
    pthread_mutex_lock(&sc_fetched_lock);
    slot = sc_fetched_md_slot(md);
    if (slot == NULL) {
        /* What cannot be kept is done with a context of its own. */
        pthread_mutex_unlock(&sc_fetched_lock);
        return EVP_Digest(data, datalen, out, outlen, md, NULL) == 1;
    }
    ok = EVP_DigestInit_ex(slot->md_ctx, slot->fetched, NULL) == 1 &&
        EVP_DigestUpdate(slot->md_ctx, data, datalen) == 1 &&
        EVP_DigestFinal_ex(slot->md_ctx, out, outlen) == 1;
    if (!ok)
        /* A context in an unknown state is not kept. */
        sc_fetched_md_ctx_drop(slot);
    pthread_mutex_unlock(&sc_fetched_lock);
    return ok;
}

/* Encrypts or decrypts all of `in` with `ctx`, set up with `cipher` or not. */
static int
sc_fetched_crypt_with(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                      const unsigned char *key, const unsigned char *iv,
                      const unsigned char *in, int inlen,
                      unsigned char *out, int *outlen, int encrypt)
{
    int             len = 0, last = 0;

    if (EVP_CipherInit_ex(ctx, cipher, NULL, key, iv, encrypt) != 1 ||
        EVP_CipherUpdate(ctx, out, &len, in, inlen) != 1 ||
        EVP_CipherFinal_ex(ctx, out + len, &last) != 1)
        return 0;
    *outlen = len + last;
    return 1;
}

int
sc_fetched_crypt(const EVP_CIPHER *cipher, const unsigned char *key,
                 const unsigned char *iv, const unsigned char *in, int inlen,
                 unsigned char *out, int *outlen, int encrypt)
{
    struct sc_fetched_slot *slot;
    EVP_CIPHER_CTX *ctx;
    const EVP_CIPHER *setup = NULL;     /* the cipher, for a new context */
    int             ok;

    if (cipher == NULL || key == NULL || in == NULL || inlen < 0 ||
        out == NULL || outlen == NULL)
        return 0;
    pthread_mutex_lock(&sc_fetched_lock);
    slot = sc_fetched_slot_of(sc_fetched_ciphers, cipher, 0);
    if (slot == NULL) {
        /* What cannot be kept is done with a context of its own. */
        pthread_mutex_unlock(&sc_fetched_lock);
        ctx = EVP_CIPHER_CTX_new();
        ok = ctx != NULL &&
            sc_fetched_crypt_with(ctx, cipher, key, iv, in, inlen, out,
                                  outlen, encrypt);
        EVP_CIPHER_CTX_free(ctx);
        return ok;
    }
    if (slot->cipher_ctx == NULL) {
        slot->cipher_ctx = EVP_CIPHER_CTX_new();
        setup = slot->fetched;
    }
    /*
     * A context that has its cipher is set up afresh by a new key and IV,
     * without giving back and making again the provider's state.
     */
    ok = slot->cipher_ctx != NULL &&
        sc_fetched_crypt_with(slot->cipher_ctx, setup, key, iv, in, inlen,
                              out, outlen, encrypt);
    if (!ok) {
        /* A context in an unknown state is not kept. */
        EVP_CIPHER_CTX_free(slot->cipher_ctx);
        slot->cipher_ctx = NULL;
    }
    pthread_mutex_unlock(&sc_fetched_lock);
    return ok;
}

void
sc_fetched_forget(void)
{
    int             i;

    /* Only what was made is given back: a run without keys never loads
     * the crypto library for this. */
    pthread_mutex_lock(&sc_fetched_lock);
    for (i = 0; i < SC_FETCHED_SLOTS; i++) {
        if (sc_fetched_mds[i].md_ctx != NULL)
            EVP_MD_CTX_free(sc_fetched_mds[i].md_ctx);
        sc_fetched_mds[i].md_ctx = NULL;
        if (sc_fetched_ciphers[i].cipher_ctx != NULL)
            EVP_CIPHER_CTX_free(sc_fetched_ciphers[i].cipher_ctx);
        sc_fetched_ciphers[i].cipher_ctx = NULL;
    }
    pthread_mutex_unlock(&sc_fetched_lock);
}
