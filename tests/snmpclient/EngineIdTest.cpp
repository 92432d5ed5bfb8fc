// SPDX-License-Identifier: BSD-3-Clause
// SNMP engine IDs taken apart as the card shows them.
#include "DeviceCard.h"

#include <gtest/gtest.h>

namespace {

// Checks DecodeEngineId against a table of engine IDs written as hexadecimal text. Each case is
// turned into octets by Octets, decoded, and every field of the result is compared with the case:
// validity, enterprise number, format name and code, and the data as text. The same octets must
// also come back unchanged through HexText, so the table's hex strings are written in the form
// HexText produces.
std::vector<uint8_t> Octets(const std::string& hex) {
    std::vector<uint8_t> out;
    // Reads two hex digits at a time; a trailing odd digit is dropped and an empty string gives no
    // octets, as the Empty case needs.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct EngineIdCase {
    const char* name;
    const char* hex;
    bool valid;
    uint32_t enterprise;
    const char* format;
    // -1 where no format octet applies: the enterprise-only form and the invalid cases.
    int formatCode;
    const char* data;
};
void PrintTo(const EngineIdCase& c, std::ostream* os) { *os << c.name; }

class EngineId : public ::testing::TestWithParam<EngineIdCase> {};

TEST_P(EngineId, TakenApart) {
    const EngineIdCase& c = GetParam();
    const std::vector<uint8_t> id = Octets(c.hex);
    const EngineIdParts parts = DecodeEngineId(id.data(), id.size());
    EXPECT_EQ(parts.valid, c.valid);
    EXPECT_EQ(parts.enterprise, c.enterprise);
    EXPECT_EQ(parts.format, c.format);
    EXPECT_EQ(parts.formatCode, c.formatCode);
    EXPECT_EQ(parts.data, c.data);
    // HexText must give back the case's text exactly, so every hex string in the table is lower
    // case.
    EXPECT_EQ(HexText(id), c.hex);
}

const EngineIdCase kCases[] = {
    {"IPv4", "8000000901c0000201", true, 9, "IPv4", 1, "192.0.2.1"},
    {"IPv6", "800001370220010db8000000000000000000000001", true, 311, "IPv6", 2, "2001:db8::1"},
    {"Mac", "800007db03020000c0ffee", true, 2011, "MAC", 3, "02:00:00:c0:ff:ee"},
    {"Text", "80001f88046564676537", true, 8072, "text", 4, "edge7"},
    {"Octets", "80000a4c05deadbeef", true, 2636, "octets", 5, "deadbeef"},
    {"EnterpriseSpecific", "80001f88807c3b4a5e2f1d0c0b", true, 8072, "enterprise-specific", 128, "7c3b4a5e2f1d0c0b"},
    {"Reserved", "800000090600", true, 9, "reserved", 6, "00"},
    // The older form: the top bit clear, the enterprise, then its own octets.
    {"EnterpriseOnly", "0000000901020304050607ff", true, 9, "enterprise-only", -1, "01020304050607ff"},
    // A format's data of the wrong length stays hexadecimal.
    {"ShortIPv4", "8000000001020304", true, 0, "IPv4", 1, "020304"},
    {"LongMac", "800007db0301020304050607", true, 2011, "MAC", 3, "01020304050607"},
    {"TooShort", "80001f88", false, 0, "", -1, "80001f88"},
    {"Empty", "", false, 0, "", -1, ""},
};
INSTANTIATE_TEST_SUITE_P(Formats, EngineId, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
