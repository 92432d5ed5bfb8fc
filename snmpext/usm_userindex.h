/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * usm_userindex.h
 *
 * An index over the security model's list of users, by engine
 * identifier and user name.
 *
 * The list stays what it is (sorted, walked by whoever lists the users);
 * the index only finds a user in it without walking it.  A process that
 * talks to thousands of agents at once keeps a user record for each of
 * them, and every message it builds or reads looks its user up: walking
 * the list made that cost grow with the square of the agents.
 */
#ifndef USM_USERINDEX_H
#define USM_USERINDEX_H

#include <stddef.h>

#ifdef __cplusplus
extern          "C" {
#endif

    struct usmUser;

    /*
     * Notes a user that has joined the list (after it is linked in: a
     * user without a next one is the new last).  Returns 0 when the index
     * could not take it (out of memory): from then on the index is off
     * and usm_userindex_on() says so, until usm_userindex_clear().
     */
    int             usm_userindex_add(struct usmUser *user);

    /*
     * Forgets a user that has left the list (or is about to be freed).
     */
    void            usm_userindex_remove(const struct usmUser *user);

    /*
     * Whether the user is in the index (and so in the list).
     */
    int             usm_userindex_has(const struct usmUser *user);

    /*
     * The user of that engine identifier and name, or NULL: engine
     * identifier octets and length compared exactly (NULL only matches
     * NULL), names with strcmp (a user without a name matches none), as
     * a walk of the list compares them.  The list holds one user at most
     * for each engine identifier and name.
     */
    struct usmUser *usm_userindex_find(const unsigned char *engineID,
                                       size_t engineIDLen,
                                       const char *name);

    /*
     * The last user of the list when `user` sorts after it (by engine
     * identifier length, engine identifier octets, name length, name,
     * the list's order), else NULL: the user then goes at the end without
     * a walk of the list.  Users without an engine identifier or a name,
     * and every user while the index is off, get NULL.
     */
    struct usmUser *usm_userindex_append_after(const struct usmUser *user);

    /*
     * Whether the index covers the whole list (no allocation failed).
     */
    int             usm_userindex_on(void);

    /*
     * Forgets every user: the list has been emptied.
     */
    void            usm_userindex_clear(void);

#ifdef __cplusplus
}
#endif
#endif                          /* USM_USERINDEX_H */
