// SPDX-License-Identifier: BSD-3-Clause
// What fuzz targets share without the SNMP library: the splitting of one
// input into several parts, and one BER element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Messages of one input are separated by these bytes.
inline const std::string kSeparator("<|>");

inline std::vector<std::string> SplitMessages(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = all.find(kSeparator, start);
        parts.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + kSeparator.size();
    }
}

// One BER element: the tag, the length (long form for 128 octets and more)
// and the value.
inline std::string Element(uint8_t tag, const std::string& value) {
    std::string out(1, static_cast<char>(tag));
    const size_t n = value.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        out += '\x84';
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(n >> shift);
    }
    return out + value;
}

}  // namespace fuzz
