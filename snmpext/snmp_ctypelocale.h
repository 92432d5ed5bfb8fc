/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * snmp_ctypelocale.h
 *
 * The character classes init_snmp sets up for isprint() and friends.
 */
#ifndef SNMP_CTYPELOCALE_H
#define SNMP_CTYPELOCALE_H

#ifdef __cplusplus
extern          "C" {
#endif

    /*
     * Sets LC_CTYPE from the environment, as setlocale(LC_CTYPE, "")
     * does, except where the environment names the C locale or a UTF-8
     * one: there the single-octet classes are the C locale's (a UTF-8
     * locale gives the octets above 0x7f no class), which the process
     * has from its start, and no locale files are loaded.
     */
    void            snmp_init_ctype_locale(void);

    /*
     * Whether a locale name (LC_ALL, LC_CTYPE or LANG) gives the octets
     * the C locale's classes: empty, "C", "POSIX", or a UTF-8 code set.
     */
    int             snmp_ctype_locale_is_c_like(const char *name);

#ifdef __cplusplus
}
#endif
#endif                          /* SNMP_CTYPELOCALE_H */
