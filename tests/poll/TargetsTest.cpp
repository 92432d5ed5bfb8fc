// SPDX-License-Identifier: BSD-3-Clause
// Target expansion: addresses, ranges, CIDR blocks and target files, and
// the errors that name the target.
#include "Targets.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct TargetCase {
    const char* name;
    std::vector<std::string> targets;  // each a command-line target; "@..." is a file's content
    bool allowLarge;
    // Expected: the first, the last and the number of addresses, or the
    // words the error must hold.
    const char* first;
    const char* last;
    size_t count;
    const char* error;
};

std::ostream& operator<<(std::ostream& out, const TargetCase& c) { return out << c.name; }

class Targets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Targets, ExpandInOrderOrNameTheTarget) {
    const TargetCase& c = GetParam();
    TargetOptions options;
    options.allowLarge = c.allowLarge;
    std::vector<uint32_t> out = {0x0a000001};  // what was there before stays
    std::string error;
    bool ok = true;
    for (const std::string& t : c.targets) {
        if (t[0] == '@') {
            std::istringstream in(t.substr(1));
            ok = ExpandTargetStream(in, "list.txt", options, out, error);
        } else {
            ok = ExpandTarget(t, options, out, error);
        }
        if (!ok) break;
    }
    if (c.error != nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(out.size(), c.count + 1);
    EXPECT_EQ(DottedAddress(out[1]), c.first);
    EXPECT_EQ(DottedAddress(out.back()), c.last);
    for (size_t i = 2; i < out.size() && c.targets.size() == 1 && c.targets[0][0] != '@'; ++i) ASSERT_EQ(out[i], out[i - 1] + 1) << i;
}

const TargetCase kCases[] = {
    {"one address", {"192.0.2.7"}, false, "192.0.2.7", "192.0.2.7", 1, nullptr},
    {"range of addresses", {"10.0.0.250-10.0.1.4"}, false, "10.0.0.250", "10.0.1.4", 11, nullptr},
    {"range in the last octet", {"10.0.0.1-40"}, false, "10.0.0.1", "10.0.0.40", 40, nullptr},
    {"range of one", {"10.0.0.9-9"}, false, "10.0.0.9", "10.0.0.9", 1, nullptr},
    {"/24 without network and broadcast", {"127.1.0.0/24"}, false, "127.1.0.1", "127.1.0.254", 254, nullptr},
    {"/30 keeps two", {"10.9.9.4/30"}, false, "10.9.9.5", "10.9.9.6", 2, nullptr},
    {"/31 keeps both", {"10.9.9.4/31"}, false, "10.9.9.4", "10.9.9.5", 2, nullptr},
    {"/32 is one", {"10.9.9.4/32"}, false, "10.9.9.4", "10.9.9.4", 1, nullptr},
    {"host bits ignored", {"10.1.2.3/24"}, false, "10.1.2.1", "10.1.2.254", 254, nullptr},
    {"/16 needs no allowance", {"10.2.0.0/16"}, false, "10.2.0.1", "10.2.255.254", 65534, nullptr},
    {"/15 with the allowance", {"10.2.0.0/15"}, true, "10.2.0.1", "10.3.255.254", 131070, nullptr},
    {"targets in the order given", {"10.0.0.9", "10.0.0.1-2"}, false, "10.0.0.9", "10.0.0.2", 3, nullptr},
    {"file with comments and blanks",
     {"@# switches\n\n  10.0.0.5  # core\n10.0.0.8-9\r\n\t# end\n10.0.0.1"},
     false, "10.0.0.5", "10.0.0.1", 4, nullptr},
    {"file without final line end", {"@10.0.0.5\n10.0.0.6"}, false, "10.0.0.5", "10.0.0.6", 2, nullptr},

    {"not an address", {"printer.example"}, false, nullptr, nullptr, 0, "target 'printer.example'"},
    {"octet too large", {"300.1.2.3"}, false, nullptr, nullptr, 0, "'300.1.2.3': not a dotted IPv4"},
    {"short address", {"10.1.2"}, false, nullptr, nullptr, 0, "'10.1.2'"},
    {"range backwards", {"10.0.0.9-10.0.0.1"}, false, nullptr, nullptr, 0, "ends before it begins"},
    {"range octet backwards", {"10.0.0.9-3"}, false, nullptr, nullptr, 0, "ends before it begins"},
    {"range octet too large", {"10.0.0.9-256"}, false, nullptr, nullptr, 0, "last octet 0 to 255"},
    {"range end not a number", {"10.0.0.9-x"}, false, nullptr, nullptr, 0, "'10.0.0.9-x'"},
    {"prefix too long", {"10.0.0.0/33"}, false, nullptr, nullptr, 0, "0 to 32"},
    {"prefix not a number", {"10.0.0.0/2a"}, false, nullptr, nullptr, 0, "0 to 32"},
    {"empty prefix", {"10.0.0.0/"}, false, nullptr, nullptr, 0, "0 to 32"},
    {"range and block at once", {"10.0.0.1-5/24"}, false, nullptr, nullptr, 0, "not an address, a range"},
    {"/15 without the allowance", {"10.2.0.0/15"}, false, nullptr, nullptr, 0, "--allow-large"},
    {"long range without the allowance", {"10.0.0.0-10.1.0.1"}, false, nullptr, nullptr, 0, "--allow-large"},
    {"beyond any allowance", {"10.0.0.0/8"}, true, nullptr, nullptr, 0, "devices in one run"},
    {"0.0.0.0", {"0.0.0.0"}, false, nullptr, nullptr, 0, "must not be 0.0.0.0"},
    {"control characters shown escaped", {"10.0.0.1\x1b[2J"}, false, nullptr, nullptr, 0, "'10.0.0.1\\x1b[2J'"},
    {"bad line in a file", {"@10.0.0.1\n\n10.0.0.x # typo\n"}, false, nullptr, nullptr, 0,
     "list.txt:3: target '10.0.0.x'"},
    {"over-long line in a file", {"@" + std::string(5000, '1')}, false, nullptr, nullptr, 0, "list.txt:1: line too long"},
};

INSTANTIATE_TEST_SUITE_P(Table, Targets, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// A failed file leaves nothing of itself behind.
TEST(TargetFile, AFailedFileAddsNothing) {
    std::vector<uint32_t> out;
    std::string error;
    std::istringstream in("10.0.0.1\n10.0.0.2\nbad\n");
    EXPECT_FALSE(ExpandTargetStream(in, "f", TargetOptions(), out, error));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ExpandTargetFile("/nonexistent/targets", TargetOptions(), out, error));
    EXPECT_NE(error.find("cannot read the target file /nonexistent/targets"), std::string::npos) << error;
}

}  // namespace
