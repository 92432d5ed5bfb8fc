/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * lcd_etimebucket.c
 *
 * The engine-time list's bucket of an engine identifier.  See
 * lcd_etimebucket.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <sys/types.h>
#include <limits.h>

#include <net-snmp/types.h>
#include <net-snmp/library/snmp_api.h>
#include <net-snmp/library/lcd_time.h>

#include "lcd_etimebucket.h"

#define USM_ETIME_WORD_BITS   (sizeof(unsigned long) * CHAR_BIT)
#define USM_ETIME_WORDS       ((ETIMELIST_SIZE + USM_ETIME_WORD_BITS - 1) / USM_ETIME_WORD_BITS)

/* A bit for each bucket of the list: set while it holds entries. */
static unsigned long usm_etime_used[USM_ETIME_WORDS];

int
usm_etime_bucket(const u_char *engineID, u_int engineIDLen, int buckets)
{
    uint32_t        hash = 2166136261u;     /* FNV-1a, 32 bits */
    u_int           i;

    if (engineID == NULL || engineIDLen == 0 || buckets <= 0)
        return SNMPERR_GENERR;
    for (i = 0; i < engineIDLen; i++) {
        hash ^= engineID[i];
        hash *= 16777619u;
    }
    return (int) (hash % (uint32_t) buckets);
}

void
usm_etime_bucket_mark(int bucket, int used)
{
    unsigned long   bit;

    if (bucket < 0 || bucket >= ETIMELIST_SIZE)
        return;
    bit = 1UL << ((unsigned) bucket % USM_ETIME_WORD_BITS);
    if (used)
        usm_etime_used[(unsigned) bucket / USM_ETIME_WORD_BITS] |= bit;
    else
        usm_etime_used[(unsigned) bucket / USM_ETIME_WORD_BITS] &= ~bit;
}

int
usm_etime_bucket_next_used(int from)
{
    size_t          word;
    unsigned long   bits;

    if (from < 0)
        from = 0;
    if (from >= ETIMELIST_SIZE)
        return -1;
    word = (unsigned) from / USM_ETIME_WORD_BITS;
    bits = usm_etime_used[word] & (~0UL << ((unsigned) from % USM_ETIME_WORD_BITS));
    for (;;) {
        if (bits != 0)
            return (int) (word * USM_ETIME_WORD_BITS + (size_t) __builtin_ctzl(bits));
        if (++word >= USM_ETIME_WORDS)
            return -1;
        bits = usm_etime_used[word];
    }
}
