/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * snmp_randomid.h
 *
 * Message and request identifiers drawn at random rather than counted, so
 * that no agent can tell from the identifiers it receives those of the
 * messages that go to other agents.
 */
#ifndef SNMP_RANDOMID_H
#define SNMP_RANDOMID_H

#ifdef __cplusplus
extern          "C" {
#endif

    /*
     * Says whether a message identifier is taken (a message with it may
     * still be answered); nonzero: taken.
     */
    typedef int     (netsnmp_msgid_taken_fn) (long id);

    /*
     * Sets the function that snmp_randomid_msgid asks before it gives an
     * identifier out; NULL for none.
     */
    void            netsnmp_set_msgid_taken_fn(netsnmp_msgid_taken_fn *fn);

    /*
     * A message identifier in 1..2^31-1 (1..2^15-1 when `short_ids`) from
     * the kernel's random generator, none the taken function calls taken
     * (where a few draws in a row find only taken ones, the last drawn).
     */
    long            snmp_randomid_msgid(int short_ids);

    /*
     * A request identifier in the same range, from the same source.
     */
    long            snmp_randomid_reqid(int short_ids);

#ifdef __cplusplus
}
#endif
#endif                          /* SNMP_RANDOMID_H */
