/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * snmp_dgramroom.h
 *
 * The room the library sets aside to read one datagram.
 */
#ifndef SNMP_DGRAMROOM_H
#define SNMP_DGRAMROOM_H

#include <stddef.h>

#ifdef __cplusplus
extern          "C" {
#endif

    struct netsnmp_transport_s;

    /*
     * Gives the length of the datagram the transport holds for its next
     * read, or 0 when it does not know.  A transport fed from outside the
     * library (whose owner has read the datagram already) knows it.
     */
    typedef size_t  (netsnmp_dgram_length_fn) (struct netsnmp_transport_s *t);

    /*
     * Sets the function that _sess_read asks before it reads a datagram;
     * NULL for none.  Set it before sessions are read.
     */
    void            netsnmp_set_dgram_length_fn(netsnmp_dgram_length_fn *fn);

    /*
     * The room to read the next datagram of `t` into: the length its
     * transport gives (at least one octet), else SNMP_MAX_RCV_MSG_SIZE.
     */
    size_t          netsnmp_dgram_room(struct netsnmp_transport_s *t);

#ifdef __cplusplus
}
#endif
#endif                          /* SNMP_DGRAMROOM_H */
