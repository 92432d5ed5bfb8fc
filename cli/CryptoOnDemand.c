/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * OpenSSL's libcrypto, loaded when the program first needs it.
 *
 * Only SNMPv3 (keys, digests, ciphers, salts) needs libcrypto; an SNMPv1 or
 * SNMPv2c poll never calls it.  Linked as an ordinary dependency, the
 * system's libcrypto is mapped and relocated at every start (thousands of
 * symbol bindings, about a hundred pages written), which is a good part of
 * a short SNMPv2c run.  Here every libcrypto function the program calls is
 * defined as a forwarder that loads the same shared library (by its soname,
 * through the dynamic loader's usual search) on its first call and then
 * calls the library's own function, bound by name and symbol version.
 * OPENSSL_cleanse, which clears key buffers on every path, is the C
 * library's explicit_bzero and loads nothing.
 *
 * The program is linked with --as-needed: when a function is missing here,
 * libcrypto stays a dependency of the program and the build's check says so.
 *
 * The forwarders are hidden: the library's own calls among its functions
 * never come back here.
 */
#define _GNU_SOURCE
#define OPENSSL_SUPPRESS_DEPRECATED

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "CryptoOnDemand.h"

/* The version every symbol the program uses has in libcrypto.so.3. */
#define CRYPTO_SONAME "libcrypto.so.3"
#define CRYPTO_SYMBOL_VERSION "OPENSSL_3.0.0"

static pthread_once_t crypto_once = PTHREAD_ONCE_INIT;
static void *crypto_handle;
static int crypto_error_texts = 1;

__attribute__((visibility("hidden"))) void CryptoOnDemandErrorTexts(int wanted)
{
    crypto_error_texts = wanted;
}

/* The loader's own words for a library it cannot load, and its exit code. */
static void crypto_fail(const char *what)
{
    fprintf(stderr, "%s: error while loading shared libraries: %s\n",
            program_invocation_short_name, what != NULL ? what : CRYPTO_SONAME);
    fflush(stderr);
    _exit(127);
}

static void crypto_open(void)
{
    crypto_handle = dlopen(CRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (crypto_handle == NULL)
        crypto_fail(dlerror());
    /*
     * A run ends with the process: what OpenSSL allocated goes with it, so
     * its clean-up at exit (freeing every table it built) is left out.
     * Its error texts (a table of some thousand entries, otherwise read in
     * when the first thread's error queue is made) only where they can be
     * shown.  The table of every compiled-in cipher and digest by name
     * (EVP_get_cipherbyname, EVP_get_digestbyname) is left unfilled: the
     * program looks none up by name; its EVP_sha1()-style objects are
     * fetched from the provider under their own names, and leaving that
     * table empty also spares copying all its names into the provider
     * name map at the first fetch.
     */
    int (*init)(uint64_t, const OPENSSL_INIT_SETTINGS *) =
        (int (*)(uint64_t, const OPENSSL_INIT_SETTINGS *))
            dlvsym(crypto_handle, "OPENSSL_init_crypto", CRYPTO_SYMBOL_VERSION);
    if (init == NULL)
        crypto_fail(dlerror());
    init(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_ADD_ALL_CIPHERS
             | OPENSSL_INIT_NO_ADD_ALL_DIGESTS
             | (crypto_error_texts ? OPENSSL_INIT_LOAD_CRYPTO_STRINGS
                                   : OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS),
         NULL);
}

static void *crypto_symbol(const char *name)
{
    pthread_once(&crypto_once, crypto_open);
    void *symbol = dlvsym(crypto_handle, name, CRYPTO_SYMBOL_VERSION);
    if (symbol == NULL)
        crypto_fail(dlerror());
    return symbol;
}

/*
 * One forwarder: RET NAME PARAMS calls the library's NAME with ARGS.  The
 * address, once bound, is kept; binding it twice at once binds the same.
 */
#define CRYPTO_FORWARD(ret, name, params, args)                               \
    __attribute__((visibility("hidden"))) ret name params                     \
    {                                                                         \
        static ret (*bound) params;                                           \
        ret (*fn) params = __atomic_load_n(&bound, __ATOMIC_ACQUIRE);         \
        if (fn == NULL) {                                                     \
            fn = (ret (*) params) crypto_symbol(#name);                       \
            __atomic_store_n(&bound, fn, __ATOMIC_RELEASE);                   \
        }                                                                     \
        return fn args;                                                       \
    }

#define CRYPTO_FORWARD_VOID(name, params, args)                               \
    __attribute__((visibility("hidden"))) void name params                    \
    {                                                                         \
        static void (*bound) params;                                          \
        void (*fn) params = __atomic_load_n(&bound, __ATOMIC_ACQUIRE);        \
        if (fn == NULL) {                                                     \
            fn = (void (*) params) crypto_symbol(#name);                      \
            __atomic_store_n(&bound, fn, __ATOMIC_RELEASE);                   \
        }                                                                     \
        fn args;                                                              \
    }

__attribute__((visibility("hidden"))) void OPENSSL_cleanse(void *ptr, size_t len)
{
    explicit_bzero(ptr, len);
}

/* Digests. */
CRYPTO_FORWARD(const EVP_MD *, EVP_md5, (void), ())
CRYPTO_FORWARD(const EVP_MD *, EVP_sha1, (void), ())
CRYPTO_FORWARD(const EVP_MD *, EVP_sha224, (void), ())
CRYPTO_FORWARD(const EVP_MD *, EVP_sha256, (void), ())
CRYPTO_FORWARD(const EVP_MD *, EVP_sha384, (void), ())
CRYPTO_FORWARD(const EVP_MD *, EVP_sha512, (void), ())
CRYPTO_FORWARD(EVP_MD_CTX *, EVP_MD_CTX_new, (void), ())
CRYPTO_FORWARD_VOID(EVP_MD_CTX_free, (EVP_MD_CTX *ctx), (ctx))
CRYPTO_FORWARD(int, EVP_DigestInit, (EVP_MD_CTX *ctx, const EVP_MD *type), (ctx, type))
CRYPTO_FORWARD(int, EVP_DigestUpdate, (EVP_MD_CTX *ctx, const void *d, size_t cnt),
               (ctx, d, cnt))
CRYPTO_FORWARD(int, EVP_DigestFinal, (EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s),
               (ctx, md, s))
CRYPTO_FORWARD(int, EVP_DigestInit_ex, (EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl),
               (ctx, type, impl))
CRYPTO_FORWARD(int, EVP_DigestFinal_ex, (EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s),
               (ctx, md, s))
CRYPTO_FORWARD(int, EVP_Digest,
               (const void *data, size_t count, unsigned char *md, unsigned int *size,
                const EVP_MD *type, ENGINE *impl),
               (data, count, md, size, type, impl))
CRYPTO_FORWARD(unsigned char *, HMAC,
               (const EVP_MD *evp_md, const void *key, int key_len, const unsigned char *data,
                size_t data_len, unsigned char *md, unsigned int *md_len),
               (evp_md, key, key_len, data, data_len, md, md_len))

/* Ciphers. */
CRYPTO_FORWARD(const EVP_CIPHER *, EVP_aes_128_cfb128, (void), ())
CRYPTO_FORWARD(const EVP_CIPHER *, EVP_aes_192_cfb128, (void), ())
CRYPTO_FORWARD(const EVP_CIPHER *, EVP_aes_256_cfb128, (void), ())
CRYPTO_FORWARD(const EVP_CIPHER *, EVP_des_ede3_cbc, (void), ())
CRYPTO_FORWARD(EVP_CIPHER_CTX *, EVP_CIPHER_CTX_new, (void), ())
CRYPTO_FORWARD_VOID(EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX *ctx), (ctx))
CRYPTO_FORWARD(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX *c, int pad), (c, pad))
CRYPTO_FORWARD(int, EVP_CipherInit_ex,
               (EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                const unsigned char *key, const unsigned char *iv, int enc),
               (ctx, cipher, impl, key, iv, enc))
CRYPTO_FORWARD(int, EVP_CipherUpdate,
               (EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                int inl),
               (ctx, out, outl, in, inl))
CRYPTO_FORWARD(int, EVP_CipherFinal_ex, (EVP_CIPHER_CTX *ctx, unsigned char *outm, int *outl),
               (ctx, outm, outl))
CRYPTO_FORWARD(int, EVP_EncryptInit_ex,
               (EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                const unsigned char *key, const unsigned char *iv),
               (ctx, cipher, impl, key, iv))
CRYPTO_FORWARD(int, EVP_EncryptUpdate,
               (EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                int inl),
               (ctx, out, outl, in, inl))
CRYPTO_FORWARD(int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl),
               (ctx, out, outl))
CRYPTO_FORWARD(int, EVP_DecryptInit_ex,
               (EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                const unsigned char *key, const unsigned char *iv),
               (ctx, cipher, impl, key, iv))
CRYPTO_FORWARD(int, EVP_DecryptUpdate,
               (EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in,
                int inl),
               (ctx, out, outl, in, inl))
CRYPTO_FORWARD(int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX *ctx, unsigned char *outm, int *outl),
               (ctx, outm, outl))

/* Single DES (its own key schedule, outside the providers). */
CRYPTO_FORWARD(int, DES_key_sched, (const_DES_cblock *key, DES_key_schedule *schedule),
               (key, schedule))
CRYPTO_FORWARD_VOID(DES_cbc_encrypt,
                    (const unsigned char *input, unsigned char *output, long length,
                     DES_key_schedule *schedule, DES_cblock *ivec, int enc),
                    (input, output, length, schedule, ivec, enc))
CRYPTO_FORWARD_VOID(DES_ncbc_encrypt,
                    (const unsigned char *input, unsigned char *output, long length,
                     DES_key_schedule *schedule, DES_cblock *ivec, int enc),
                    (input, output, length, schedule, ivec, enc))

/* Algorithms fetched from the providers once. */
CRYPTO_FORWARD(EVP_MD *, EVP_MD_fetch, (OSSL_LIB_CTX *ctx, const char *algorithm, const char *properties),
               (ctx, algorithm, properties))
CRYPTO_FORWARD(const char *, EVP_MD_get0_name, (const EVP_MD *md), (md))
CRYPTO_FORWARD(int, EVP_MD_get_block_size, (const EVP_MD *md), (md))
CRYPTO_FORWARD(EVP_CIPHER *, EVP_CIPHER_fetch,
               (OSSL_LIB_CTX *ctx, const char *algorithm, const char *properties), (ctx, algorithm, properties))
CRYPTO_FORWARD(const char *, EVP_CIPHER_get0_name, (const EVP_CIPHER *cipher), (cipher))

/* Randomness, errors and the rest. */
CRYPTO_FORWARD(int, RAND_bytes, (unsigned char *buf, int num), (buf, num))
CRYPTO_FORWARD_VOID(ERR_print_errors_cb,
                    (int (*cb)(const char *str, size_t len, void *u), void *u), (cb, u))
CRYPTO_FORWARD_VOID(DH_free, (DH *dh), (dh))
