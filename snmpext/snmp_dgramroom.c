/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * snmp_dgramroom.c
 *
 * The room the library sets aside to read one datagram; see
 * snmp_dgramroom.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <stddef.h>

#include <net-snmp/types.h>
#include <net-snmp/library/snmp_api.h>
#include <net-snmp/library/snmp_transport.h>

#include "snmp_dgramroom.h"

static netsnmp_dgram_length_fn *snmp_dgram_length;

void
netsnmp_set_dgram_length_fn(netsnmp_dgram_length_fn *fn)
{
    snmp_dgram_length = fn;
}

size_t
netsnmp_dgram_room(struct netsnmp_transport_s *t)
{
    size_t          length = snmp_dgram_length != NULL && t != NULL ?
        snmp_dgram_length(t) : 0;

    /*
     * A datagram of unknown length may take the most a message may be;
     * a known one takes its own length.  Reading a small answer into a
     * buffer of 64 kB for every message made the allocator gather its
     * free lists at each free.
     */
    if (length == 0 || length > SNMP_MAX_RCV_MSG_SIZE)
        return SNMP_MAX_RCV_MSG_SIZE;
    return length;
}
