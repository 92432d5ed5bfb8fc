// SPDX-License-Identifier: BSD-3-Clause
// libcrypto loaded at the program's first call into it (CryptoOnDemand.c).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Whether libcrypto, once loaded, reads in its error texts.  Only the SNMP
// library's log, which a run shows with --verbose, can print one; a run that
// drops the log spares the work.  They are read in unless told otherwise
// before the first call into libcrypto.
void CryptoOnDemandErrorTexts(int wanted);

#ifdef __cplusplus
}
#endif
