/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * lcd_etimebucket.c
 *
 * The engine-time list's bucket of an engine identifier.  See
 * lcd_etimebucket.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <sys/types.h>
#include <stdint.h>

#include <net-snmp/types.h>
#include <net-snmp/library/snmp_api.h>

#include "lcd_etimebucket.h"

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
