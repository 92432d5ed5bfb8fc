// SPDX-License-Identifier: BSD-3-Clause
// Target expansion: addresses, ranges, CIDR blocks and target files, each
// address once, and the errors that name the target; exclusions and the
// split of a run into parts.
#include "Targets.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// One row of the Targets table: either a successful expansion, described by its first and last
// address and a count, or an error, described by words it must contain.
struct TargetCase {
    const char* name;
    // All "@" targets of a row share one list.txt, and the files are read only after the loop. A
    // row must therefore hold at most one "@" target.
    std::vector<std::string> targets;  // each a command-line target; "@..." is the content of a file list.txt
    bool allowLarge;
    // Expected: the first, the last and the number of addresses, or the
    // words the error must hold.
    const char* first;
    // first and last are compared through DottedAddress; they are nullptr in error rows, which
    // never reach that comparison.
    const char* last;
    size_t count;
    // When error is set, the row needs only ok == false and this substring in the message; the
    // address fields are not checked.
    const char* error;
};

// gtest prints a row by its name, not its vectors.
std::ostream& operator<<(std::ostream& out, const TargetCase& c) { return out << c.name; }

class Targets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Targets, ExpandInOrderOrNameTheTarget) {
    const TargetCase& c = GetParam();
    TargetOptions options;
    // allowLarge is the only option a row sets; everything else keeps its default.
    options.allowLarge = c.allowLarge;
    const TempDir files;
    std::vector<TargetSource> sources;
    for (const std::string& t : c.targets) {
        // A leading "@" marks the rest of the string as file content: it is written to list.txt
        // and the file is passed by path.
        if (t[0] == '@') {
            files.Write("list.txt", t.substr(1));
            sources.push_back(TargetSource{true, files.File("list.txt")});
        } else {
            sources.push_back(TargetSource{false, t});
        }
    }
    TargetList list;
    list.addresses = {0x0a000001};  // replaced
    std::string error;
    const bool ok = ExpandTargets(sources, options, list, error);
    const std::vector<uint32_t>& out = list.addresses;
    if (c.error != nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    // ASSERT stops the test here, so front() and back() are never called on an empty vector.
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(out.size(), c.count);
    EXPECT_EQ(DottedAddress(out.front()), c.first);
    EXPECT_EQ(DottedAddress(out.back()), c.last);
    for (size_t i = 1; i < out.size() && c.targets.size() == 1 && c.targets[0][0] != '@'; ++i)
        ASSERT_EQ(out[i], out[i - 1] + 1) << i;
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
    {"file where it stands", {"10.0.0.9", "@10.0.0.5\n", "10.0.0.7"}, false, "10.0.0.9", "10.0.0.7", 3, nullptr},
    // A device given twice is polled once, where it first appears.
    {"repeat kept at its first position", {"10.0.0.5", "10.0.0.1-9", "@10.0.0.9\n10.0.0.5"}, false, "10.0.0.5",
     "10.0.0.9", 9, nullptr},
    {"repeats do not count against the limit", {"10.2.0.0/16", "10.2.0.0/16"}, false, "10.2.0.1", "10.2.255.254",
     65534, nullptr},

    {"not an address", {"printer!example"}, false, nullptr, nullptr, 0,
     "target 'printer!example': not an address or a host name"},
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
    {"beyond any allowance", {"10.0.0.0/8"}, true, nullptr, nullptr, 0, "more than 1048576 addresses in one run"},
    // The limit holds for the run, not for each target alone.
    {"two /16 without the allowance", {"10.1.0.0/16", "10.2.0.0/16"}, false, nullptr, nullptr, 0,
     "131068 devices in this run, more than a /16; give --allow-large"},
    {"two /16 with the allowance", {"10.1.0.0/16", "10.2.0.0/16"}, true, "10.1.0.1", "10.2.255.254", 131068, nullptr},
    // What a file can hold and a command line cannot: shown escaped.
    {"NUL inside a line", {"@10.0.0.1\n127.3.0.1" + std::string(1, '\0') + "junk\n"}, false, nullptr, nullptr, 0,
     "list.txt:2: target '127.3.0.1\\x00junk': holds a NUL byte"},
    {"NUL before a prefix", {"@127.3.0.1" + std::string(1, '\0') + "/8"}, false, nullptr, nullptr, 0,
     "target '127.3.0.1\\x00/8': holds a NUL byte"},
    {"byte-order mark", {"@\xef\xbb\xbf" "10.0.0.1\n"}, false, nullptr, nullptr, 0,
     "list.txt:1: target '\\xef\\xbb\\xbf10.0.0.1': holds a byte-order mark"},
    {"0.0.0.0", {"0.0.0.0"}, false, nullptr, nullptr, 0, "must not be 0.0.0.0"},
    // No address that is no device, alone or in a range or block; the
    // error names the lowest.
    {"broadcast", {"255.255.255.255"}, false, nullptr, nullptr, 0,
     "target '255.255.255.255': the device address must not be 255.255.255.255, the broadcast address"},
    {"multicast", {"224.0.0.1"}, false, nullptr, nullptr, 0,
     "target '224.0.0.1': the device address must not be 224.0.0.1, a multicast address"},
    {"range into multicast", {"223.255.255.254-224.0.0.2"}, false, nullptr, nullptr, 0,
     "must not be 224.0.0.0, a multicast address"},
    {"multicast block", {"239.1.0.0/16"}, false, nullptr, nullptr, 0, "must not be 239.1.0.1, a multicast address"},
    {"range to the broadcast", {"255.255.255.250-255"}, false, nullptr, nullptr, 0, "must not be 255.255.255.255"},
    {"/31 with the broadcast", {"255.255.255.254/31"}, false, nullptr, nullptr, 0, "must not be 255.255.255.255"},
    {"/24 leaves the broadcast out", {"255.255.255.0/24"}, false, "255.255.255.1", "255.255.255.254", 254, nullptr},
    {"range up to multicast", {"223.255.255.250-255"}, false, "223.255.255.250", "223.255.255.255", 6, nullptr},
    {"range above multicast", {"240.0.0.0-3"}, false, "240.0.0.0", "240.0.0.3", 4, nullptr},
    // Other numeric forms a resolver would take for an address are no
    // more an address than 127.1 is.
    {"hexadecimal parts", {"0x7f.1"}, false, nullptr, nullptr, 0, "target '0x7f.1': not a dotted IPv4 address"},
    {"hexadecimal range", {"0x7f.0.0.1-5"}, false, nullptr, nullptr, 0, "not a dotted IPv4 address before the '-'"},
    {"control characters shown escaped", {"10.0.0.1\x1b[2J"}, false, nullptr, nullptr, 0, "'10.0.0.1\\x1b[2J'"},
    {"bad line in a file", {"@10.0.0.1\n\n10.0.0.x/24 # typo\n"}, false, nullptr, nullptr, 0,
     "list.txt:3: target '10.0.0.x/24'"},
    {"over-long line in a file", {"@" + std::string(5000, '1')}, false, nullptr, nullptr, 0, "list.txt:1: line too long"},
};

// Row names hold spaces, slashes and dots, which gtest does not accept in test names. Every other
// character becomes '_', so "/24 without network and broadcast" runs as
// "_24_without_network_and_broadcast".
INSTANTIATE_TEST_SUITE_P(Table, Targets, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// A failed file leaves nothing of itself behind.
TEST(TargetFile, AFailedFileAddsNothing) {
    // The stream holds two good lines before "bad!". out must stay empty afterwards, so the
    // addresses already read are dropped.
    TargetList out;
    std::string error;
    std::istringstream in("10.0.0.1\nrouter1\nbad!\n");
    EXPECT_FALSE(ExpandTargetStream(in, "f", TargetOptions(), out, error));
    EXPECT_TRUE(out.empty());
    // The same out and error are reused; the error now has to name the missing file.
    EXPECT_FALSE(ExpandTargetFile("/nonexistent/targets", TargetOptions(), out, error));
    EXPECT_NE(error.find("cannot read the target file /nonexistent/targets"), std::string::npos) << error;
}

// A file of 200,000 lines, each a device of its own: all read, in order
// (the benchmark prints how long that takes).
TEST(TargetFile, ManyLinesAreReadWhole) {
    const TempDir files;
    std::string content;
    // 200,000 addresses are more than a /16, so allowLarge is required below.
    constexpr uint32_t kLines = 200000;
    constexpr uint32_t kFirst = 0x0a000001;  // 10.0.0.1
    // The addresses run across octet boundaries, so single addresses ending in .0 and .255 are
    // present and must be kept. Only the ends of a block are dropped.
    for (uint32_t i = 0; i < kLines; ++i) content += DottedAddress(kFirst + i) + "\n";
    files.Write("many", content);
    TargetOptions options;
    options.allowLarge = true;
    TargetList out;
    std::string error;
    ASSERT_TRUE(ExpandTargets({TargetSource{true, files.File("many")}}, options, out, error)) << error;
    ASSERT_EQ(out.size(), kLines);
    // ASSERT stops at the first mismatch instead of reporting thousands of them.
    for (uint32_t i = 0; i < kLines; ++i) ASSERT_EQ(out.addresses[i], kFirst + i) << i;
}

}  // namespace

namespace {

// Targets that are more than an IPv4 address, as read (nothing resolved).
struct HostCase {
    const char* name;
    const char* text;
    HostTargetKind kind;
    // The meaning of host depends on kind, as its comment says; Plain rows leave it empty.
    const char* host;  // Host: the name or address; Malformed: words of the error
    bool isName;
    // AF_UNSPEC is expected for a name without a transport prefix. "udp:" gives AF_INET and
    // "udp6:" AF_INET6, and a numeric address gives its own family.
    int family;
    // 0 stands for no port given.
    uint16_t port;
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostTargets : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostTargets, AreReadOrRefused) {
    const HostCase& c = GetParam();
    HostTarget t;
    std::string error;
    // The kind is checked first, and ASSERT stops there, so the fields below are read only for the
    // kind that was expected.
    ASSERT_EQ(ReadHostTarget(c.text, t, error), c.kind) << error;
    if (c.kind == HostTargetKind::Malformed) {
        EXPECT_NE(error.find(c.host), std::string::npos) << error;
        // Every refusal must also quote the whole target as given, in the form target '...'.
        EXPECT_NE(error.find(std::string("target '") + c.text + "'"), std::string::npos) << error;
        return;
    }
    // Plain targets are left to the IPv4 expansion tested above, so their HostTarget fields are
    // not checked.
    if (c.kind == HostTargetKind::Plain) return;
    EXPECT_EQ(t.given, c.text);
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.isName, c.isName);
    EXPECT_EQ(t.family, c.family);
    EXPECT_EQ(t.port, c.port);
    // A numeric host is parsed into an address at once. A name gets its address only from
    // ResolveTargets.
    if (!c.isName) {
        EXPECT_TRUE(t.address.Valid());
    }
}

using K = HostTargetKind;
// NumericNoAddress and RangeEndNotANumber are Plain here; their errors come later from
// ExpandTargets, as the Targets table shows. "udp6:::1" is the prefix followed by ::1. An
// IPv4-mapped address keeps its text but gets AF_INET. In LabelTooLong the first label is "a" plus
// 63 digits, 64 bytes in all. An unknown zone is refused as no IPv6 address, while a zone that
// holds slashes is refused as no interface name.
INSTANTIATE_TEST_SUITE_P(
    Table, HostTargets,
    ::testing::Values(
        HostCase{"Name", "router1", K::Host, "router1", true, AF_UNSPEC, 0},
        HostCase{"NameWithDashAndDots", "core-sw1.example.net", K::Host, "core-sw1.example.net", true, AF_UNSPEC, 0},
        HostCase{"NameAndPort", "router1:1161", K::Host, "router1", true, AF_UNSPEC, 1161},
        HostCase{"Ipv4AndPort", "10.0.0.5:1161", K::Host, "10.0.0.5", false, AF_INET, 1161},
        HostCase{"UdpPrefix", "udp:10.0.0.5:161", K::Host, "10.0.0.5", false, AF_INET, 161},
        HostCase{"UdpPrefixName", "UDP:router1", K::Host, "router1", true, AF_INET, 0},
        HostCase{"Udp6PrefixName", "udp6:router1:162", K::Host, "router1", true, AF_INET6, 162},
        HostCase{"Ipv6", "::1", K::Host, "::1", false, AF_INET6, 0},
        HostCase{"Ipv6Full", "2001:db8::1", K::Host, "2001:db8::1", false, AF_INET6, 0},
        HostCase{"Ipv6WithZone", "fe80::1%lo", K::Host, "fe80::1", false, AF_INET6, 0},
        HostCase{"Ipv6Bracketed", "[2001:db8::1]:161", K::Host, "2001:db8::1", false, AF_INET6, 161},
        HostCase{"Ipv6BracketsNoPort", "[::1]", K::Host, "::1", false, AF_INET6, 0},
        HostCase{"Udp6Bracketed", "udp6:[::1]:1161", K::Host, "::1", false, AF_INET6, 1161},
        HostCase{"Udp6Bare", "udp6:::1", K::Host, "::1", false, AF_INET6, 0},
        // IPv4 written as IPv6 is polled over IPv4.
        HostCase{"Ipv4MappedIpv6", "::ffff:127.0.0.5", K::Host, "::ffff:127.0.0.5", false, AF_INET, 0},
        // IPv4 alone, ranges and blocks: read as they always were.
        HostCase{"Ipv4Alone", "10.0.0.5", K::Plain, "", false, 0, 0},
        HostCase{"Range", "10.0.0.1-40", K::Plain, "", false, 0, 0},
        HostCase{"Block", "10.0.0.0/24", K::Plain, "", false, 0, 0},
        HostCase{"NumericNoAddress", "300.1.2.3", K::Plain, "", false, 0, 0},
        HostCase{"RangeEndNotANumber", "10.0.0.9-x", K::Plain, "", false, 0, 0},
        // Refused, naming the target.
        HostCase{"OtherTransport", "tcp:10.0.0.5", K::Malformed, "the transport 'tcp' is not supported", false, 0, 0},
        HostCase{"UnixTransport", "unix:/var/agentx", K::Malformed, "IPv4 only", false, 0, 0},
        HostCase{"PortZero", "10.0.0.5:0", K::Malformed, "1 to 65535", false, 0, 0},
        HostCase{"PortTooLarge", "router1:65536", K::Malformed, "1 to 65535", false, 0, 0},
        HostCase{"PortNotANumber", "router1:snmp", K::Malformed, "1 to 65535", false, 0, 0},
        HostCase{"EmptyPort", "router1:", K::Malformed, "1 to 65535", false, 0, 0},
        HostCase{"NumericWithPort", "10.0.0:161", K::Malformed, "not a dotted IPv4 address", false, 0, 0},
        HostCase{"ZeroAddressWithPort", "0.0.0.0:161", K::Malformed, "must not be 0.0.0.0", false, 0, 0},
        HostCase{"Ipv6Block", "2001:db8::/64", K::Malformed, "IPv4 only", false, 0, 0},
        HostCase{"Ipv6Bad", "2001:db8:::1", K::Malformed, "not an IPv6 address", false, 0, 0},
        HostCase{"ZoneWithSlashes", "fe80::1%../../etc", K::Malformed, "the zone after '%' is not an interface name",
                 false, 0, 0},
        HostCase{"BracketedZoneWithSlashes", "[fe80::1%a/b]:161", K::Malformed,
                 "the zone after '%' is not an interface name", false, 0, 0},
        // Addresses that are no device, however written.
        HostCase{"Unspecified6", "::", K::Malformed, "the device address must not be ::", false, 0, 0},
        HostCase{"Unspecified6WithPort", "udp6:[::]:161", K::Malformed, "must not be ::", false, 0, 0},
        HostCase{"Multicast6", "ff02::1", K::Malformed, "must not be ff02::1, a multicast address", false, 0, 0},
        HostCase{"BroadcastWithPort", "255.255.255.255:161", K::Malformed, "must not be 255.255.255.255", false, 0, 0},
        HostCase{"MulticastWithPrefix", "udp:239.1.2.3", K::Malformed, "must not be 239.1.2.3, a multicast", false, 0,
                 0},
        HostCase{"MappedBroadcast", "::ffff:255.255.255.255", K::Malformed, "must not be 255.255.255.255", false, 0,
                 0},
        HostCase{"MappedZero", "::ffff:0.0.0.0", K::Malformed, "must not be 0.0.0.0", false, 0, 0},
        // inet_aton's other forms are numbers, read as 127.1 is.
        HostCase{"HexadecimalIpv4", "0x7f.1", K::Plain, "", false, 0, 0},
        HostCase{"HexadecimalIpv4Block", "0x0a.0.0.0/24", K::Plain, "", false, 0, 0},
        HostCase{"HexadecimalIpv4WithPort", "0x7f.1:161", K::Malformed, "not a dotted IPv4 address", false, 0, 0},
        HostCase{"HexadecimalIpv4WithPrefix", "udp:0x7f000001", K::Malformed, "not a dotted IPv4 address", false, 0,
                 0},
        HostCase{"HexLookingName", "0xfeed.example", K::Host, "0xfeed.example", true, AF_UNSPEC, 0},
        HostCase{"HexDigitName", "cafe.beef", K::Host, "cafe.beef", true, AF_UNSPEC, 0},
        HostCase{"Ipv6UnknownZone", "fe80::1%nosuchif0", K::Malformed, "not an IPv6 address", false, 0, 0},
        HostCase{"Ipv6UnclosedBracket", "[::1:161", K::Malformed, "no ']'", false, 0, 0},
        HostCase{"Ipv6BracketsBadPort", "[::1]161", K::Malformed, "the port after ']'", false, 0, 0},
        HostCase{"Ipv4InBrackets", "[10.0.0.1]:161", K::Malformed, "no IPv6 address", false, 0, 0},
        HostCase{"UdpWithIpv6", "udp:[::1]:161", K::Malformed, "needs udp6:", false, 0, 0},
        HostCase{"Udp6WithIpv4", "udp6:10.0.0.5", K::Malformed, "needs udp:", false, 0, 0},
        HostCase{"PrefixAlone", "udp:", K::Malformed, "no address", false, 0, 0},
        HostCase{"NameWithSpace", "router 1", K::Malformed, "not an address or a host name", false, 0, 0},
        HostCase{"NameLikeAnOption", "-router", K::Malformed, "not an address or a host name", false, 0, 0},
        HostCase{"EmptyLabel", "router..example", K::Malformed, "not an address or a host name", false, 0, 0},
        HostCase{"LabelTooLong", "a123456789012345678901234567890123456789012345678901234567890123.net",
                 K::Malformed, "not an address or a host name", false, 0, 0}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

// Host targets keep their place among the addresses of ranges, each where
// it stands (a name given twice is polled twice: each line names it).
TEST(HostTargetsInARun, KeepTheirPlace) {
    // Five sources: a range, an IPv6 address, a repeated IPv4 address and one host target given
    // twice.
    TargetList list;
    std::string error;
    ASSERT_TRUE(ExpandTargets({TargetSource{false, "10.0.0.1-2"}, TargetSource{false, "::1"},
                               TargetSource{false, "10.0.0.2"}, TargetSource{false, "router1:1161"},
                               TargetSource{false, "router1:1161"}},
                              TargetOptions(), list, error))
        << error;
    EXPECT_EQ(list.addresses, (std::vector<uint32_t>{0x0a000001, 0x0a000002, 0, 0, 0}));
    // Both router1:1161 entries are kept, so three host targets stand in hosts, in the order
    // given.
    ASSERT_EQ(list.hosts.size(), 3u);
    EXPECT_EQ(list.hosts[0].given, "::1");
    EXPECT_EQ(list.hosts[1].given, "router1:1161");
}

// Names resolve through the system's resolver: "localhost" is in every
// hosts file; with -4 and -6 the address of that family.
TEST(HostTargetsInARun, NamesResolve) {
    // With IPv4 the address must be 127.0.0.1. With First only validity is checked, since the
    // first answer may be ::1.
    for (const auto& [preference, family] :
         {std::pair{AddressPreference::IPv4, AF_INET}, std::pair{AddressPreference::First, AF_UNSPEC}}) {
        TargetList list;
        std::string error;
        // Each pass expands a fresh list, so the first pass's resolved address cannot carry into
        // the second.
        ASSERT_TRUE(ExpandTargets({TargetSource{false, "localhost"}}, TargetOptions(), list, error)) << error;
        ASSERT_TRUE(ResolveTargets(list, preference, std::chrono::seconds(10), error)) << error;
        EXPECT_TRUE(list.hosts[0].address.Valid());
        if (family != AF_UNSPEC) {
            EXPECT_EQ(list.hosts[0].address.Text(), "127.0.0.1");
        }
    }
    TargetList list;
    std::string error;
    // Expansion succeeds because names are only read here, not resolved. The .invalid domain is
    // reserved never to resolve, so the failure comes from ResolveTargets.
    ASSERT_TRUE(ExpandTargets({TargetSource{false, "nosuch.invalid"}}, TargetOptions(), list, error));
    EXPECT_FALSE(ResolveTargets(list, AddressPreference::First, std::chrono::seconds(10), error));
    EXPECT_NE(error.find("target 'nosuch.invalid': cannot resolve 'nosuch.invalid'"), std::string::npos) << error;
}

}  // namespace

namespace {

// Every target becomes a command-line source; no file is involved.
std::vector<TargetSource> Sources(const std::vector<std::string>& targets) {
    std::vector<TargetSource> sources;
    for (const std::string& t : targets) sources.push_back(TargetSource{false, t});
    return sources;
}

// The devices of a list as text: dotted IPv4, a host target as given.
std::vector<std::string> Devices(const TargetList& list) {
    std::vector<std::string> devices;
    size_t host = 0;
    // Each 0 takes the next host target in order. at() throws if there are more zeros than host
    // targets.
    for (uint32_t a : list.addresses) devices.push_back(a != 0 ? DottedAddress(a) : list.hosts.at(host++).given);
    // When the loop ends, every host target must have been matched to one 0.
    EXPECT_EQ(host, list.hosts.size()) << "every host target has its place";
    return devices;
}

// The parts 1/N .. N/N of a run cover its devices exactly once between
// them, each part in the run's order; the k-th device (from 0) is in part
// k mod N + 1.
struct ShardCase {
    const char* name;
    std::vector<std::string> targets;
};
void PrintTo(const ShardCase& c, std::ostream* os) { *os << c.name; }

class Shards : public ::testing::TestWithParam<ShardCase> {};

// For each number of parts N, part s must hold devices s-1, s-1+N, s-1+2N and so on of the whole
// run. seen catches a device that lands in two parts.
TEST_P(Shards, CoverTheRunExactlyOnce) {
    TargetList whole;
    std::string error;
    ASSERT_TRUE(ExpandTargets(Sources(GetParam().targets), TargetOptions(), whole, error)) << error;
    const std::vector<std::string> devices = Devices(whole);
    for (uint32_t shards : {1u, 2u, 3u, 7u, 40u}) {
        std::vector<std::string> seen(devices.size());
        for (uint32_t shard = 1; shard <= shards; ++shard) {
            // KeepShard trims its list in place, so every part starts from a copy of the whole
            // run.
            TargetList part = whole;
            KeepShard(part, shard, shards);
            // The k-th device of the run, counting from 0, belongs to part k mod N + 1, so part s
            // begins at index s-1.
            size_t k = shard - 1;
            for (const std::string& device : Devices(part)) {
                ASSERT_LT(k, devices.size()) << shard << "/" << shards;
                EXPECT_EQ(device, devices[k]) << shard << "/" << shards;
                EXPECT_EQ(seen[k], "") << device << " twice in " << shards << " parts";
                seen[k] = device;
                k += shards;
            }
            // After its last device, k must have passed the end; otherwise the part stopped early.
            // With OneDevice and 40 parts, parts 2 to 40 are empty, and their k = s-1 is already
            // at least 1.
            EXPECT_GE(k, devices.size()) << shard << "/" << shards << " misses a device";
        }
        // Every slot filled, and nowhere twice, means the parts together are exactly the run.
        EXPECT_EQ(seen, devices) << shards << " parts";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Shards,
    ::testing::Values(ShardCase{"Block28", {"10.1.1.16/28"}},
                      ShardCase{"RangeAddressesAndRepeats",
                                {"10.0.0.9", "10.0.0.1-8", "10.0.0.3", "10.0.0.20", "10.0.0.9", "10.0.0.5-6"}},
                      ShardCase{"HostTargetsAmongAddresses",
                                {"10.0.0.1-4", "::1", "router1:1161", "10.0.0.2", "udp:10.0.0.7", "10.0.0.5"}},
                      ShardCase{"OneDevice", {"10.0.0.1"}}),
    [](const ::testing::TestParamInfo<ShardCase>& info) { return std::string(info.param.name); });

// The rule itself, which every machine of a split run must apply alike.
TEST(Shard, TakesEveryNthFromTheIth) {
    TargetList list;
    std::string error;
    ASSERT_TRUE(ExpandTargets(Sources({"10.1.1.16/28"}), TargetOptions(), list, error)) << error;
    // Part 2 of 3 keeps indices 1, 4, 7, 10 and 13, which are .18, .21, .24, .27 and .30.
    KeepShard(list, 2, 3);
    EXPECT_EQ(Devices(list), (std::vector<std::string>{"10.1.1.18", "10.1.1.21", "10.1.1.24", "10.1.1.27",
                                                        "10.1.1.30"}));
}

// What --exclude and --exclude-file leave of a run, or the error that
// names the bad entry.
struct ExclusionCase {
    const char* name;
    std::vector<std::string> targets;
    // The lists are read in order into one Exclusions set, as repeated options would be.
    std::vector<std::string> lists;  // each an --exclude; "@..." the content of an exclusion file
    std::vector<std::string> left;   // the devices left, in order
    const char* error;
};
void PrintTo(const ExclusionCase& c, std::ostream* os) { *os << c.name; }

class ExclusionsLeaveOut : public ::testing::TestWithParam<ExclusionCase> {};

// Lists are read until the first failure. Error rows stop at the message check, so their targets
// are never expanded and stay empty.
TEST_P(ExclusionsLeaveOut, WhatTheyCoverOrNameTheEntry) {
    const ExclusionCase& c = GetParam();
    Exclusions exclusions;
    std::string error;
    bool ok = true;
    for (const std::string& list : c.lists) {
        if (list[0] == '@') {
            // File content is read from a stream under the name skip.txt, which the errors must
            // quote with the line number; no file is written.
            std::istringstream in(list.substr(1));
            ok = ReadExclusionStream(in, "skip.txt", exclusions, error);
        } else {
            ok = ReadExclusionList(list, exclusions, error);
        }
        if (!ok) break;
    }
    if (c.error != nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(ok) << error;
    TargetList list;
    ASSERT_TRUE(ExpandTargets(Sources(c.targets), TargetOptions(), list, error)) << error;
    LeaveOutExcluded(list, exclusions);
    EXPECT_EQ(Devices(list), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExclusionsLeaveOut,
    ::testing::Values(
        ExclusionCase{"Address", {"10.0.0.1-5"}, {"10.0.0.3"}, {"10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.5"},
                      nullptr},
        ExclusionCase{"ListOfEveryForm",
                      {"10.0.0.0/24"},
                      {"10.0.0.2, 10.0.0.4-10.0.0.250,10.0.0.0/30,10.0.0.252/30"},
                      {"10.0.0.251"},
                      nullptr},
        ExclusionCase{"RepeatedOption", {"10.0.0.1-6"}, {"10.0.0.1-2", "10.0.0.5"}, {"10.0.0.3", "10.0.0.4", "10.0.0.6"},
                      nullptr},
        // A block counts whole, and has no limit of size.
        ExclusionCase{"LargeBlock", {"10.0.0.5", "11.0.0.1", "9.255.255.255"}, {"10.0.0.0/8"},
                      {"11.0.0.1", "9.255.255.255"}, nullptr},
        ExclusionCase{"Everything", {"10.0.0.1-3"}, {"0.0.0.0/0"}, {}, nullptr},
        ExclusionCase{"FileWithComments",
                      {"10.0.0.1-6"},
                      {"@# maintenance\n10.0.0.2\n\n  10.0.0.4-5  # lab\r\n"},
                      {"10.0.0.1", "10.0.0.3", "10.0.0.6"},
                      nullptr},
        // Host targets go by their address, whatever the port or prefix.
        ExclusionCase{"HostTargetsByAddress",
                      {"10.0.0.1", "10.0.0.5:1161", "udp:10.0.0.6", "::1", "[2001:db8::7]:161", "2001:db9::1",
                       "router1"},
                      {"10.0.0.5-6,::1", "2001:db8::/32"},
                      {"10.0.0.1", "2001:db9::1", "router1"},
                      nullptr},
        ExclusionCase{"MappedAddressIsIpv4", {"10.0.0.1-3"}, {"::ffff:10.0.0.2"}, {"10.0.0.1", "10.0.0.3"}, nullptr},
        ExclusionCase{"NothingCovered", {"10.0.0.1", "::1"}, {"10.0.1.0/24,::2"}, {"10.0.0.1", "::1"}, nullptr},

        ExclusionCase{"HostName", {}, {"10.0.0.1,router1"}, {}, "exclusion 'router1': a host name; exclusions are by address"},
        ExclusionCase{"WithPort", {}, {"10.0.0.1:161"}, {}, "exclusion '10.0.0.1:161': exclusions are addresses"},
        ExclusionCase{"WithZone", {}, {"fe80::1%lo"}, {}, "without a port, a transport or a zone"},
        ExclusionCase{"BackwardRange", {}, {"10.0.0.9-1"}, {}, "exclusion '10.0.0.9-1': the range ends before it begins"},
        ExclusionCase{"BadOctet", {}, {"10.0.0.256"}, {}, "exclusion '10.0.0.256': not a dotted IPv4 address"},
        ExclusionCase{"Ipv6PrefixTooLong", {}, {"2001:db8::/129"}, {}, "must be 0 to 128"},
        ExclusionCase{"Garbage", {}, {"printer!"}, {}, "exclusion 'printer!': not an IPv4 or IPv6 address"},
        ExclusionCase{"EmptyEntry", {}, {"10.0.0.1,,10.0.0.2"}, {}, "--exclude '10.0.0.1,,10.0.0.2': an empty entry"},
        ExclusionCase{"TrailingComma", {}, {"10.0.0.1,"}, {}, "an empty entry"},
        ExclusionCase{"BadLineInFile", {}, {"@10.0.0.1\n# next\n10.0.0.x\n"}, {}, "skip.txt:3: exclusion '10.0.0.x'"},
        ExclusionCase{"NulInFile", {}, {"@10.0.0.1" + std::string(1, '\0') + "\n"}, {},
                      "skip.txt:1: exclusion '10.0.0.1\\x00': holds a NUL byte"}),
    [](const ::testing::TestParamInfo<ExclusionCase>& info) { return std::string(info.param.name); });

// A failed list or file adds none of its entries; a file that cannot be
// read is named.
TEST(Exclusions, AFailedListAddsNothing) {
    Exclusions exclusions;
    std::string error;
    // After this call the set holds one entry, 10.0.0.1.
    ASSERT_TRUE(ReadExclusionList("10.0.0.1", exclusions, error)) << error;
    EXPECT_FALSE(ReadExclusionList("10.0.0.2,::3,nohost", exclusions, error));
    std::istringstream in("10.0.0.4\nbad!\n");
    EXPECT_FALSE(ReadExclusionStream(in, "f", exclusions, error));
    // An IPv4 entry is an inclusive pair of first and last address, so one address is stored as a
    // pair of itself.
    EXPECT_EQ(exclusions.v4, (std::vector<std::pair<uint32_t, uint32_t>>{{0x0a000001, 0x0a000001}}));
    EXPECT_TRUE(exclusions.v6.empty());
    EXPECT_FALSE(ReadExclusionFile("/nonexistent/skip", exclusions, error));
    // The whole message is compared, not a substring, so anything added to it breaks this test.
    EXPECT_EQ(error, "cannot read the exclusion file /nonexistent/skip");
}

// A name is left out by the address it resolves to, once resolved.
TEST(Exclusions, LeaveOutANameByItsAddress) {
    Exclusions exclusions;
    std::string error;
    ASSERT_TRUE(ReadExclusionList("127.0.0.0/8", exclusions, error)) << error;
    TargetList list;
    ASSERT_TRUE(ExpandTargets(Sources({"localhost", "10.0.0.1"}), TargetOptions(), list, error)) << error;
    LeaveOutExcluded(list, exclusions);
    EXPECT_EQ(Devices(list), (std::vector<std::string>{"localhost", "10.0.0.1"}));
    ASSERT_TRUE(ResolveTargets(list, AddressPreference::IPv4, std::chrono::seconds(10), error)) << error;
    LeaveOutExcluded(list, exclusions);
    EXPECT_EQ(Devices(list), (std::vector<std::string>{"10.0.0.1"}));
}

}  // namespace
