/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * usm_passphrase.c
 *
 * The repeated passphrase of password-to-key in large pieces.  See
 * usm_passphrase.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <sys/types.h>
#include <string.h>

#include <net-snmp/types.h>
#include <net-snmp/output_api.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "usm_passphrase.h"

/* Room for the passphrase repeated: a few kilobytes per digest update. */
#define USM_PASSPHRASE_PIECE 4096

int
usm_passphrase_digest(EVP_MD_CTX *ctx, const u_char *P, size_t pplen,
                      size_t total)
{
    u_char          piece[USM_PASSPHRASE_PIECE];
    const u_char   *from;
    size_t          pieceLen, n;
    int             ok = 1;

    if (ctx == NULL || P == NULL || pplen == 0)
        return 0;

    /*
     * Every piece starts at a multiple of pplen in the repeated stream:
     * either a whole number of copies of P side by side, or, for a
     * passphrase longer than that room, P itself.
     */
    if (pplen <= sizeof(piece)) {
        for (pieceLen = 0; pieceLen + pplen <= sizeof(piece); pieceLen += pplen)
            memcpy(piece + pieceLen, P, pplen);
        from = piece;
    } else {
        pieceLen = pplen;
        from = P;
    }

    while (ok && total > 0) {
        n = total < pieceLen ? total : pieceLen;
        ok = EVP_DigestUpdate(ctx, from, n) == 1;
        total -= n;
    }
    OPENSSL_cleanse(piece, sizeof(piece));
    if (!ok)
        DEBUGMSGTL(("usm", "password-to-key: digest update failed\n"));
    return ok;
}
