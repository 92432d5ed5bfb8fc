// SPDX-License-Identifier: BSD-3-Clause
// The SNMPv3 security protocols the client layer offers: one table each for
// authentication and privacy, with the index a choice is stored under (the
// dialog's list position and the settings' value), the name shown and typed,
// the protocol's identifier, and its key length.  Everything that names or
// numbers a protocol reads it from here.
#pragma once

#include <cstddef>
#include <cstdint>

// Authentication choices by index.  New hashes are appended after SHA1.
enum AuthProtocolChoice : int32_t {
    AuthNoAuth = 0,
    AuthMD5 = 1,
    AuthSHA1 = 2,
    AuthSHA224 = 3,  // usmHMAC128SHA224AuthProtocol
    AuthSHA256 = 4,  // usmHMAC192SHA256AuthProtocol
    AuthSHA384 = 5,  // usmHMAC256SHA384AuthProtocol
    AuthSHA512 = 6,  // usmHMAC384SHA512AuthProtocol
};

// Privacy choices by index.  Index 2 is AES-128 and 3 is 3DES: the order the
// choices were first offered in.  AES-192 and AES-256 come with either of the
// two key extensions in use: AES192/AES256 repeat password-to-key and
// localisation on the key made so far (as 3DES does), AES192B/AES256B append
// the digest of the key made so far.
enum PrivProtocolChoice : int32_t {
    PrivNoPriv = 0,
    PrivDES = 1,
    PrivAES = 2,
    Priv3DES = 3,
    PrivAES192 = 4,
    PrivAES256 = 5,
    PrivAES192B = 6,
    PrivAES256B = 7,
};

constexpr std::size_t kProtocolOidLength = 10;

struct SnmpProtocol {
    int32_t index;
    const char* name;                      // as shown and as typed (any case)
    const char* alias;                     // another accepted spelling, or null
    unsigned long oid[kProtocolOidLength]; // the protocol's identifier
    std::size_t keyLength;                 // authentication: the hash's length (the key
                                           // from the passphrase); privacy: the localized
                                           // key the cipher takes, pre-IV included; 0: none
};

// A table's rows in index order: row i has index i.
struct SnmpProtocolTable {
    const SnmpProtocol* rows;
    std::size_t count;
    const SnmpProtocol* begin() const { return rows; }
    const SnmpProtocol* end() const { return rows + count; }
    // The row of an index, or null when there is none.
    const SnmpProtocol* ByIndex(int32_t index) const;
    // The row whose name or alias matches without regard to case, or null.
    const SnmpProtocol* ByName(const char* name) const;
};

const SnmpProtocolTable& AuthProtocols();
const SnmpProtocolTable& PrivProtocols();
