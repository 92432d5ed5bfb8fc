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

    /*
     * Which of the list's ETIMELIST_SIZE buckets hold entries, so that
     * freeing the whole list visits those alone: the bucket array is
     * large and mostly empty, and a walk over all of it touches every
     * page of it.  The list marks a bucket used when it puts an entry in
     * and unused when it takes the last one out.
     */
    void            usm_etime_bucket_mark(int bucket, int used);
    /*
     * The first bucket at or after from that is marked used; -1: none.
     */
    int             usm_etime_bucket_next_used(int from);

#ifdef __cplusplus
}
#endif
#endif                          /* LCD_ETIMEBUCKET_H */
