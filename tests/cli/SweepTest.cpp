// brenvik-poll with many devices, against two snmpd agents cloned from one
// configuration: the same engine ID, different engine boots, 254 loopback
// addresses between them.
#include "ChildProcess.h"
#include "PollProgram.h"
#include "SnmpdAgent.h"

#include <gtest/gtest.h>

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

class Sweep : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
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
    static void TearDownTestSuite() {
        delete b;
        delete a;
    }
    void SetUp() override { ASSERT_TRUE(started) << a->Error() << b->Error(); }

    static const char* DescrOf(int lastOctet) { return lastOctet <= 127 ? kCloneA : kCloneB; }

    static SnmpdAgent* a;
    static SnmpdAgent* b;
    static bool started;
};
SnmpdAgent* Sweep::a = nullptr;
SnmpdAgent* Sweep::b = nullptr;
bool Sweep::started = false;

// Every device answers over SNMPv3 authPriv in one run, each with its own
// agent's answer, whether the clones come one after the other or alternate.
TEST_F(Sweep, EveryDeviceOfTwoClonesAnswersOverV3AuthPriv) {
    TempDir dir;
    std::string alternating = "# the clones in turn\n";
    std::vector<int> order;
    for (int i = 1; i <= 127; ++i) {
        order.push_back(i);
        order.push_back(i + 127);
        alternating += Address(i) + "\n" + Address(i + 127) + "  # its clone\n";
    }
    dir.Write("targets", alternating);
    std::vector<int> inOrder;
    for (int i = 1; i <= 254; ++i) inOrder.push_back(i);

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> expected;
    } runs[] = {
        {"the /24", With(kV3, {"127.1.0.0/24"}), inOrder},
        {"a file of alternating clones", With(kV3, {"-f", dir.File("targets")}), order},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const Result r = RunPoll(run.args);
        EXPECT_EQ(r.exit, 0) << r.err;
        const std::vector<std::string> lines = SplitLines(r.out);
        ASSERT_EQ(lines.size(), run.expected.size()) << r.out << r.err;
        for (size_t i = 0; i < lines.size(); ++i) {
            const int octet = run.expected[i];
            std::string address = Address(octet);
            address.resize(15, ' ');
            const std::regex line(std::regex_replace(address, std::regex("\\."), "\\.") +
                                  " echo=yes get=yes [0-9]+ms " + DescrOf(octet));
            EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
        }
    }
}

// The reason for an address where nothing listens on port 161.
std::string Refused(const std::string& address) {
    return "The device refused the request: nothing listens on UDP port 161 at " + address +
           " (ICMP port unreachable). Check that an SNMP agent runs there, and on which port.";
}

// Answering and silent devices mixed: one line each, in the order given,
// and the exit status says that not every one answered.
TEST_F(Sweep, MixedDevicesGetTheirOwnLinesInOrder) {
    const Result r = RunPoll({"-c", "public", "127.1.0.5", "127.1.1.1-2", "127.1.0.200", "127.1.1.9"});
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

    // A wrong community is no answer, on every device.
    const Result wrong = RunPoll({"--no-ping", "-c", "private", "127.1.0.5", "127.1.0.200"});
    EXPECT_EQ(wrong.exit, 1);
    const std::string unanswered =
        "The SNMP request was not answered (no echo was sent): the device is down or unreachable, a firewall "
        "drops the request, the community or user is wrong, or the agent does not accept requests from this "
        "machine's address. Check the address, then the settings.";
    EXPECT_EQ(wrong.out, "127.1.0.5       echo=skipped get=no - " + unanswered + "\n" +
                             "127.1.0.200     echo=skipped get=no - " + unanswered + "\n");
}

// CSV and JSON Lines read back with Python's own parsers to the same facts.
TEST_F(Sweep, CsvAndJsonParseWithStandardParsers) {
    TempDir dir;
    const char* const script =
        "import csv, json, sys\n"
        "kind, path = sys.argv[1], sys.argv[2]\n"
        "rows = []\n"
        "with open(path, newline='') as f:\n"
        "    if kind == 'csv':\n"
        "        r = csv.DictReader(f)\n"
        "        assert r.fieldnames == ['address', 'echo', 'get', 'response_ms', 'proxy', 'sysdescr', 'failure']\n"
        "        for d in r:\n"
        "            rows.append([d['address'], d['echo'], d['get'], d['response_ms'] != '', d['proxy'],\n"
        "                         d['sysdescr'], d['failure']])\n"
        "    else:\n"
        "        for line in f:\n"
        "            d = json.loads(line)\n"
        "            yn = lambda v: {True: 'yes', False: 'no', None: 'skipped'}[v]\n"
        "            assert (d['response_ms'] is None) != d['get']\n"
        "            rows.append([d['address'], yn(d['echo']), yn(d['get']), isinstance(d['response_ms'], int),\n"
        "                         yn(d['proxy']), d['sysdescr'] or '', d['failure'] or ''])\n"
        "for row in rows: print('|'.join(str(x) for x in row))\n";
    dir.Write("check.py", script);
    const std::string expected =
        "127.1.0.200|yes|yes|True|no|Clone B, rack 4|\n"
        "127.1.1.7|yes|no|False|no||" + Refused("127.1.1.7") + "\n" +
        "127.1.0.3|yes|yes|True|no|Clone A|\n";
    for (const char* format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        const Result r = RunPoll({"--format", format, "-c", "public", "127.1.0.200", "127.1.1.7", "127.1.0.3"});
        EXPECT_EQ(r.exit, 1) << r.err;
        dir.Write("out", r.out);
        const Result parsed = RunProgram({"/usr/bin/python3", dir.File("check.py"), format, dir.File("out")});
        EXPECT_EQ(parsed.exit, 0) << parsed.err << r.out;
        EXPECT_EQ(parsed.out, expected) << r.out;
    }
}

// One plain address with today's options is today's poll, to the byte.
TEST_F(Sweep, OneAddressKeepsTodaysOutput) {
    const Result r = RunPoll({"-c", "public", "127.1.0.7"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, "Sending pings... successful\nSending SNMPv2c... successful\nClone A\n");
    EXPECT_EQ(r.err, "");
}

// Bad sweep arguments are usage errors that send nothing (the agents'
// logs show no connection) and name what is wrong.
TEST_F(Sweep, UsageErrorsNameTheTargetOrOption) {
    TempDir dir;
    dir.Write("targets", "127.1.0.1\n127.1.0.300\n");
    const size_t logged = a->Log().size() + b->Log().size();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"-c", "public", "127.1.0.1", "127.1.0.2-1"}, "target '127.1.0.2-1': the range ends before it begins"},
        {{"-c", "public", "-f", dir.File("targets")}, ":2: target '127.1.0.300'"},
        {{"-c", "public", "-f", dir.File("missing")}, "cannot read the target file"},
        {{"-c", "public", "127.0.0.0/8"}, "--allow-large"},
        {{"-c", "public", "--format", "xml", "127.1.0.1", "127.1.0.2"}, "unknown format 'xml'"},
        {{"-c", "public", "--concurrency", "0", "127.1.0.1", "127.1.0.2"}, "--concurrency needs a number"},
        {{"-c", "public", "--rate", "-5", "127.1.0.1", "127.1.0.2"}, "--rate needs packets per second"},
        {{"-c", "public", "--no-ping"}, "no targets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Result r = RunPoll(c.args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(a->Log().size() + b->Log().size(), logged) << "a usage error must send nothing";
}

}  // namespace
