// SPDX-License-Identifier: BSD-3-Clause
// Vendor names from a copy of the enterprise number table, and the card's
// words for what a device said.
#include "CardText.h"
#include "ChildProcess.h"
#include "Enterprises.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

// Fixture copy of the enterprise number table, in a directory fixed at compile time by the
// BRENVIK_FIXTURES_DIR macro.
const std::string kTable = std::string(BRENVIK_FIXTURES_DIR) + "/enterprises.tsv";

struct NameCase {
    uint32_t number;
    const char* text;  // as the card shows it
};
// Lets googletest label a failing case by its enterprise number instead of dumping the struct's
// bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.number; }

class EnterpriseName : public ::testing::TestWithParam<NameCase> {};

// A named number reads as the table's name followed by the number in parentheses; a number with no
// name, such as 0 or the largest 32-bit value, reads as bare digits.
TEST_P(EnterpriseName, FromTheTable) {
    const EnterpriseNames names(kTable);
    EXPECT_EQ(EnterpriseText(names, GetParam().number), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Numbers, EnterpriseName,
                         ::testing::Values(NameCase{9, "ciscoSystems (9)"}, NameCase{311, "Microsoft (311)"},
                                           NameCase{2011, "HUAWEI Technology Co.,Ltd (2011)"},
                                           NameCase{2636, "Juniper Networks, Inc. (2636)"},
                                           NameCase{8072, "net-snmp (8072)"},
                                           NameCase{4294967295u, "4294967295"}, NameCase{0, "0"}));

// A table that cannot be read leaves the set empty rather than failing, so both the enterprise
// text and the vendor taken from a sysObjectId under 1.3.6.1.4.1 fall back to the digits, here 9.
TEST(EnterpriseNames, AMissingTableLeavesNumbers) {
    const EnterpriseNames names(std::string(BRENVIK_FIXTURES_DIR) + "/no-such-table.tsv");
    EXPECT_TRUE(names.Empty());
    EXPECT_EQ(EnterpriseText(names, 9), "9");
    DeviceCard card;
    card.sysObjectId = "1.3.6.1.4.1.9.1.516";
    EXPECT_EQ(VendorText(card, names), "9");
}

// What stands at the table's path: only a regular file of a real table's
// size is read (a FIFO would block, a device never end), and a name is its
// column alone.
struct TableCase {
    const char* name;
    void (*make)(const std::string& path);
    const char* vendor20408;  // nullptr: an empty table
};
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// Binary mode keeps the \r\n and the byte counts exact; the temporary stream closes at the end of
// the statement, before the table is opened.
void WriteTable(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class EnterpriseTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(EnterpriseTable, IsReadOrLeftOut) {
    const TempDir dir;
    const std::string path = dir.File("enterprises.tsv");
    // An ASSERT inside a make lambda only returns from that lambda; the failure is recorded and
    // the table is still opened afterwards.
    GetParam().make(path);
    const EnterpriseNames names(path);
    if (GetParam().vendor20408 == nullptr) {
        EXPECT_TRUE(names.Empty());
        return;
    }
    // value_or turns a missing entry into readable text, so a lookup miss fails with a clear
    // message instead of a comparison against an empty optional.
    EXPECT_EQ(names.Name(20408).value_or("(none)"), GetParam().vendor20408);
}

INSTANTIATE_TEST_SUITE_P(
    , EnterpriseTable,
    ::testing::Values(
        TableCase{"CommentColumnLeftOut",
                  [](const std::string& p) { WriteTable(p, "20408\tSNMP Laboratories\t# formerly 'pysnmp'\r\n"); },
                  "SNMP Laboratories"},
        TableCase{"BlanksInTheNameKept", [](const std::string& p) { WriteTable(p, "20408  SNMP  Laboratories \n"); },
                  "SNMP  Laboratories"},
        TableCase{"AtTheLimit",
                  [](const std::string& p) {
                      // Padding with '#' to exactly kMaxEnterprisesFileSize bytes must still be
                      // read; the Oversize case, one byte longer, must give an empty table
                      // although its first line is the same.
                      std::string content = "20408\tSNMP Laboratories\n";
                      content.resize(kMaxEnterprisesFileSize, '#');
                      WriteTable(p, content);
                  },
                  "SNMP Laboratories"},
        TableCase{"Oversize",
                  [](const std::string& p) {
                      std::string content = "20408\tSNMP Laboratories\n";
                      content.resize(kMaxEnterprisesFileSize + 1, '#');
                      WriteTable(p, content);
                  },
                  nullptr},
        TableCase{"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, nullptr},
        TableCase{"EndlessDevice", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
                  nullptr},
        TableCase{"Directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The vendor comes only from the component right after the 1.3.6.1.4.1 prefix: a known number
// gives its name and an unknown one its digits, while an empty component, one beyond 32 bits, a
// prefix such as 1.3.6.1.4.10 that matches only as text, another arc or an empty id give empty
// text.
TEST(EnterpriseNames, OnlyObjectIdsUnderEnterprisesHaveAVendor) {
    const EnterpriseNames names(kTable);
    const std::pair<const char*, const char*> cases[] = {
        {"1.3.6.1.4.1.2636.1.1.1.2.29", "Juniper Networks, Inc."},
        {"1.3.6.1.4.1.8072", "net-snmp"},
        {"1.3.6.1.4.1.99999.1", "99999"},
        {"1.3.6.1.4.1.", ""},
        {"1.3.6.1.4.1.99999999999.1", ""},  // beyond 32 bits
        {"1.3.6.1.4.10.9", ""},
        {"1.3.6.1.2.1.1", ""},
        {"", ""},
    };
    for (const auto& [oid, vendor] : cases) {
        DeviceCard card;
        card.sysObjectId = oid;
        EXPECT_EQ(VendorText(card, names), vendor) << oid;
    }
}

// Uptime is in hundredths of a second and the remainder is truncated: 27630699 is 276306.99 s,
// that is 3 days (259200 s), 4 h (14400 s), 45 min (2700 s) and 6 s; a single day takes the
// singular.
TEST(CardText, UptimeAsDaysAndTime) {
    EXPECT_EQ(UptimeText(0), "0 days, 00:00:00");
    EXPECT_EQ(UptimeText(8640000), "1 day, 00:00:00");
    EXPECT_EQ(UptimeText(27630699), "3 days, 04:45:06");
    EXPECT_EQ(UptimeText(4294967295u), "497 days, 02:27:52");
}

// The cases bound the flag: it holds only while boots is 0 or 1 and engine time is under 3600 s,
// so 1 boot at 3599 s is flagged and 1 boot at 3600 s is not.
TEST(CardText, BootsMayNotBeKeptOnlyForAFreshEngineThatBootedAtMostOnce) {
    DeviceCard card;
    card.engineKnown = true;
    const struct {
        uint32_t boots, time;
        bool flagged;
    } cases[] = {{0, 5, true}, {1, 3599, true}, {1, 3600, false}, {2, 5, false}, {300, 100000, false}};
    for (const auto& c : cases) {
        card.engineBoots = c.boots;
        card.engineTime = c.time;
        EXPECT_EQ(BootsMayNotBeKept(card), c.flagged) << c.boots << " boots, " << c.time << " s";
    }
    // Without a known engine, even the combination flagged above, 1 boot at 5 s, is not reported.
    card.engineKnown = false;
    card.engineBoots = 1;
    card.engineTime = 5;
    EXPECT_FALSE(BootsMayNotBeKept(card));
}

}  // namespace
