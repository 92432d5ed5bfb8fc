// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpProtocols.h"

#include <strings.h>

#include <iterator>

namespace {

// Rows must stay in index order, since ByIndex takes row i for index i: a new hash goes at the end
// with the next enum value. The last field is the hash length, e.g. 20 for SHA1.
const SnmpProtocol kAuthRows[] = {
    {AuthNoAuth, "NoAuth", nullptr, {1, 3, 6, 1, 6, 3, 10, 1, 1, 1}, 0},
    {AuthMD5, "MD5", nullptr, {1, 3, 6, 1, 6, 3, 10, 1, 1, 2}, 16},
    {AuthSHA1, "SHA1", "SHA", {1, 3, 6, 1, 6, 3, 10, 1, 1, 3}, 20},
    // RFC 7860: HMAC-SHA-2, with Net-SNMP's spelling as the other name.
    {AuthSHA224, "SHA224", "SHA-224", {1, 3, 6, 1, 6, 3, 10, 1, 1, 4}, 28},
    {AuthSHA256, "SHA256", "SHA-256", {1, 3, 6, 1, 6, 3, 10, 1, 1, 5}, 32},
    {AuthSHA384, "SHA384", "SHA-384", {1, 3, 6, 1, 6, 3, 10, 1, 1, 6}, 48},
    {AuthSHA512, "SHA512", "SHA-512", {1, 3, 6, 1, 6, 3, 10, 1, 1, 7}, 64},
};

// Also in index order, which is why 3DES (index 3) comes after AES (index 2) even though its
// identifier ends in 3 and AES's ends in 4.
const SnmpProtocol kPrivRows[] = {
    {PrivNoPriv, "NoPriv", nullptr, {1, 3, 6, 1, 6, 3, 10, 1, 2, 1}, 0},
    {PrivDES, "DES", nullptr, {1, 3, 6, 1, 6, 3, 10, 1, 2, 2}, 16},
    {PrivAES, "AES", nullptr, {1, 3, 6, 1, 6, 3, 10, 1, 2, 4}, 16},
    {Priv3DES, "3DES", nullptr, {1, 3, 6, 1, 6, 3, 10, 1, 2, 3}, 32},
    // The other name of each AES-192/256 row is how Net-SNMP spells the
    // same key extension.
    {PrivAES192, "AES192", "AES192C", {1, 3, 6, 1, 4, 1, 8072, 876, 876, 192}, 24},
    {PrivAES256, "AES256", "AES256C", {1, 3, 6, 1, 4, 1, 8072, 876, 876, 256}, 32},
    {PrivAES192B, "AES192B", nullptr, {1, 3, 6, 1, 4, 1, 8072, 876, 877, 192}, 24},
    {PrivAES256B, "AES256B", nullptr, {1, 3, 6, 1, 4, 1, 8072, 876, 877, 256}, 32},
};

const SnmpProtocolTable kAuth{kAuthRows, std::size(kAuthRows)};
const SnmpProtocolTable kPriv{kPrivRows, std::size(kPrivRows)};

}  // namespace

const SnmpProtocol* SnmpProtocolTable::ByIndex(int32_t index) const {
    // The sign is checked first so that a negative index is never cast to size_t, where -1 would
    // become a huge value.
    if (index < 0 || static_cast<std::size_t>(index) >= count) return nullptr;
    return &rows[index];
}

const SnmpProtocol* SnmpProtocolTable::ByName(const char* name) const {
    if (name == nullptr) return nullptr;
    // Searches in row order, and the first row whose name or alias matches wins: "sha" finds SHA1
    // through its alias, "Sha-256" finds SHA256, and a partial name such as "AES19" matches
    // nothing.
    for (const SnmpProtocol& p : *this)
        if (strcasecmp(name, p.name) == 0 || (p.alias != nullptr && strcasecmp(name, p.alias) == 0)) return &p;
    return nullptr;
}

const SnmpProtocolTable& AuthProtocols() { return kAuth; }
const SnmpProtocolTable& PrivProtocols() { return kPriv; }
