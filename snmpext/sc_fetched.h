/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * sc_fetched.h
 *
 * The digests, ciphers and HMAC that the security model uses, fetched
 * from OpenSSL once per process.  OpenSSL 3 looks a built-in algorithm
 * (EVP_sha1(), EVP_aes_128_cfb()) up again in its provider tables every
 * time a context is set up with it; a run that authenticates thousands of
 * messages spent more on those look-ups than on the digests themselves.
 * The contexts are kept as well: one for each digest and each cipher, set
 * up afresh for every use.  HMAC is computed with the digest's context:
 * OpenSSL 3.0's HMAC makes and copies three digest contexts for every new
 * key, and SNMPv3 keys a MAC afresh for nearly every message (each agent
 * has its own localized key).
 */
#ifndef SC_FETCHED_H
#define SC_FETCHED_H

#include <openssl/evp.h>

#ifdef __cplusplus
extern          "C" {
#endif

    /*
     * The fetched form of a built-in digest or cipher: the same algorithm,
     * kept for the rest of the process; `builtin` itself when it cannot be
     * fetched (or is NULL).
     */
    const EVP_MD   *sc_fetched_md(const EVP_MD *builtin);
    const EVP_CIPHER *sc_fetched_cipher(const EVP_CIPHER *builtin);

    /*
     * HMAC() with `md` (RFC 2104), through the context kept for the
     * digest.  The MAC goes to `out` (room for EVP_MAX_MD_SIZE octets) and
     * its length to *outlen; NULL, with *outlen left alone, on failure.
     */
    unsigned char  *sc_fetched_hmac(const EVP_MD *md, const void *key,
                                    int keylen, const unsigned char *data,
                                    size_t datalen, unsigned char *out,
                                    unsigned int *outlen);

    /*
     * The digest of `data` with `md`, through a context kept for each
     * digest.  The digest goes to `out` (room for EVP_MAX_MD_SIZE octets)
     * and its length to *outlen.  1 on success, 0 on failure.
     */
    int             sc_fetched_digest(const EVP_MD *md,
                                      const unsigned char *data,
                                      size_t datalen, unsigned char *out,
                                      unsigned int *outlen);

    /*
     * All of `in` encrypted (`encrypt` 1) or decrypted (0) with `cipher`,
     * `key` and `iv`, through a context kept for each cipher: setting it
     * up with a new key and IV replaces the old ones entirely.  The
     * result goes to `out` (room for `inlen` octets plus a block) and its
     * length to *outlen.  1 on success, 0 on failure.
     */
    int             sc_fetched_crypt(const EVP_CIPHER *cipher,
                                     const unsigned char *key,
                                     const unsigned char *iv,
                                     const unsigned char *in, int inlen,
                                     unsigned char *out, int *outlen,
                                     int encrypt);

    /*
     * Gives back every kept context (OpenSSL wipes what it held: the last
     * key's schedule, the last digest's state), for when the keys' owner
     * is done; the next use makes them again.  The fetched algorithms stay.
     */
    void            sc_fetched_forget(void);

#ifdef __cplusplus
}
#endif
#endif                          /* SC_FETCHED_H */
