/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * usm_saltseed.h
 *
 * The random start of the security model's salt counters, made on first
 * use by a privacy protocol rather than when the library starts, so that
 * a process that never encrypts never sets up the random generator.
 */
#ifndef USM_SALTSEED_H
#define USM_SALTSEED_H

#ifdef __cplusplus
extern          "C" {
#endif

    /*
     * Unless *seeded is set: fills the DES salt counter and, when not
     * NULL, the two halves of the AES salt counter with random octets
     * (the kernel's getrandom; sc_random where that is refused, the time
     * of day where that fails too), then sets *seeded.
     */
    void            usm_saltseed_once(int *seeded, u_int *salt,
                                      u_int *aesSalt1, u_int *aesSalt2);

    /*
     * How often usm_saltseed_once has seeded since the process started.
     */
    unsigned int    usm_saltseed_count(void);

#ifdef __cplusplus
}
#endif
#endif                          /* USM_SALTSEED_H */
