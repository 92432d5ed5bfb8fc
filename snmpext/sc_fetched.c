/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * sc_fetched.c
 *
 * Algorithms fetched from OpenSSL once per process.  See sc_fetched.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <pthread.h>
#include <string.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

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
    EVP_MAC_CTX    *hmac;       /* digests: the HMAC context with this digest */
    EVP_MD_CTX     *md_ctx;     /* digests: a context for one-shot digests */
    EVP_CIPHER_CTX *cipher_ctx; /* ciphers: a context, set up once */
};

static pthread_mutex_t sc_fetched_lock = PTHREAD_MUTEX_INITIALIZER;
static struct sc_fetched_slot sc_fetched_mds[SC_FETCHED_SLOTS];
static struct sc_fetched_slot sc_fetched_ciphers[SC_FETCHED_SLOTS];
static EVP_MAC *sc_fetched_mac;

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

/* Under the lock: the HMAC context kept for `md`, set up on first use. */
static EVP_MAC_CTX *
sc_fetched_hmac_ctx(const EVP_MD *md)
{
    struct sc_fetched_slot *slot = sc_fetched_slot_of(sc_fetched_mds, md, 1);
    OSSL_PARAM      params[2];

    if (slot == NULL)
        return NULL;
    if (slot->hmac != NULL)
        return slot->hmac;
    if (sc_fetched_mac == NULL)
        sc_fetched_mac = EVP_MAC_fetch(NULL, OSSL_MAC_NAME_HMAC, NULL);
    if (sc_fetched_mac == NULL)
        return NULL;
    slot->hmac = EVP_MAC_CTX_new(sc_fetched_mac);
    if (slot->hmac == NULL)
        return NULL;
    params[0] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                                 (char *)
                                                 EVP_MD_get0_name(md), 0);
    params[1] = OSSL_PARAM_construct_end();
    if (EVP_MAC_CTX_set_params(slot->hmac, params) != 1) {
        EVP_MAC_CTX_free(slot->hmac);
        slot->hmac = NULL;
    }
    return slot->hmac;
}

unsigned char  *
sc_fetched_hmac(const EVP_MD *md, const void *key, int keylen,
                const unsigned char *data, size_t datalen,
                unsigned char *out, unsigned int *outlen)
{
    EVP_MAC_CTX    *ctx;
    size_t          len = 0;
    int             ok;

    if (md == NULL || key == NULL || keylen < 0)
        return NULL;
    pthread_mutex_lock(&sc_fetched_lock);
    ctx = sc_fetched_hmac_ctx(md);
    if (ctx == NULL) {
        pthread_mutex_unlock(&sc_fetched_lock);
        /* What cannot be kept is done the usual way. */
        return HMAC(md, key, keylen, data, datalen, out, outlen);
    }
    /* Each init starts afresh with the new key. */
    ok = EVP_MAC_init(ctx, key, (size_t) keylen, NULL) == 1 &&
        EVP_MAC_update(ctx, data, datalen) == 1 &&
        EVP_MAC_final(ctx, out, &len, EVP_MAX_MD_SIZE) == 1;
    pthread_mutex_unlock(&sc_fetched_lock);
    if (!ok)
        return NULL;
    *outlen = (unsigned int) len;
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
    slot = sc_fetched_slot_of(sc_fetched_mds, md, 1);
    if (slot != NULL && slot->md_ctx == NULL)
        slot->md_ctx = EVP_MD_CTX_new();
    if (slot == NULL || slot->md_ctx == NULL) {
        /* What cannot be kept is done with a context of its own. */
        pthread_mutex_unlock(&sc_fetched_lock);
        return EVP_Digest(data, datalen, out, outlen, md, NULL) == 1;
    }
    ok = EVP_DigestInit_ex(slot->md_ctx, slot->fetched, NULL) == 1 &&
        EVP_DigestUpdate(slot->md_ctx, data, datalen) == 1 &&
        EVP_DigestFinal_ex(slot->md_ctx, out, outlen) == 1;
    if (!ok) {
        /* A context in an unknown state is not kept. */
        EVP_MD_CTX_free(slot->md_ctx);
        slot->md_ctx = NULL;
    }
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
        if (sc_fetched_mds[i].hmac != NULL)
            EVP_MAC_CTX_free(sc_fetched_mds[i].hmac);
        sc_fetched_mds[i].hmac = NULL;
        if (sc_fetched_mds[i].md_ctx != NULL)
            EVP_MD_CTX_free(sc_fetched_mds[i].md_ctx);
        sc_fetched_mds[i].md_ctx = NULL;
        if (sc_fetched_ciphers[i].cipher_ctx != NULL)
            EVP_CIPHER_CTX_free(sc_fetched_ciphers[i].cipher_ctx);
        sc_fetched_ciphers[i].cipher_ctx = NULL;
    }
    pthread_mutex_unlock(&sc_fetched_lock);
}
