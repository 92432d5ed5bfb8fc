// SPDX-License-Identifier: BSD-3-Clause
#include "CryptoStart.h"

#include <openssl/crypto.h>

#include <cstdint>

void StartCrypto(bool errorTexts) {
    // A run ends with the process: what OpenSSL allocated goes with it, so
    // its clean-up at exit (freeing every table it built) is left out.  The
    // table of every cipher and digest by name stays empty: nothing here
    // looks one up by name (the EVP_sha1()-style objects are fetched from the
    // provider under their own names), and an empty table also spares
    // copying its names into the provider's name map at the first fetch.
    // Without `errorTexts` the table of some thousand error texts, otherwise
    // read in when the first error queue is made, is never read in.
    uint64_t options = OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS;
    if (!errorTexts) options |= OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS;
    // A failure here leaves OpenSSL to start itself with its defaults at
    // its first use, as it would without this call.
    OPENSSL_init_crypto(options, nullptr);
}
