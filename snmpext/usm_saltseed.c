/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * usm_saltseed.c
 *
 * The salt counters' random start on first use.  See usm_saltseed.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <sys/types.h>
#include <sys/random.h>
#include <time.h>

#include <net-snmp/types.h>
#include <net-snmp/output_api.h>
#include <net-snmp/library/scapi.h>

#include "usm_saltseed.h"

static unsigned int usm_saltseed_made;

/*
 * The octets come from the kernel's random generator, the source OpenSSL's
 * own generator is seeded from: a few octets once per process do not need
 * that generator set up (its hierarchy, a cipher for it, its seeding).
 * Where the call is refused, sc_random as before.
 */
static void
usm_saltseed_fill(u_int *counter, const char *what)
{
    size_t          len = sizeof(*counter);

    if (getrandom(counter, len, 0) == (ssize_t) len)
        return;
    DEBUGMSGTL(("usm", "getrandom() failed: using sc_random() for %s.\n",
                what));
    len = sizeof(*counter);
    if (sc_random((u_char *) counter, &len) != SNMPERR_SUCCESS) {
        DEBUGMSGTL(("usm", "sc_random() failed: using time() as %s.\n",
                    what));
        *counter = (u_int) time(NULL);
    }
}

void
usm_saltseed_once(int *seeded, u_int *salt, u_int *aesSalt1,
                  u_int *aesSalt2)
{
    if (seeded == NULL || *seeded)
        return;
    if (salt != NULL)
        usm_saltseed_fill(salt, "salt");
    if (aesSalt1 != NULL)
        usm_saltseed_fill(aesSalt1, "aes1 salt");
    if (aesSalt2 != NULL)
        usm_saltseed_fill(aesSalt2, "aes2 salt");
    *seeded = 1;
    usm_saltseed_made++;
    DEBUGMSGTL(("usm", "salt counters seeded\n"));
}

unsigned int
usm_saltseed_count(void)
{
    return usm_saltseed_made;
}
