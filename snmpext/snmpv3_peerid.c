/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * snmpv3_peerid.c
 *
 * Engine identifiers qualified by the peer they came from; see
 * snmpv3_peerid.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <sys/types.h>
#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include <net-snmp/types.h>
#include <net-snmp/output_api.h>
#include <net-snmp/library/snmp_api.h>

#include "snmpv3_peerid.h"

/* A decimal digit, whatever the locale (the peer name is ASCII). */
#define SNMPV3_PEER_DIGIT(c) ((unsigned char) ((c) - '0') < 10)

/*
 * One decimal field of the peer name, at most max; the text after it in
 * *end.  -1 when there is no digit or the value is too large.
 */
static long
snmpv3_peer_field(const char *cp, unsigned long max, const char **end)
{
    /* Digits are accumulated left to right and tested against max after each one. With max 255,
       "300" fails after its third digit, while "25:" gives 25 with *end at the colon. */
    unsigned long   value = 0;

    /* An empty field is rejected here, so "1..2.3:4", or a name ending in ':' with no port, yields
       -1. */
    if (!SNMPV3_PEER_DIGIT(*cp))
        return -1;
    while (SNMPV3_PEER_DIGIT(*cp)) {
        value = value * 10 + (unsigned long) (*cp - '0');
        if (value > max)
            return -1;
        cp++;
    }
    *end = cp;
    return (long) value;
}

/*
 * The suffix of an IPv6 peer name, udp6:[address]:port or
 * udp6:[address%index]:port; -1 for anything else.
 */
static int
snmpv3_peer_suffix_ipv6(const char *cp, u_char *suffix)
{
    const char     *close;
    const char     *end;
    char            address[INET6_ADDRSTRLEN];
    size_t          length;
    struct in6_addr a6;
    long            scope = 0;
    long            value;

    /* Only this exact prefix is accepted; any other transport name gives no suffix. */
    if (strncmp(cp, "udp6:[", 6) != 0)
        return -1;
    cp += 6;
    close = strchr(cp, ']');
    /* The closing bracket must be followed directly by the colon before the port. */
    if (close == NULL || close[1] != ':')
        return -1;
    length = (size_t) (close - cp);
    /* A zone is looked for only inside the brackets. Its index must run exactly up to the bracket,
       so "%2x]" fails. The address then ends before the percent sign. */
    end = memchr(cp, '%', length);
    if (end != NULL) {
        const char     *after;
        scope = snmpv3_peer_field(end + 1, 0xffffffffUL, &after);
        if (scope < 0 || after != close)
            return -1;
        length = (size_t) (end - cp);
    }
    /* An address of zero length, or one too long for INET6_ADDRSTRLEN, is rejected before copying,
       so the copy and its terminator fit. */
    if (length == 0 || length >= sizeof(address))
        return -1;
    memcpy(address, cp, length);
    address[length] = '\0';
    if (inet_pton(AF_INET6, address, &a6) != 1)
        return -1;
    /* The port starts after "]:" and must end the peer name. */
    value = snmpv3_peer_field(close + 2, 65535, &end);
    if (value < 0 || *end != '\0')
        return -1;
    /* Example: udp6:[fe80::1%2]:162 gives the 16 address octets, then 0,0,0,2 for the zone, then
       0xa2,0x00 for port 162. Without a zone, the four middle octets are 0. */
    memcpy(suffix, &a6, 16);
    suffix[16] = (u_char) ((unsigned long) scope >> 24);
    suffix[17] = (u_char) ((unsigned long) scope >> 16);
    suffix[18] = (u_char) ((unsigned long) scope >> 8);
    suffix[19] = (u_char) scope;
    suffix[20] = (u_char) (value & 0xff);
    suffix[21] = (u_char) ((value >> 8) & 0xff);
    return SNMPV3_PEER_SUFFIX_LEN;
}

int
snmpv3_peer_suffix(const netsnmp_session *sess, u_char *suffix)
{
    const char     *cp;
    long            value;
    int             i;

    if (sess == NULL || sess->peername == NULL || suffix == NULL)
        return -1;

    cp = sess->peername;
    /* Any name starting with 'u' is taken as IPv6 and fails there unless it begins with "udp6:[". */
    if (*cp == 'u')
        return snmpv3_peer_suffix_ipv6(cp, suffix);
    for (i = 0; i < 4; i++) {
        value = snmpv3_peer_field(cp, 255, &cp);
        if (value < 0 || *cp != (i < 3 ? '.' : ':'))
            return -1;
        suffix[i] = (u_char) value;
        cp++;
    }
    value = snmpv3_peer_field(cp, 65535, &cp);
    if (value < 0 || *cp != '\0')
        return -1;
    suffix[4] = (u_char) (value & 0xff);
    suffix[5] = (u_char) ((value >> 8) & 0xff);
    return SNMPV3_PEER_SUFFIX_IPV4_LEN;
}

void
snmpv3_engineID_add_peer_suffix(const netsnmp_session *sess,
                                u_char *engineID, size_t *engineIDLen,
                                size_t room)
{
    u_char          suffix[SNMPV3_PEER_SUFFIX_LEN];
    int             length;

    if (engineID == NULL || engineIDLen == NULL || *engineIDLen == 0)
        return;
    length = snmpv3_peer_suffix(sess, suffix);
    if (length < 0)
        return;
    /* The first test comes before the subtraction, so room - *engineIDLen cannot wrap around as
       unsigned when the length already exceeds the buffer. */
    if (*engineIDLen > room || room - *engineIDLen < (size_t) length) {
        DEBUGMSGTL(("snmpv3", "engineID of %lu octets: no room for the peer suffix\n",
                    (unsigned long) *engineIDLen));
        return;
    }
    memcpy(engineID + *engineIDLen, suffix, length);
    *engineIDLen += length;
    DEBUGMSGTL(("9:snmpv3", "engineID qualified by peer %s\n",
                sess->peername));
}

size_t
snmpv3_engineID_wire_len(const netsnmp_session *sess,
                         const u_char *engineID, size_t engineIDLen)
{
    u_char          suffix[SNMPV3_PEER_SUFFIX_LEN];
    int             length;

    if (engineID == NULL)
        return engineIDLen;
    length = snmpv3_peer_suffix(sess, suffix);
    /* An identifier no longer than the suffix is returned whole, so the wire form is never empty.
       A 6-octet identifier equal to an IPv4 suffix keeps all 6 octets. */
    if (length < 0 || engineIDLen <= (size_t) length)
        return engineIDLen;
    if (memcmp(engineID + engineIDLen - length, suffix, length) != 0)
        return engineIDLen;
    return engineIDLen - length;
}

/*
 * Qualifies one caller-given identifier (in wire form: whatever its last
 * octets are, the suffix is appended).
 */
static int
snmpv3_qualify_one(const netsnmp_session *sess, const u_char *suffix,
                   size_t suffixLen, u_char **engineID, size_t *engineIDLen)
{
    u_char         *longer;

    if (*engineID == NULL || *engineIDLen == 0)
        return SNMPERR_SUCCESS;

    /* The caller's buffer is grown to take the suffix; on failure realloc leaves *engineID and its
       length as they were. */
    longer = (u_char *) realloc(*engineID, *engineIDLen + suffixLen);
    if (longer == NULL)
        return SNMPERR_MALLOC;
    memcpy(longer + *engineIDLen, suffix, suffixLen);
    *engineID = longer;
    *engineIDLen += suffixLen;
    DEBUGMSGTL(("snmpv3", "given engineID qualified by peer %s\n",
                sess->peername));
    return SNMPERR_SUCCESS;
}

int
snmpv3_session_qualify_engineIDs(netsnmp_session *session)
{
    u_char          suffix[SNMPV3_PEER_SUFFIX_LEN];
    int             length;
    int             rc;

    /* Checked first, so a session copied from a qualified one does not get a second suffix. */
    if (session->flags & SNMPV3_FLAGS_ENGINEIDS_QUALIFIED)
        return SNMPERR_SUCCESS;
    length = snmpv3_peer_suffix(session, suffix);
    /* A peer without a suffix is not an error: its identifiers stay as given, and the session is
       not marked. */
    if (length < 0)
        return SNMPERR_SUCCESS;
    rc = snmpv3_qualify_one(session, suffix, (size_t) length,
                            &session->securityEngineID,
                            &session->securityEngineIDLen);
    /* The context identifier is tried only after the security one succeeded, and the mark is set
       only when both did. */
    if (rc == SNMPERR_SUCCESS)
        rc = snmpv3_qualify_one(session, suffix, (size_t) length,
                                &session->contextEngineID,
                                &session->contextEngineIDLen);
    if (rc == SNMPERR_SUCCESS)
        session->flags |= SNMPV3_FLAGS_ENGINEIDS_QUALIFIED;
    return rc;
}
