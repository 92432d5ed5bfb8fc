/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * usm_passphrase.h
 *
 * The digest input of the USM password-to-key transformation (RFC 3414
 * A.2): the passphrase repeated and cut to a given length, fed to the
 * digest in large pieces instead of 64-octet blocks built one octet at a
 * time.  The digest is the same.
 */
#ifndef USM_PASSPHRASE_H
#define USM_PASSPHRASE_H

#include <openssl/evp.h>

#ifdef __cplusplus
extern          "C" {
#endif

    /*
     * Feeds total octets of P repeated (P, P, P, ... cut after total
     * octets) into ctx, which the caller has initialised with its digest.
     * 1 on success, 0 when P is empty or a digest update fails.
     */
    int             usm_passphrase_digest(EVP_MD_CTX *ctx, const u_char *P,
                                          size_t pplen, size_t total);

#ifdef __cplusplus
}
#endif
#endif                          /* USM_PASSPHRASE_H */
