/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * snmp_randomid.c
 *
 * Random message and request identifiers.  See snmp_randomid.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <sys/types.h>
#include <sys/random.h>
#include <errno.h>
#include <stdint.h>
#include <time.h>

#include <net-snmp/types.h>
#include <net-snmp/output_api.h>
#include <net-snmp/library/scapi.h>

#include "snmp_randomid.h"

static netsnmp_msgid_taken_fn *msgid_taken;

/*
 * Draws a message identifier anew at most this often while the ones
 * drawn are taken: with 2^31 identifiers and a few thousand in flight a
 * second draw is already rare.
 */
#define RANDOMID_DRAWS 64

/*
 * Octets from the kernel's generator, taken a batch at a time: one system
 * call for many identifiers.
 */
static uint32_t randomid_pool[64];
static unsigned randomid_left;

static void
randomid_refill(void)
{
    size_t          want = sizeof(randomid_pool);
    size_t          have = 0;

    while (have < want) {
        ssize_t         n = getrandom((char *) randomid_pool + have,
                                      want - have, 0);
        if (n > 0) {
            have += (size_t) n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (have < want) {
        /* where the kernel refuses, OpenSSL's generator; the time last */
        size_t          len = want - have;
        DEBUGMSGTL(("snmp_randomid",
                    "getrandom() failed: using sc_random()\n"));
        if (sc_random((u_char *) randomid_pool + have, &len) !=
            SNMPERR_SUCCESS || len != want - have) {
            unsigned        i;
            DEBUGMSGTL(("snmp_randomid",
                        "sc_random() failed: using the time\n"));
            for (i = 0; i < sizeof(randomid_pool) / sizeof(randomid_pool[0]);
                 i++)
                randomid_pool[i] ^= (uint32_t) time(NULL) * 2654435761u + i;
        }
    }
    randomid_left = sizeof(randomid_pool) / sizeof(randomid_pool[0]);
}

static long
randomid_draw(int short_ids)
{
    uint32_t        v;
    long            id;

    do {
        if (randomid_left == 0)
            randomid_refill();
        v = randomid_pool[--randomid_left];
        randomid_pool[randomid_left] = 0;
        id = (long) (v & (short_ids ? 0x7fffu : 0x7fffffffu));
    } while (id == 0);
    return id;
}

void
netsnmp_set_msgid_taken_fn(netsnmp_msgid_taken_fn *fn)
{
    msgid_taken = fn;
}

long
snmp_randomid_msgid(int short_ids)
{
    long            id = randomid_draw(short_ids);
    int             draws = 1;

    while (msgid_taken != NULL && msgid_taken(id) &&
           draws++ < RANDOMID_DRAWS)
        id = randomid_draw(short_ids);
    return id;
}

long
snmp_randomid_reqid(int short_ids)
{
    return randomid_draw(short_ids);
}
