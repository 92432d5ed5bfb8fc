/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * snmp_ctypelocale.c
 *
 * The character classes init_snmp sets up; see snmp_ctypelocale.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <ctype.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <net-snmp/types.h>
#include <net-snmp/output_api.h>

#include "snmp_ctypelocale.h"

/* Picks the first non-empty name among LC_ALL, LC_CTYPE and LANG, as setlocale does, and loads
   that locale's character classes only when the name is not C-like. C-like means unset or empty,
   "C", "POSIX", or a code set after the dot of "utf-8" or "utf8" in any case, up to an "@"
   modifier. */
int
snmp_ctype_locale_is_c_like(const char *name)
{
    const char     *codeset;
    char            lower[8];
    size_t          i;

    if (name == NULL || *name == '\0' || strcmp(name, "C") == 0 ||
        strcmp(name, "POSIX") == 0)
        return 1;
    codeset = strchr(name, '.');
    if (codeset == NULL)
        return 0;
    codeset++;
    /* "en_US.UTF-8@euro" reads "utf-8" and stops at "@". A code set of seven or more characters
       fills lower first and is refused by the next check. */
    for (i = 0; i + 1 < sizeof(lower) && codeset[i] != '\0' && codeset[i] != '@'; i++)
        lower[i] = (char) tolower((unsigned char) codeset[i]);
    if (codeset[i] != '\0' && codeset[i] != '@')
        return 0;
    lower[i] = '\0';
    return strcmp(lower, "utf-8") == 0 || strcmp(lower, "utf8") == 0;
}

void
snmp_init_ctype_locale(void)
{
    const char     *name = getenv("LC_ALL");

    if (name == NULL || *name == '\0')
        name = getenv("LC_CTYPE");
    if (name == NULL || *name == '\0')
        name = getenv("LANG");
    if (snmp_ctype_locale_is_c_like(name)) {
        DEBUGMSGTL(("snmp_api", "LC_CTYPE %s: the C locale's classes\n",
                    name != NULL ? name : "(unset)"));
        return;
    }
    setlocale(LC_CTYPE, "");
}
