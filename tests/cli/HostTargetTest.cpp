// SPDX-License-Identifier: BSD-3-Clause
// brenvik-poll with host names, IPv6 addresses, ports and transport
// prefixes, for one device and in a sweep.  The test's network namespace is
// given a name so that `ip netns exec` runs the poll with the namespace's
// own hosts file, resolver and name service switch (/etc/netns/NAME/):
// names resolve from that file alone and no query leaves the namespace.
// One snmpd listens on 127.0.0.60 and 127.0.0.1 and on [::1], each on ports
// 161 and 1161.  Some names stand for addresses that are no device.
#include "ChildProcess.h"
#include "PollProgram.h"
#include "SnmpdAgent.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

const char* const kDescr = "Brenvik host target agent";
const char* const kSilent = "127.0.0.61";  // nothing but the test's own listener

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class HostTargets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        name = "brenvik-hosts-" + std::to_string(getpid());
        etc = "/etc/netns/" + name;
        started = system(("/usr/sbin/ip netns attach " + name + " " + std::to_string(getpid())).c_str()) == 0 &&
                  system(("mkdir -p " + etc).c_str()) == 0;
        if (!started) return;
        TempDir scratch;
        scratch.Write("hosts",
                      "127.0.0.1 localhost\n127.0.0.60 router1 router1.example.net\n::1 router6\n"
                      // Names of addresses that are no device.
                      "0.0.0.0 zero.test\n:: unspecified.test\n255.255.255.255 broadcast.test\n"
                      "224.0.0.1 multicast.test\nff02::1 multicast6.test\n");
        // Nobody answers at 127.0.0.1:53 in the namespace: a name that is
        // not in the file fails at once.
        scratch.Write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
        scratch.Write("nsswitch.conf", "hosts: files dns\n");
        for (const char* file : {"hosts", "resolv.conf", "nsswitch.conf"})
            started = started && system(("cp " + scratch.File(file) + " " + etc + "/" + file).c_str()) == 0;

        SnmpdAgent::Options o;
        o.address = "127.0.0.60";
        o.sysDescr = kDescr;
        o.users = {{"shaaes", "SHA", "shapassphrase", "AES", "aespassphrase"}};
        o.endpoints = {"udp:127.0.0.60:1161", "udp:127.0.0.1:161", "udp:127.0.0.1:1161", "udp6:[::1]:161",
                       "udp6:[::1]:1161"};
        o.extraConfig = {"rocommunity6 public ::1/128"};
        agent = new SnmpdAgent(o);
        started = started && agent->Start();
    }
    // Each suite sets the namespace's name and files up and takes them
    // down again, so that nothing is left under /etc.
    static void TearDownTestSuite() {
        delete agent;
        agent = nullptr;
        if (!name.empty()) {
            system(("/usr/sbin/ip netns delete " + name + " 2>/dev/null").c_str());
            system(("rm -rf " + etc).c_str());
            name.clear();
        }
    }
    void SetUp() override { ASSERT_TRUE(started) << (agent != nullptr ? agent->Error() : "no namespace name"); }

    static Result Poll(const std::vector<std::string>& args) {
        return PollProgram(args, {}, {"/usr/sbin/ip", "netns", "exec", name}).Finish();
    }

    static std::string name, etc;
    static SnmpdAgent* agent;
    static bool started;
};
std::string HostTargets::name, HostTargets::etc;
SnmpdAgent* HostTargets::agent = nullptr;
bool HostTargets::started = false;

struct TargetCase {
    const char* name;
    const char* target;
    const char* address;  // polled
    unsigned port;
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

const TargetCase kTargets[] = {
    {"NameToIpv4", "router1", "127.0.0.60", 161},
    {"FullNameToIpv4", "router1.example.net", "127.0.0.60", 161},
    {"NameToIpv6", "router6", "::1", 161},
    {"Ipv6", "::1", "::1", 161},
    {"Ipv6BracketedWithPort", "[::1]:1161", "::1", 1161},
    {"Ipv4WithPort", "127.0.0.60:1161", "127.0.0.60", 1161},
    {"UdpPrefix", "udp:127.0.0.60:1161", "127.0.0.60", 1161},
    {"Udp6Prefix", "udp6:[::1]:1161", "::1", 1161},
    {"NameWithPort", "router1:1161", "127.0.0.60", 1161},
    // An explicit port goes straight to the agent: no local proxy.
    {"LoopbackWithPort", "127.0.0.1:161", "127.0.0.1", 161},
    {"LoopbackWithOtherPort", "127.0.0.1:1161", "127.0.0.1", 1161},
    {"LoopbackWithPrefix", "udp:127.0.0.1", "127.0.0.1", 161},
};

class EachTarget : public HostTargets, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(EachTarget, IsAnsweredAsOneDevice) {
    const TargetCase& c = GetParam();
    for (const std::vector<std::string>& version :
         {std::vector<std::string>{"-c", "public"},
          std::vector<std::string>{"-v", "3", "-u", "shaaes", "-a", "SHA", "-A", "shapassphrase", "-x", "AES", "-X",
                                   "aespassphrase"}}) {
        std::vector<std::string> args = version;
        args.push_back(c.target);
        const Result r = Poll(args);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, std::string("Target: ") + c.target + ", address " + c.address + ", port " +
                             std::to_string(c.port) + "\n" +
                             Lines(version.size() == 2 ? "SNMPv2c" : "SNMPv3", "successful", kDescr))
            << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EachTarget, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// The same targets in one sweep, with a plain address among them: each
// answered, in the order given, named as given with the address polled.
TEST_F(HostTargets, SweepAnswersEachInTheOrderGiven) {
    std::vector<std::string> args = {"-q", "-c", "public", "--format", "json", "127.0.0.60"};
    for (const TargetCase& c : kTargets) args.push_back(c.target);
    const Result r = Poll(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), std::size(kTargets) + 1) << r.out;
    EXPECT_EQ(lines[0].rfind("{\"address\":\"127.0.0.60\",\"echo\":true,\"get\":true,", 0), 0u) << lines[0];
    for (size_t i = 0; i < std::size(kTargets); ++i) {
        const TargetCase& c = kTargets[i];
        EXPECT_EQ(lines[i + 1].rfind(std::string("{\"address\":\"") + c.address + "\",\"target\":\"" + c.target +
                                         "\",\"port\":" + std::to_string(c.port) + ",\"echo\":true,\"get\":true,",
                                     0),
                  0u)
            << lines[i + 1];
    }

    // Text names each as given, the address polled after a name.
    const Result text = Poll({"-q", "-c", "public", "router1", "::1", "127.0.0.60:1161"});
    EXPECT_EQ(text.exit, 0) << text.err;
    const std::vector<std::string> rows = SplitLines(text.out);
    ASSERT_EQ(rows.size(), 3u) << text.out;
    EXPECT_EQ(rows[0].rfind("router1 (127.0.0.60) echo=yes get=yes ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("::1             echo=yes get=yes ", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("127.0.0.60:1161 (127.0.0.60) echo=yes get=yes ", 0), 0u) << rows[2];

    // CSV gains the target and its port, for a run with host targets only.
    const Result csv = Poll({"-q", "-c", "public", "--format", "csv", "127.0.0.60", "[::1]:1161"});
    const std::vector<std::string> cells = SplitLines(csv.out);
    ASSERT_EQ(cells.size(), 3u) << csv.out;
    EXPECT_EQ(cells[0], "address,echo,get,response_ms,proxy,sysdescr,failure,reason_code,target,port\r");
    EXPECT_EQ(cells[1].substr(cells[1].size() - 6), ",,161\r") << cells[1];
    EXPECT_EQ(cells[2].substr(cells[2].size() - 17), ",[::1]:1161,1161\r") << cells[2];
}

// -4 and -6 pick the address of a name by family.
TEST_F(HostTargets, FamilyOptionsPickTheAddress) {
    const Result four = Poll({"-4", "-c", "public", "router1"});
    EXPECT_EQ(four.exit, 0) << four.err;
    const Result six = Poll({"-6", "-c", "public", "router1"});
    EXPECT_EQ(six.exit, 2);
    EXPECT_NE(six.err.find("target 'router1': cannot resolve 'router1'"), std::string::npos) << six.err;
    const Result both = Poll({"-4", "-6", "-c", "public", "router1"});
    EXPECT_EQ(both.exit, 2);
    EXPECT_NE(both.err.find("-4 or -6, not both"), std::string::npos) << both.err;
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> targets;
    const char* says;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedTargets : public HostTargets, public ::testing::WithParamInterface<RefusedCase> {};

// An unresolvable name or a malformed target: a usage error that names
// it, and nothing is sent, not even to the targets that were fine.
TEST_P(RefusedTargets, NameTheTargetAndSendNothing) {
    const RefusedCase& c = GetParam();
    UdpPeer peer;
    ASSERT_TRUE(peer.Bind(kSilent, 161));
    std::vector<std::string> args = {"-c", "public"};
    args.insert(args.end(), c.targets.begin(), c.targets.end());
    const Result r = Poll(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    std::string data;
    sockaddr_in from{};
    EXPECT_FALSE(peer.Receive(data, from, 0)) << "a usage error must send nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTargets,
    ::testing::Values(
        RefusedCase{"UnknownName", {"printer.invalid"}, "target 'printer.invalid': cannot resolve 'printer.invalid'"},
        RefusedCase{"UnknownNameInASweep", {kSilent, "printer.invalid"}, "cannot resolve 'printer.invalid'"},
        RefusedCase{"UnknownNameInAFile", {kSilent, "-f", "/dev/null", "router1", "nosuch"}, "cannot resolve 'nosuch'"},
        RefusedCase{"OtherTransport", {"tcp:127.0.0.60:161"}, "the transport 'tcp' is not supported (udp or udp6)"},
        RefusedCase{"OtherTransportInASweep", {kSilent, "unix:/run/agent"}, "target 'unix:/run/agent'"},
        RefusedCase{"PortOutOfRange", {"[::1]:65536"}, "target '[::1]:65536': the port after ']'"},
        RefusedCase{"Ipv6Block", {kSilent, "2001:db8::/64"}, "ranges and CIDR blocks are IPv4 only"},
        RefusedCase{"BadIpv6", {"2001:db8:::1"}, "target '2001:db8:::1': not an IPv6 address"},
        RefusedCase{"NotAName", {kSilent, "router_1!"}, "target 'router_1!': not an address or a host name"},
        RefusedCase{"NumericNotAnAddress", {"127.0.0.300"}, "'127.0.0.300' is not a dotted IPv4 address"},
        // inet_aton's short and hexadecimal forms alike: no name to look up.
        RefusedCase{"ShortNumeric", {"127.1"}, "'127.1' is not a dotted IPv4 address"},
        RefusedCase{"HexadecimalNumeric", {"0x7f.1"}, "'0x7f.1' is not a dotted IPv4 address"},
        RefusedCase{"HexadecimalNumericInASweep", {kSilent, "0x7f.1"}, "target '0x7f.1': not a dotted IPv4 address"},
        RefusedCase{"ZoneNotAnInterface", {"fe80::1%../../etc"},
                    "target 'fe80::1%../../etc': the zone after '%' is not an interface name"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A name that resolves to an address that is no device, or such an
// address typed, is refused on both paths with the name and the address,
// and nothing is sent: a datagram to 0.0.0.0 or :: would reach this host,
// where a listener on every address of the port hears it.
struct NoDeviceCase {
    const char* name;
    std::vector<std::string> targets;
    const char* says;
};
void PrintTo(const NoDeviceCase& c, std::ostream* os) { *os << c.name; }

class NoDeviceTargets : public HostTargets, public ::testing::WithParamInterface<NoDeviceCase> {};

constexpr uint16_t kListenerPort = 1162;

TEST_P(NoDeviceTargets, AreRefusedAndNothingIsSent) {
    const NoDeviceCase& c = GetParam();
    // Every local address of both families, on the port the targets name.
    const int listener = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int no = 0;
    ASSERT_EQ(setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no), 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(kListenerPort);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);

    std::vector<std::string> args = {"-c", "public"};
    args.insert(args.end(), c.targets.begin(), c.targets.end());
    const Result r = Poll(args);
    char data[64];
    const ssize_t heard = recv(listener, data, sizeof data, MSG_DONTWAIT);
    close(listener);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_LT(heard, 0) << "a refused target must send nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoDeviceTargets,
    ::testing::Values(
        NoDeviceCase{"NameOfZero", {"zero.test:1162"},
                     "target 'zero.test:1162': 'zero.test' resolves to 0.0.0.0; the device address must not be "
                     "0.0.0.0\n"},
        NoDeviceCase{"NameOfZeroInASweep", {"127.0.0.61:1162", "zero.test:1162"},
                     "'zero.test' resolves to 0.0.0.0; the device address must not be 0.0.0.0\n"},
        NoDeviceCase{"NameOfUnspecified6", {"udp6:unspecified.test:1162"},
                     "target 'udp6:unspecified.test:1162': 'unspecified.test' resolves to ::; the device address "
                     "must not be ::\n"},
        NoDeviceCase{"NameOfUnspecified6InASweep", {"127.0.0.61:1162", "unspecified.test:1162"},
                     "'unspecified.test' resolves to ::; the device address must not be ::\n"},
        NoDeviceCase{"NameOfBroadcast", {"broadcast.test:1162"},
                     "'broadcast.test' resolves to 255.255.255.255; the device address must not be "
                     "255.255.255.255, the broadcast address\n"},
        NoDeviceCase{"NameOfMulticastInASweep", {"127.0.0.61:1162", "multicast.test:1162"},
                     "'multicast.test' resolves to 224.0.0.1; the device address must not be 224.0.0.1, a "
                     "multicast address\n"},
        NoDeviceCase{"NameOfMulticast6", {"multicast6.test:1162"},
                     "'multicast6.test' resolves to ff02::1; the device address must not be ff02::1, a multicast "
                     "address\n"},
        NoDeviceCase{"Unspecified6", {"[::]:1162"}, "target '[::]:1162': the device address must not be ::\n"},
        NoDeviceCase{"Unspecified6InASweep", {"127.0.0.61:1162", "::"}, "target '::': the device address must not be ::\n"},
        NoDeviceCase{"Broadcast", {"255.255.255.255"},
                     "brenvik-poll: the device address must not be 255.255.255.255, the broadcast address\n"},
        NoDeviceCase{"BroadcastInASweep", {"127.0.0.61:1162", "255.255.255.255"},
                     "target '255.255.255.255': the device address must not be 255.255.255.255"},
        NoDeviceCase{"Multicast", {"239.255.255.250"},
                     "brenvik-poll: the device address must not be 239.255.255.250, a multicast address\n"},
        NoDeviceCase{"MulticastWithPort", {"224.0.0.1:1162"}, "must not be 224.0.0.1, a multicast address\n"},
        NoDeviceCase{"Multicast6InASweep", {"127.0.0.61:1162", "[ff02::1]:1162"},
                     "target '[ff02::1]:1162': the device address must not be ff02::1, a multicast address\n"}),
    [](const ::testing::TestParamInfo<NoDeviceCase>& info) { return std::string(info.param.name); });

// Two IPv6 agents cloned from one configuration (one engine ID) are told
// apart by address in one SNMPv3 authPriv run.
TEST_F(HostTargets, TwoIpv6AgentsWithOneEngineId) {
    ASSERT_EQ(system("/usr/sbin/ip -6 addr add fd00:b::2/128 dev lo nodad 2>/dev/null;"
                     "/usr/sbin/ip -6 addr add fd00:b::3/128 dev lo nodad 2>/dev/null;"
                     "/usr/sbin/ip -6 addr show dev lo | grep -q fd00:b::3"),
              0);
    std::vector<std::unique_ptr<SnmpdAgent>> twins;
    for (const auto& [v4, v6] : {std::pair{"127.0.0.62", "fd00:b::2"}, std::pair{"127.0.0.63", "fd00:b::3"}}) {
        SnmpdAgent::Options o;
        o.address = v4;  // its IPv4 side, unused here
        o.sysDescr = std::string("twin ") + v6;
        o.engineId = "brenvik-twin6";
        o.users = {{"shaaes", "SHA", "shapassphrase", "AES", "aespassphrase"}};
        o.endpoints = {std::string("udp6:[") + v6 + "]:161"};
        twins.push_back(std::make_unique<SnmpdAgent>(o));
        ASSERT_TRUE(twins.back()->Start()) << twins.back()->Error();
    }
    const Result r = Poll({"-q", "-v", "3", "-u", "shaaes", "-a", "SHA", "-A", "shapassphrase", "-x", "AES", "-X",
                           "aespassphrase", "fd00:b::2", "udp6:[fd00:b::3]:161"});
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    const std::vector<std::string> rows = SplitLines(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_NE(rows[0].find("get=yes"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("twin fd00:b::2"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("twin fd00:b::3"), std::string::npos) << rows[1];
}

}  // namespace
