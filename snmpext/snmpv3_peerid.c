/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * snmpv3_peerid.c
 *
 * Engine identifiers qualified by the peer they came from; see
 * snmpv3_peerid.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <sys/types.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <net-snmp/types.h>
#include <net-snmp/output_api.h>
#include <net-snmp/library/snmp_api.h>

#include "snmpv3_peerid.h"

/*
 * One decimal field of the peer name, at most max; the text after it in
 * *end.  -1 when there is no digit or the value is too large.
 */
static long
snmpv3_peer_field(const char *cp, unsigned long max, const char **end)
{
    unsigned long   value = 0;

    if (!isdigit((unsigned char) *cp))
        return -1;
    while (isdigit((unsigned char) *cp)) {
        value = value * 10 + (unsigned long) (*cp - '0');
        if (value > max)
            return -1;
        cp++;
    }
    *end = cp;
    return (long) value;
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
    return 0;
}

void
snmpv3_engineID_add_peer_suffix(const netsnmp_session *sess,
                                u_char *engineID, size_t *engineIDLen,
                                size_t room)
{
    u_char          suffix[SNMPV3_PEER_SUFFIX_LEN];

    if (engineID == NULL || engineIDLen == NULL || *engineIDLen == 0)
        return;
    if (snmpv3_peer_suffix(sess, suffix) != 0)
        return;
    if (*engineIDLen > room || room - *engineIDLen < SNMPV3_PEER_SUFFIX_LEN) {
        DEBUGMSGTL(("snmpv3", "engineID of %lu octets: no room for the peer suffix\n",
                    (unsigned long) *engineIDLen));
        return;
    }
    memcpy(engineID + *engineIDLen, suffix, SNMPV3_PEER_SUFFIX_LEN);
    *engineIDLen += SNMPV3_PEER_SUFFIX_LEN;
    DEBUGMSGTL(("9:snmpv3", "engineID qualified by peer %s\n",
                sess->peername));
}

size_t
snmpv3_engineID_wire_len(const netsnmp_session *sess,
                         const u_char *engineID, size_t engineIDLen)
{
    u_char          suffix[SNMPV3_PEER_SUFFIX_LEN];

    if (engineID == NULL || engineIDLen <= SNMPV3_PEER_SUFFIX_LEN)
        return engineIDLen;
    if (snmpv3_peer_suffix(sess, suffix) != 0)
        return engineIDLen;
    if (memcmp(engineID + engineIDLen - SNMPV3_PEER_SUFFIX_LEN, suffix,
               SNMPV3_PEER_SUFFIX_LEN) != 0)
        return engineIDLen;
    return engineIDLen - SNMPV3_PEER_SUFFIX_LEN;
}

/*
 * Qualifies one caller-given identifier (in wire form: whatever its last
 * octets are, the suffix is appended).
 */
static int
snmpv3_qualify_one(const netsnmp_session *sess, const u_char *suffix,
                   u_char **engineID, size_t *engineIDLen)
{
    u_char         *longer;

    if (*engineID == NULL || *engineIDLen == 0)
        return SNMPERR_SUCCESS;

    longer = (u_char *) realloc(*engineID,
                                *engineIDLen + SNMPV3_PEER_SUFFIX_LEN);
    if (longer == NULL)
        return SNMPERR_MALLOC;
    memcpy(longer + *engineIDLen, suffix, SNMPV3_PEER_SUFFIX_LEN);
    *engineID = longer;
    *engineIDLen += SNMPV3_PEER_SUFFIX_LEN;
    DEBUGMSGTL(("snmpv3", "given engineID qualified by peer %s\n",
                sess->peername));
    return SNMPERR_SUCCESS;
}

int
snmpv3_session_qualify_engineIDs(netsnmp_session *session)
{
    u_char          suffix[SNMPV3_PEER_SUFFIX_LEN];
    int             rc;

    if (session->flags & SNMPV3_FLAGS_ENGINEIDS_QUALIFIED)
        return SNMPERR_SUCCESS;
    if (snmpv3_peer_suffix(session, suffix) != 0)
        return SNMPERR_SUCCESS;
    rc = snmpv3_qualify_one(session, suffix, &session->securityEngineID,
                            &session->securityEngineIDLen);
    if (rc == SNMPERR_SUCCESS)
        rc = snmpv3_qualify_one(session, suffix, &session->contextEngineID,
                                &session->contextEngineIDLen);
    if (rc == SNMPERR_SUCCESS)
        session->flags |= SNMPV3_FLAGS_ENGINEIDS_QUALIFIED;
    return rc;
}
