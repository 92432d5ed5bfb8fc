// SPDX-License-Identifier: BSD-3-Clause
// How brenvik-poll starts OpenSSL's libcrypto (CryptoStart.cpp).
#pragma once

// Starts libcrypto for a run that ends with the process; call it before
// anything else uses libcrypto.  `errorTexts`: whether OpenSSL may read in
// its error texts, which only the SNMP library's log (--verbose) can show.
void StartCrypto(bool errorTexts);
