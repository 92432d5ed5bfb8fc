// SPDX-License-Identifier: BSD-3-Clause
// Display names and OID text of the SNMP client layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Dotted text of sub-identifiers, without a leading dot; empty for count 0.
std::string OidToText(const unsigned long* subIds, std::size_t count);

// Size a buffer for ErrorStatusName needs: the longest name is 25 characters.
constexpr std::size_t kErrorStatusNameSize = 32;
// Writes "#<status> (<name>)" or "#<status> (unknown)" into a buffer of at
// least kErrorStatusNameSize bytes and gives the buffer.
char* ErrorStatusName(char* buffer, int32_t status);

const char* AuthProtocolName(int32_t choice);
const char* PrivProtocolName(int32_t choice);
const char* VersionName(int32_t choice);
