/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * lcd_etimebucket.h
 *
 * The bucket of the engine-time list (lcd_time.c) an engine identifier
 * belongs in.  The list only needs its entries spread over the buckets;
 * a digest, with the cryptographic library's set-up that its first use
 * costs, is not needed for that.
 */
#ifndef LCD_ETIMEBUCKET_H
#define LCD_ETIMEBUCKET_H

#ifdef __cplusplus
extern          "C" {
#endif

    /*
     * The bucket, 0 to buckets - 1, of an engine identifier: FNV-1a of its
     * octets modulo buckets.  SNMPERR_GENERR for no identifier, an empty
     * one or no buckets.
     */
    int             usm_etime_bucket(const u_char *engineID,
                                     u_int engineIDLen, int buckets);

#ifdef __cplusplus
}
#endif
#endif                          /* LCD_ETIMEBUCKET_H */
