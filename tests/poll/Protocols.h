// SNMPv3 protocol choices by name, as the session settings number them.
#pragma once

#include <cstdint>

namespace protocol {
constexpr int32_t NoAuth = 0;
constexpr int32_t MD5 = 1;
constexpr int32_t SHA1 = 2;

constexpr int32_t NoPriv = 0;
constexpr int32_t DES = 1;
constexpr int32_t AES = 2;
constexpr int32_t TripleDES = 3;
constexpr int32_t AES192 = 4;
constexpr int32_t AES256 = 5;
}  // namespace protocol
