// SPDX-License-Identifier: BSD-3-Clause
// brenvik-poll with many devices, against two snmpd agents cloned from one
// configuration: the same engine ID, different engine boots, 254 loopback
// addresses between them.
#include "ChildProcess.h"
#include "PollProgram.h"
#include "SnmpdAgent.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>

namespace {

const char* const kCloneA = "Clone A";
const char* const kCloneB = "Clone B, rack 4";  // a comma for CSV to quote

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Address(int lastOctet) { return "127.1.0." + std::to_string(lastOctet); }

const std::vector<std::string> kV3 = {"-v", "3", "-u", "shaaes", "-a", "SHA1", "-A", "shapassphrase",
                                      "-x", "AES", "-X", "aespassphrase"};

std::vector<std::string> With(std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
}

// The two clones serve every suite here: the first suite that needs them
// starts them, and they stop once, after the program's last test.
class Sweep : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (a != nullptr) return;
        // 127.1.0.1-127 and 127.1.0.128-254: two devices cloned from one
        // configuration, so one engine ID, but booted a different number
        // of times.  Without engine IDs told apart by peer, their engine
        // times would overwrite each other in one run.
        auto clone = [](int first, int last, const char* descr, bool rebooted) {
            SnmpdAgent::Options o;
            o.address = Address(first);
            for (int i = first + 1; i <= last; ++i) o.moreAddresses.push_back(Address(i));
            o.sysDescr = descr;
            o.engineId = "brenvik-clone";
            o.users = {{"shaaes", "SHA", "shapassphrase", "AES", "aespassphrase"}};
            if (rebooted) o.extraConfig = {"engineBoots 9", "oldEngineID 0x80001F88046272656E766" "96B2D636C6F6E65"};
            return new SnmpdAgent(o);
        };
        a = clone(1, 127, kCloneA, false);
        b = clone(128, 254, kCloneB, true);
        started = a->Start() && b->Start();
    }
    void SetUp() override { ASSERT_TRUE(started) << a->Error() << b->Error(); }

    static const char* DescrOf(int lastOctet) { return lastOctet <= 127 ? kCloneA : kCloneB; }

    static SnmpdAgent* a;
    static SnmpdAgent* b;
    static bool started;

private:
    friend class StopClones;
};
SnmpdAgent* Sweep::a = nullptr;
SnmpdAgent* Sweep::b = nullptr;
bool Sweep::started = false;

class StopClones : public ::testing::Environment {
public:
    void TearDown() override {
        delete Sweep::b;
        delete Sweep::a;
        Sweep::b = nullptr;
        Sweep::a = nullptr;
    }
};
::testing::Environment* const kStopClones = ::testing::AddGlobalTestEnvironment(new StopClones);

// A file of the clones in turn, and the order its lines give.
const TempDir& AlternatingTargets() {
    static const TempDir dir;
    static const bool written = [] {
        std::string alternating = "# the clones in turn\n";
        for (int i = 1; i <= 127; ++i) alternating += Address(i) + "\n" + Address(i + 127) + "  # its clone\n";
        dir.Write("targets", alternating);
        return true;
    }();
    (void)written;
    return dir;
}
std::vector<int> Alternating() {
    std::vector<int> order;
    for (int i = 1; i <= 127; ++i) {
        order.push_back(i);
        order.push_back(i + 127);
    }
    return order;
}
std::vector<int> InOrder() {
    std::vector<int> order;
    for (int i = 1; i <= 254; ++i) order.push_back(i);
    return order;
}

// A short file between targets on the command line.
const TempDir& ShortTargets() {
    static const TempDir dir;
    static const bool written = (dir.Write("targets", Address(3) + "\n" + Address(9) + "\n"), true);
    (void)written;
    return dir;
}

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> expected;  // last octets of the lines' addresses
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class EveryDevice : public Sweep, public ::testing::WithParamInterface<RunCase> {};

// Every device answers over SNMPv3 authPriv in one run, each with its own
// agent's answer, whether the clones come one after the other or alternate.
TEST_P(EveryDevice, OfTwoClonesAnswersOverV3AuthPriv) {
    const RunCase& run = GetParam();
    const Result r = RunPoll(run.args);
    EXPECT_EQ(r.exit, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), run.expected.size()) << r.out << r.err;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int octet = run.expected[i];
        std::string address = Address(octet);
        address.resize(15, ' ');
        const std::regex line(std::regex_replace(address, std::regex("\\."), "\\.") + " echo=yes get=yes [0-9]+ms " +
                              DescrOf(octet));
        EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, EveryDevice,
    ::testing::Values(RunCase{"Slash24", With(kV3, {"127.1.0.0/24"}), InOrder()},
                      RunCase{"FileOfAlternatingClones", With(kV3, {"-f", AlternatingTargets().File("targets")}),
                              Alternating()},
                      // The file where it stands; each device once, where it first appears.
                      RunCase{"FileWhereItStandsRepeatsOnce",
                              With(kV3, {Address(9), "-f", ShortTargets().File("targets"), Address(3), Address(200),
                                         "127.1.0.9-10"}),
                              {9, 3, 200, 10}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// The reason for an address where nothing listens on port 161.
std::string Refused(const std::string& address) {
    return "The device refused the request: nothing listens on UDP port 161 at " + address +
           " (ICMP port unreachable). Check the agent and its port.";
}

// Answering and silent devices mixed: one line each, in the order given,
// and the exit status says that not every one answered.
TEST_F(Sweep, MixedDevicesGetTheirOwnLinesInOrder) {
    const Result r = RunPoll(ShortWait({"-c", "public", "127.1.0.5", "127.1.1.1-2", "127.1.0.200", "127.1.1.9"}));
    EXPECT_EQ(r.exit, 1) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    // Nothing listens there: the same reason a single poll gives.
    const auto silent = [](const std::string& address) {
        return address + "       echo=yes get=no - " + Refused(address);
    };
    const std::vector<std::string> expected = {
        "127.1.0.5       echo=yes get=yes #ms Clone A",
        silent("127.1.1.1"),
        silent("127.1.1.2"),
        "127.1.0.200     echo=yes get=yes #ms Clone B, rack 4",
        silent("127.1.1.9"),
    };
    ASSERT_EQ(lines.size(), expected.size()) << r.out;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(std::regex_replace(lines[i], std::regex(" [0-9]+ms "), " #ms "), expected[i]);
    EXPECT_EQ(r.err, "brenvik-poll: 5 devices: 2 answered, 3 echo only, 0 silent\n");

    // A wrong community is no answer, on every device.
    const Result wrong = RunPoll(ShortWait({"--no-ping", "-q", "-c", "private", "127.1.0.5", "127.1.0.200"}));
    EXPECT_EQ(wrong.exit, 1);
    EXPECT_EQ(wrong.err, "") << "-q leaves the summary out";
    const std::string unanswered =
        "The SNMP request was not answered (no echo was sent). Check the address, the community or user, and the "
        "filters on the way.";
    EXPECT_EQ(wrong.out, "127.1.0.5       echo=skipped get=no - " + unanswered + "\n" +
                             "127.1.0.200     echo=skipped get=no - " + unanswered + "\n");
}

// At a slow rate, an SNMPv3 request waits for a packet token after its
// discovery, and answers wait a while to be read: the response time leaves
// both out (discovery and request alone; the agent is on loopback).  A
// time that held a token's wait would be 500 ms at least.
TEST_F(Sweep, ResponseTimeLeavesOutTheWaitsOfTheRate) {
    const Result r = RunPoll(With(kV3, {"--rate", "2", "127.1.0.1-3"}));
    EXPECT_EQ(r.exit, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, std::regex(" get=yes ([0-9]+)ms "))) << line;
        EXPECT_LT(std::stoi(m[1]), 500) << line << ": a token comes every 500 ms";
    }
}

// -t and -r hold for every device of a sweep: two peers that hear but never
// answer each get the GET and one resend, and the run ends within their
// shortened waits.
TEST(SweepTiming, TimeoutAndRetriesHoldForEveryDevice) {
    UdpPeer first, second;
    ASSERT_TRUE(first.Bind("127.1.2.1", 161));
    ASSERT_TRUE(second.Bind("127.1.2.2", 161));
    const auto start = std::chrono::steady_clock::now();
    const Result r = RunPoll({"--no-ping", "-c", "public", "-t", "1", "-r", "1", "127.1.2.1-2"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2 * 3));  // 2 x 3 s without -t
    EXPECT_EQ(r.exit, 1);
    for (UdpPeer* peer : {&first, &second}) {
        int heard = 0;
        std::string data;
        sockaddr_in from{};
        while (peer->Receive(data, from, 0)) ++heard;
        EXPECT_EQ(heard, 2);
    }
}

// The proxied device's echo goes to the target the community names, here
// over ICMPv6 to ::1: the sweep waits on the ICMPv6 socket too, so the
// reply ends the first attempt (waiting out the attempts would take 6 s).
TEST(SweepEcho, ReachesAnIpv6PingTarget) {
    const auto start = std::chrono::steady_clock::now();
    const Result r = RunPoll({"--format", "csv", "-c", "::1/public", "-t", "1", "-r", "0", "127.0.0.1"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1 + 2 + 3));
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out << r.err;
    EXPECT_EQ(lines[1].rfind("127.0.0.1,yes,no,,yes,", 0), 0u) << lines[1];
}

// CSV and JSON Lines read back with Python's own parsers to the same facts.
class Formats : public Sweep, public ::testing::WithParamInterface<const char*> {};

TEST_P(Formats, ParseWithStandardParsers) {
    const char* const format = GetParam();
    TempDir dir;
    const char* const script =
        "import csv, json, sys\n"
        "kind, path = sys.argv[1], sys.argv[2]\n"
        "rows = []\n"
        "with open(path, newline='') as f:\n"
        "    if kind == 'csv':\n"
        "        r = csv.DictReader(f)\n"
        "        assert r.fieldnames == ['address', 'echo', 'get', 'response_ms', 'proxy', 'sysdescr', 'failure',\n"
        "                                'reason_code']\n"
        "        for d in r:\n"
        "            rows.append([d['address'], d['echo'], d['get'], d['response_ms'] != '', d['proxy'],\n"
        "                         d['sysdescr'], d['failure'], d['reason_code']])\n"
        "    else:\n"
        "        for line in f:\n"
        "            d = json.loads(line)\n"
        "            yn = lambda v: {True: 'yes', False: 'no', None: 'skipped'}[v]\n"
        "            assert (d['response_ms'] is None) != d['get']\n"
        "            assert (d['reason_code'] is None) == d['get']\n"
        "            rows.append([d['address'], yn(d['echo']), yn(d['get']), isinstance(d['response_ms'], int),\n"
        "                         yn(d['proxy']), d['sysdescr'] or '', d['failure'] or '', d['reason_code'] or ''])\n"
        "for row in rows: print('|'.join(str(x) for x in row))\n";
    dir.Write("check.py", script);
    const std::string expected =
        "127.1.0.200|yes|yes|True|no|Clone B, rack 4||\n"
        "127.1.1.7|yes|no|False|no||" + Refused("127.1.1.7") + "|port_unreachable\n" +
        "127.1.0.3|yes|yes|True|no|Clone A||\n";
    const Result r = RunPoll(ShortWait({"--format", format, "-c", "public", "127.1.0.200", "127.1.1.7", "127.1.0.3"}));
    EXPECT_EQ(r.exit, 1) << r.err;
    dir.Write("out", r.out);
    const Result parsed = RunProgram({"/usr/bin/python3", dir.File("check.py"), format, dir.File("out")});
    EXPECT_EQ(parsed.exit, 0) << parsed.err << r.out;
    EXPECT_EQ(parsed.out, expected) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Sweep, Formats, ::testing::Values("csv", "json"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// One plain address with today's options is today's poll, to the byte.
TEST_F(Sweep, OneAddressKeepsTodaysOutput) {
    const Result r = RunPoll({"-c", "public", "127.1.0.7"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "Sending pings... successful\nSending SNMPv2c... successful\nClone A\n");
    EXPECT_EQ(r.err, "");
}

// Many devices at once on loopback (where every address answers echoes
// and refuses SNMP): every echo reply is counted, however many arrive at
// once, and the process holds a few descriptors whatever the number of
// devices in flight.
TEST(ManyDevices, EveryEchoCountedOnFewDescriptors) {
    const Result r = RunPoll({"--rate", "0", "--concurrency", "4096", "--format", "csv", "-c", "public",
                              "127.3.0.0-127.3.3.255"});
    EXPECT_EQ(r.exit, 1) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), 1025u) << r.err;
    size_t echoed = 0;
    for (size_t i = 1; i < lines.size(); ++i) echoed += lines[i].find(",yes,no,") != std::string::npos;
    EXPECT_EQ(echoed, 1024u);

    PollProgram sweep({"--rate", "0", "--format", "csv", "-c", "public", "127.4.0.0/20"});
    const std::string fds = "/proc/" + std::to_string(sweep.Pid()) + "/fd";
    size_t most = 0;
    for (int i = 0; i < 40; ++i) {
        size_t open = 0;
        if (DIR* d = opendir(fds.c_str())) {
            while (readdir(d) != nullptr) ++open;
            closedir(d);
        }
        most = std::max(most, open);
        usleep(100 * 1000);
    }
    const Result big = sweep.Finish();
    EXPECT_EQ(SplitLines(big.out).size(), 4095u) << big.err;
    // Standard streams, the SNMP and ICMP sockets, and a few of the
    // runtime's own ("." and ".." counted too).
    EXPECT_LE(most, 16u);
    EXPECT_GT(most, 2u) << "the process was not seen running";
}

// A target file whose second line is no address.
const TempDir& BadTargets() {
    static const TempDir dir;
    static const bool written = (dir.Write("targets", "127.1.0.1\n127.1.0.300\n"),
                                  dir.Write("bom", "\xef\xbb\xbf" "127.1.0.1\n127.1.0.2\n"),
                                  dir.Write("nul", std::string("127.1.0.1\n127.1.0.2\0/8\n", 23)), true);
    (void)written;
    return dir;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class SweepUsageErrors : public Sweep, public ::testing::WithParamInterface<UsageCase> {};

// Bad sweep arguments are usage errors that send nothing (the agents'
// logs show no connection) and name what is wrong.
TEST_P(SweepUsageErrors, NameTheTargetOrOptionAndSendNothing) {
    const UsageCase& c = GetParam();
    const size_t logged = a->Log().size() + b->Log().size();
    const Result r = RunPoll(c.args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(a->Log().size() + b->Log().size(), logged) << "a usage error must send nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, SweepUsageErrors,
    ::testing::Values(
        UsageCase{"BackwardRange", {"-c", "public", "127.1.0.1", "127.1.0.2-1"},
                  "target '127.1.0.2-1': the range ends before it begins"},
        UsageCase{"BadLineInTheTargetFile", {"-c", "public", "-f", BadTargets().File("targets")},
                  ":2: target '127.1.0.300'"},
        UsageCase{"MissingTargetFile", {"-c", "public", "-f", BadTargets().File("missing")},
                  "cannot read the target file"},
        UsageCase{"LargeNetwork", {"-c", "public", "127.0.0.0/8"}, "--allow-large"},
        UsageCase{"LargeRunOfSmallerBlocks", {"-c", "public", "127.2.0.0/16", "127.3.0.0/16"},
                  "131068 devices in this run, more than a /16; give --allow-large"},
        UsageCase{"ByteOrderMarkInTheTargetFile", {"-c", "public", "-f", BadTargets().File("bom")},
                  ":1: target '\\xef\\xbb\\xbf127.1.0.1': holds a byte-order mark"},
        UsageCase{"NulInTheTargetFile", {"-c", "public", "-f", BadTargets().File("nul")},
                  ":2: target '127.1.0.2\\x00/8': holds a NUL byte"},
        UsageCase{"UnknownFormat", {"-c", "public", "--format", "xml", "127.1.0.1", "127.1.0.2"},
                  "unknown format 'xml'"},
        UsageCase{"ZeroConcurrency", {"-c", "public", "--concurrency", "0", "127.1.0.1", "127.1.0.2"},
                  "--concurrency needs a number"},
        UsageCase{"NegativeRate", {"-c", "public", "--rate", "-5", "127.1.0.1", "127.1.0.2"},
                  "--rate needs packets per second"},
        UsageCase{"NoTargets", {"-c", "public", "--no-ping"}, "no targets"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
