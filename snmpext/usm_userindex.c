/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * usm_userindex.c
 *
 * An index over the security model's list of users; see usm_userindex.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <stdlib.h>
#include <string.h>

#include <net-snmp/types.h>
#include <net-snmp/output_api.h>
#include <net-snmp/library/snmpusm.h>

#include "usm_userindex.h"

/* One chained entry per indexed user; the hash is kept so that growing can re-bucket entries
   without rehashing and lookups can skip users whose hash differs. */
struct usm_userindex_entry {
    struct usmUser *user;
    unsigned long   hash;
    struct usm_userindex_entry *next;
};

static struct usm_userindex_entry **usm_userindex_buckets;
/* The bucket index is the hash masked with size - 1, which is why the size stays 0 or a power of
   two (64, 128, ...). */
static size_t   usm_userindex_size;     /* buckets: 0 or a power of two */
/* Entries held; add grows the table once this reaches the bucket count. */
static size_t   usm_userindex_count;
/* Set by a failed add and cleared only by usm_userindex_clear; while set, add stores nothing and
   append_after answers NULL. */
static int      usm_userindex_failed;
static struct usmUser *usm_userindex_last;      /* the list's last user */

/* FNV-1a over the engine identifier, its length and the name. */
static unsigned long
usm_userindex_hash(const unsigned char *engineID, size_t engineIDLen,
                   const char *name)
{
    unsigned long   h = 2166136261UL;
    size_t          i;

    for (i = 0; engineID != NULL && i < engineIDLen; i++)
        h = (h ^ engineID[i]) * 16777619UL;
    /* The length's low octet and whether the identifier is NULL are mixed in, so a NULL identifier
       and a non-NULL empty one hash differently, as usm_userindex_matches tells them apart. */
    h = (h ^ (engineIDLen & 0xff)) * 16777619UL;
    h = (h ^ (engineID == NULL)) * 16777619UL;
    for (; name != NULL && *name != '\0'; name++)
        h = (h ^ (unsigned char) *name) * 16777619UL;
    return h;
}

/* Where `user`'s entry would be; the index has buckets. */
static struct usm_userindex_entry **
usm_userindex_bucket(const struct usmUser *user)
{
    /* Recomputed from the user's current engine identifier and name, so remove and has find an
       entry only while these are unchanged since add. */
    return &usm_userindex_buckets[usm_userindex_hash(user->engineID,
                                                     user->engineIDLen,
                                                     user->name) &
                                  (usm_userindex_size - 1)];
}

static int
usm_userindex_matches(const struct usmUser *u, const unsigned char *engineID,
                      size_t engineIDLen, const char *name)
{
    /* The caller passes a non-NULL name (find turns NULL into ""); lengths are compared before
       memcmp so it never reads past the shorter identifier. */
    if (u->name == NULL || strcmp(u->name, name) != 0)
        return 0;
    if (u->engineIDLen != engineIDLen)
        return 0;
    if (u->engineID == NULL || engineID == NULL)
        return u->engineID == NULL && engineID == NULL;
    return memcmp(u->engineID, engineID, engineIDLen) == 0;
}

/* Twice the buckets, or the first 64; 0 when there is no memory. */
static int
usm_userindex_grow(void)
{
    size_t          size = usm_userindex_size ? usm_userindex_size * 2 : 64;
    struct usm_userindex_entry **buckets;
    size_t          i;

    buckets = (struct usm_userindex_entry **) calloc(size, sizeof(*buckets));
    /* On failure the old table stays as it was. */
    if (buckets == NULL)
        return 0;
    for (i = 0; i < usm_userindex_size; i++) {
        struct usm_userindex_entry *e = usm_userindex_buckets[i], *next;

        for (; e != NULL; e = next) {
            next = e->next;
            e->next = buckets[e->hash & (size - 1)];
            buckets[e->hash & (size - 1)] = e;
        }
    }
    free(usm_userindex_buckets);
    usm_userindex_buckets = buckets;
    usm_userindex_size = size;
    return 1;
}

int
usm_userindex_add(struct usmUser *user)
{
    struct usm_userindex_entry *e, **p;

    if (user == NULL)
        return 0;
    /* The last user is tracked even while the index is off; the user must already be linked into
       the list. */
    if (user->next == NULL)
        usm_userindex_last = user;
    if (usm_userindex_failed)
        return 0;
    /* Without memory to grow, the entry still goes into the existing table, only with longer
       chains; add fails only when no table exists yet. Example: count 64, size 64, calloc fails,
       so the entry joins one of the 64 buckets. */
    if (usm_userindex_count >= usm_userindex_size && !usm_userindex_grow()
        && usm_userindex_size == 0)
        goto failed;
    e = (struct usm_userindex_entry *) malloc(sizeof(*e));
    if (e == NULL)
        goto failed;
    e->user = user;
    e->hash = usm_userindex_hash(user->engineID, user->engineIDLen,
                                 user->name);
    /* Behind the entries already there: the older of two matches wins. */
    e->next = NULL;
    /* Walks to the chain's tail so that find meets an older user with the same key first. */
    for (p = &usm_userindex_buckets[e->hash & (usm_userindex_size - 1)];
         *p != NULL; p = &(*p)->next);
    *p = e;
    usm_userindex_count++;
    return 1;

  failed:
    DEBUGMSGTL(("usm", "user index off: out of memory\n"));
    usm_userindex_failed = 1;
    return 0;
}

void
usm_userindex_remove(const struct usmUser *user)
{
    struct usm_userindex_entry **p, *e;

    if (user == NULL)
        return;
    /* Reads user->prev, so this runs while the user's prev link still points at its list
       neighbour. */
    if (user == usm_userindex_last)
        usm_userindex_last = user->prev;
    if (usm_userindex_size == 0)
        return;
    /* Entries are matched by pointer, not by key. */
    for (p = usm_userindex_bucket(user); (e = *p) != NULL; p = &e->next)
        if (e->user == user) {
            *p = e->next;
            free(e);
            usm_userindex_count--;
            return;
        }
}

int
usm_userindex_has(const struct usmUser *user)
{
    const struct usm_userindex_entry *e;

    if (user == NULL || usm_userindex_size == 0)
        return 0;
    for (e = *usm_userindex_bucket(user); e != NULL; e = e->next)
        if (e->user == user)
            return 1;
    return 0;
}

struct usmUser *
usm_userindex_find(const unsigned char *engineID, size_t engineIDLen,
                   const char *name)
{
    const struct usm_userindex_entry *e;
    unsigned long   h;

    if (usm_userindex_size == 0)
        return NULL;
    /* A NULL name looks up the empty name; both hash alike, since the name loop stops at once. */
    if (name == NULL)
        name = "";
    h = usm_userindex_hash(engineID, engineIDLen, name);
    for (e = usm_userindex_buckets[h & (usm_userindex_size - 1)]; e != NULL;
         e = e->next)
        if (e->hash == h
            && usm_userindex_matches(e->user, engineID, engineIDLen, name))
            return e->user;
    return NULL;
}

struct usmUser *
usm_userindex_append_after(const struct usmUser *user)
{
    const struct usmUser *last = usm_userindex_last;
    size_t          n, m;
    int             c;

    if (usm_userindex_failed || last == NULL || user == NULL
        || user->engineID == NULL || last->engineID == NULL
        || user->name == NULL || last->name == NULL)
        return NULL;
    /* Length is compared before octets: an identifier of 12 octets sorts after one of 9 whatever
       their contents. */
    if (user->engineIDLen != last->engineIDLen)
        return user->engineIDLen > last->engineIDLen ? usm_userindex_last : NULL;
    c = memcmp(user->engineID, last->engineID, user->engineIDLen);
    if (c != 0)
        return c > 0 ? usm_userindex_last : NULL;
    n = strlen(user->name);
    m = strlen(last->name);
    if (n != m)
        return n > m ? usm_userindex_last : NULL;
    /* Equal names give 0 and so NULL: a user equal to the last one is never appended after it. */
    return strcmp(user->name, last->name) > 0 ? usm_userindex_last : NULL;
}

int
usm_userindex_on(void)
{
    return !usm_userindex_failed;
}

void
usm_userindex_clear(void)
{
    size_t          i;

    /* Frees the entries and table but none of the users; the next add starts again with 64
       buckets. */
    for (i = 0; i < usm_userindex_size; i++) {
        struct usm_userindex_entry *e = usm_userindex_buckets[i], *next;

        for (; e != NULL; e = next) {
            next = e->next;
            free(e);
        }
    }
    free(usm_userindex_buckets);
    usm_userindex_buckets = NULL;
    usm_userindex_size = 0;
    usm_userindex_count = 0;
    usm_userindex_failed = 0;
    usm_userindex_last = NULL;
}
