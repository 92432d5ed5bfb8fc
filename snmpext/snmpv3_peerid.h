/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * snmpv3_peerid.h
 *
 * Engine identifiers qualified by the peer they came from.
 *
 * Every engine identifier the library reads from a message gets the
 * peer suffix of the receiving session appended: for an IPv4 peer 6
 * octets (the four octets of its address, then its port low-order octet
 * first); for an IPv6 peer 22 (the 16 octets of its address, its zone's
 * interface index in 4 octets, most significant first, then the port
 * low-order octet first).  The
 * qualified ("stored") form is what the library keeps and compares: user
 * records, the engine-time cache, the session's security and context
 * engine identifiers, request/response matching.  Wherever an identifier
 * goes back on the wire or into key localisation the suffix is left off
 * again ("wire form").  Devices that report the same engine identifier at
 * different addresses or ports thus keep separate state.
 *
 * A session whose peer name is not of the form a.b.c.d:port or
 * udp6:[IPv6-address]:port (the address optionally with %zone-index) has
 * no suffix: its identifiers are kept and sent exactly as received.
 */
#ifndef SNMPV3_PEERID_H
#define SNMPV3_PEERID_H

#ifdef __cplusplus
extern          "C" {
#endif

/* The longest suffix (an IPv6 peer's); room is always kept for it. */
#define SNMPV3_PEER_SUFFIX_LEN      22
#define SNMPV3_PEER_SUFFIX_IPV4_LEN 6

/*
 * Set in a session's flags once the engine identifiers it was given are
 * in the stored form, so that a session opened from an open session's
 * copy is not qualified twice.  The identifiers' octets never decide it:
 * a caller's identifier may happen to end in the peer's suffix octets.
 */
#define SNMPV3_FLAGS_ENGINEIDS_QUALIFIED 0x40000000UL

/*
 * Buffers snmpv3_parse() gives the parsed engine identifiers: the longest
 * identifier it accepts plus room for the suffix, so that every accepted
 * identifier can be qualified.  The security model is handed the whole
 * buffer size and reads at most SNMP_MAX_ENG_SIZE * 2 octets into it.
 */
#define SNMPV3_SEC_ENGINEID_ROOM    (SNMP_MAX_ENG_SIZE * 2 + SNMPV3_PEER_SUFFIX_LEN)
#define SNMPV3_CTX_ENGINEID_ROOM    (SNMP_MAX_ENG_SIZE + SNMPV3_PEER_SUFFIX_LEN)

    /*
     * The peer suffix of a session: its length (6 or 22) with its octets
     * in suffix (room for SNMPV3_PEER_SUFFIX_LEN), or -1 when the
     * session's peer name is not exactly a.b.c.d:port or
     * udp6:[IPv6-address]:port.
     */
    int             snmpv3_peer_suffix(const netsnmp_session *sess,
                                       u_char *suffix);

    /*
     * Appends the session's peer suffix to an engine identifier just read
     * into a buffer of room octets.  An empty identifier, a session
     * without suffix or a buffer without room leave it as it is.
     */
    void            snmpv3_engineID_add_peer_suffix(const netsnmp_session *sess,
                                                    u_char *engineID,
                                                    size_t *engineIDLen,
                                                    size_t room);

    /*
     * Length of the wire form of a stored engine identifier: without the
     * session's suffix when it ends with it and is longer than the
     * suffix, else the whole identifier.  The wire form is always a
     * prefix of the stored form.
     */
    size_t          snmpv3_engineID_wire_len(const netsnmp_session *sess,
                                             const u_char *engineID,
                                             size_t engineIDLen);

    /*
     * Engine identifiers a caller puts into a session it opens are in
     * wire form; this brings them into the stored form that received
     * identifiers have and marks the session with
     * SNMPV3_FLAGS_ENGINEIDS_QUALIFIED (nothing is done when the mark is
     * there already).  SNMPERR_SUCCESS or SNMPERR_MALLOC.
     */
    int             snmpv3_session_qualify_engineIDs(netsnmp_session *session);

#ifdef __cplusplus
}
#endif
#endif                          /* SNMPV3_PEERID_H */
