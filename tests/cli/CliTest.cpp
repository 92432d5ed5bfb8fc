// SPDX-License-Identifier: BSD-3-Clause
// brenvik-poll as a user runs it: usage errors, exit codes, and real polls
// against Debian's snmpd, directly and through a stand-in for the local proxy.
#include "ChildProcess.h"
#include "PollProgram.h"
#include "SnmpdAgent.h"
#include "UdpPeer.h"
#include "UdpRelay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const char* const kAgent = "127.0.0.60";
const char* const kProxied = "127.0.0.61";
const char* const kUnused = "127.0.0.62";  // an SNMP peer that must hear nothing
const char* const kSilent = "127.0.0.63";  // nothing listens on UDP 161
const char* const kAgentDescr = "Brenvik cli agent";

// Both agents are shared by every test of the suite: they are started once before the first test
// and stopped after the last one, and the `started` flag carries the outcome to each test.
class Cli : public ::testing::Test {
protected:
    // The proxied agent's community is its own address plus "/public", the same string
    // ProxyPortComesFromTheSettingsFile sends to the relay and expects the relay to have recorded.
    static void SetUpTestSuite() {
        SnmpdAgent::Options a;
        a.address = kAgent;
        a.sysDescr = kAgentDescr;
        a.users = SnmpdAgent::StandardUsers();
        agent = new SnmpdAgent(a);
        SnmpdAgent::Options p;
        p.address = kProxied;
        p.community = std::string(kProxied) + "/public";
        p.sysDescr = "Agent behind the proxy";
        proxied = new SnmpdAgent(p);
        // Because of &&, the proxied agent is not started when the first agent fails; SetUp then
        // prints both agents' errors.
        started = agent->Start() && proxied->Start();
    }
    static void TearDownTestSuite() {
        delete proxied;
        delete agent;
    }
    // Each test stops here when either agent failed to start, so no test polls an agent that is
    // not running.
    void SetUp() override { ASSERT_TRUE(started) << agent->Error() << proxied->Error(); }

    static SnmpdAgent* agent;
    static SnmpdAgent* proxied;
    static bool started;
};
SnmpdAgent* Cli::agent = nullptr;
SnmpdAgent* Cli::proxied = nullptr;
bool Cli::started = false;

// A directory with an empty file "empty" and no file "missing".
const TempDir& PassphraseFiles() {
    // The directory is a function-local static: it is made on the first call and kept until the
    // program exits, so the paths stored in the cases stay valid for every run.
    static const TempDir dir;
    // The comma expression writes "empty" and then yields true; as a static initialiser, it runs
    // only once however often the function is called.
    static const bool written = (dir.Write("empty", ""), true);
    (void)written;
    return dir;
}

// Exclusion files: one whose third line is no address, one with a name.
const TempDir& ExclusionFiles() {
    static const TempDir dir;
    static const bool written =
        (dir.Write("bad", "127.0.0.1\n# lab\n127.0.0.300\n"), dir.Write("name", "router1.example\n"), true);
    (void)written;
    return dir;
}

// `says` is a substring expected somewhere in standard error, not the whole message.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* says;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// Adds a version 3 user with no protocols or passphrases, so each case adds only what it tests.
std::vector<std::string> V3User(std::initializer_list<std::string> more) {
    std::vector<std::string> args = {"-v", "3", "-u", "someone"};
    args.insert(args.end(), more);
    return args;
}

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

// A peer bound on kUnused's port 161 catches any datagram the program sends to that address. A
// usage error must exit 2, print nothing on standard output, and never echo the passphrase
// "secretpass" in its message.
TEST_P(UsageErrors, SayWhatIsWrongAndSendNothing) {
    const UsageCase& c = GetParam();
    UdpPeer peer;
    ASSERT_TRUE(peer.Bind(kUnused, 161));
    const Result r = RunPoll(c.args, c.env);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("secretpass"), std::string::npos) << r.err;
    std::string data;
    sockaddr_in from{};
    // A wait of 0 only looks at what had arrived by the time the program exited.
    EXPECT_FALSE(peer.Receive(data, from, 0)) << "a usage error must send nothing";
}

// Each case's name becomes the test's name through the lambda at the end. The `env` entries are
// extra environment variables for the run, used where a passphrase comes from
// BRENVIK_AUTH_PASSPHRASE or BRENVIK_PRIV_PASSPHRASE.
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageErrors,
    ::testing::Values(
        UsageCase{"NoAddress", {"-c", "public"}, {}, "device address is missing"},
        UsageCase{"OctetTooLarge", {"-c", "public", "300.1.2.3"}, {}, "not a dotted IPv4 address"},
        UsageCase{"UnknownHostName", {"-c", "public", "printer.invalid"}, {}, "cannot resolve 'printer.invalid'"},
        UsageCase{"AnyAddress", {"-c", "public", "0.0.0.0"}, {}, "must not be 0.0.0.0"},
        UsageCase{"BackwardRange", {"-c", "public", kUnused, "127.0.0.63-1"}, {}, "target '127.0.0.63-1'"},
        UsageCase{"UnknownVersion", {"-v", "4", "-c", "public", kUnused}, {}, "unknown SNMP version"},
        UsageCase{"NoCommunity", {kUnused}, {}, "need a community string"},
        UsageCase{"EmptyCommunity", {"-v", "1", "-c", "", kUnused}, {}, "need a community string"},
        UsageCase{"UnknownShortOption", {"-c", "public", "-z", kUnused}, {}, "unknown option -z"},
        UsageCase{"UnknownLongOption", {"-c", "public", "--frobnicate", kUnused}, {}, "unknown option --frobnicate"},
        UsageCase{"OptionWithoutValue", {kUnused, "-c"}, {}, "option -c needs a value"},
        UsageCase{"V3WithoutUser", {"-v", "3", kUnused}, {}, "needs a user name"},
        UsageCase{"NoAuthPassphrase", V3User({kUnused}), {}, "authentication protocol needs a passphrase"},
        UsageCase{"NoPrivPassphrase", V3User({"-a", "SHA1", "-A", "secretpass", "-x", "AES", kUnused}), {},
                  "privacy protocol needs a passphrase"},
        UsageCase{"UnknownAuthentication", V3User({"-a", "SHA3-256", "-A", "secretpass", kUnused}), {},
                  "unknown authentication"},
        UsageCase{"UnknownPrivacy", V3User({"-A", "secretpass", "-x", "Blowfish", kUnused}), {}, "unknown privacy"},
        UsageCase{"MissingPassphraseFile",
                  V3User({"--auth-passphrase-file", PassphraseFiles().File("missing"), kUnused}), {},
                  "cannot read the passphrase file"},
        UsageCase{"EmptyPassphraseFileWinsOverTheEnvironment",
                  V3User({"--auth-passphrase-file", PassphraseFiles().File("empty"), kUnused}),
                  {"BRENVIK_AUTH_PASSPHRASE=secretpass"}, "authentication protocol needs a passphrase"},
        UsageCase{"PassphraseGivenTwice",
                  V3User({"-A", "secretpass", "--auth-passphrase-file", PassphraseFiles().File("empty"), kUnused}),
                  {}, "only once"},
        // No key can be made from a passphrase under 8 characters.
        UsageCase{"ShortAuthPassphrase", V3User({"-A", "secret7", kUnused}), {},
                  "authentication passphrase must have at least 8"},
        UsageCase{"ShortPrivPassphrase", V3User({"-A", "secretpass", "-X", "secret7", kUnused}), {},
                  "privacy passphrase must have at least 8"},
        UsageCase{"ShortPrivPassphraseFromTheEnvironment", V3User({kUnused}),
                  {"BRENVIK_AUTH_PASSPHRASE=secretpass", "BRENVIK_PRIV_PASSPHRASE=secret7"},
                  "privacy passphrase must have at least 8"},
        // Long options are named as written.
        UsageCase{"LongOptionWithoutValue", {"-c", "public", kUnused, "--auth-passphrase-file"}, {},
                  "option --auth-passphrase-file needs a value"},
        UsageCase{"FlagWithValue", {"-c", "public", "--verbose=yes", kUnused}, {}, "option --verbose takes no value"},
        UsageCase{"SweepOptionWithoutValue", {"-c", "public", kUnused, "--concurrency"}, {},
                  "option --concurrency needs a value"},
        UsageCase{"SweepFlagWithValue", {"-c", "public", "--no-ping=yes", kUnused}, {},
                  "option --no-ping takes no value"},
        UsageCase{"OneDeviceOptionInASweep", {"-c", "public", "--diagnose", kUnused, kSilent}, {},
                  "--diagnose polls one device, not a sweep"},
        UsageCase{"ControlCharacterInOption", {"-c", "public", "--bad\x01=1", kUnused}, {},
                  "unknown option --bad\\x01\n"},
        // Privacy is never dropped silently for want of authentication.
        UsageCase{"PrivacyWithoutAuthentication", V3User({"-a", "NoAuth", "-x", "AES", "-X", "secretpass", kUnused}),
                  {}, "privacy needs authentication"},
        UsageCase{"AuthPrivLevelWithoutAuthentication", V3User({"-l", "authPriv", "-a", "NoAuth", kUnused}), {},
                  "-l authPriv needs an authentication protocol"},
        UsageCase{"AuthNoPrivLevelWithoutAuthentication", V3User({"-l", "authNoPriv", "-a", "NoAuth", kUnused}), {},
                  "-l authNoPriv needs an authentication protocol"},
        UsageCase{"AuthPrivLevelWithoutPrivacy",
                  V3User({"-l", "authPriv", "-A", "secretpass", "-x", "NoPriv", kUnused}), {},
                  "-l authPriv needs a privacy protocol"},
        UsageCase{"UnknownLevel", V3User({"-l", "authOnly", kUnused}), {}, "unknown security level 'authOnly'"},
        UsageCase{"ZeroTimeout", {"-c", "public", "-t", "0", kUnused}, {}, "-t needs seconds"},
        UsageCase{"NegativeTimeout", {"-c", "public", "-t", "-1", kUnused}, {}, "-t needs seconds"},
        UsageCase{"TimeoutNotANumber", {"-c", "public", "-t", "1e3", kUnused}, {}, "-t needs seconds"},
        UsageCase{"TooManyRetries", {"-c", "public", "-r", "101", kUnused}, {}, "-r needs a number"},
        UsageCase{"SignedRetries", {"-c", "public", "-r", "+1", kUnused}, {}, "-r needs a number"},
        UsageCase{"ShardZero", {"-c", "public", "--shard", "0/3", kUnused}, {}, "--shard needs I/N"},
        UsageCase{"ShardBeyondItsParts", {"-c", "public", "--shard", "4/3", kUnused}, {}, "not '4/3'"},
        UsageCase{"ShardOfNoParts", {"-c", "public", "--shard", "1/0", kUnused}, {}, "not '1/0'"},
        UsageCase{"ShardNotANumber", {"-c", "public", "--shard", "x", kUnused}, {}, "not 'x'"},
        UsageCase{"ShardWithoutParts", {"-c", "public", "--shard", "2", kUnused}, {}, "--shard needs I/N"},
        UsageCase{"ShardSigned", {"-c", "public", "--shard", "+1/3", kUnused}, {}, "--shard needs I/N"},
        UsageCase{"ExcludeHostName", {"-c", "public", "--exclude", "127.0.0.1,printer.example", kUnused}, {},
                  "exclusion 'printer.example': a host name; exclusions are by address"},
        UsageCase{"ExcludeBadRange", {"-c", "public", "--exclude", "127.0.0.9-2", kUnused}, {},
                  "exclusion '127.0.0.9-2': the range ends before it begins"},
        UsageCase{"ExcludeEmptyEntry", {"-c", "public", "--exclude", "", kUnused}, {}, "an empty entry"},
        UsageCase{"ExcludeFileBadLine", {"-c", "public", "--exclude-file", ExclusionFiles().File("bad"), kUnused}, {},
                  "bad:3: exclusion '127.0.0.300'"},
        UsageCase{"ExcludeFileHostName", {"-c", "public", "--exclude-file", ExclusionFiles().File("name"), kUnused},
                  {}, "name:1: exclusion 'router1.example': a host name"},
        UsageCase{"ExcludeFileMissing",
                  {"-c", "public", "--exclude-file", ExclusionFiles().File("missing"), kUnused}, {},
                  "cannot read the exclusion file"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// The devices of a CSV run's lines, in order (the header left out).
std::vector<std::string> CsvAddresses(const std::string& out) {
    std::vector<std::string> addresses;
    std::istringstream in(out);
    std::string line;
    // The first line read is the CSV header and is dropped.
    std::getline(in, line);
    while (std::getline(in, line)) addresses.push_back(line.substr(0, line.find(',')));
    return addresses;
}

// Three runs, one a part, poll every device that is not excluded exactly
// once between them, each in the order given (nothing answers: the lines
// are what counts).
TEST(SplitRun, PartsPollEveryDeviceOnceLessTheExcluded) {
    const TempDir files;
    files.Write("skip", "# in maintenance\n127.0.5.12\n127.0.5.20-127.0.5.21\n");
    // Targets are .9, .1–.14, .20–.22, .1 and .30. Taking out .3–.4, the /30 block .28–.31, .12
    // and .20–.21, and keeping only the first .9 and .1, leaves these 12 addresses in the order
    // given.
    const std::vector<std::string> expected = {"127.0.5.9",  "127.0.5.1",  "127.0.5.2",  "127.0.5.5",
                                               "127.0.5.6",  "127.0.5.7",  "127.0.5.8",  "127.0.5.10",
                                               "127.0.5.11", "127.0.5.13", "127.0.5.14", "127.0.5.22"};
    std::vector<std::string> all;
    for (const std::string shard : {"1/3", "2/3", "3/3"}) {
        // --no-ping and -t 1 keep each run short; nothing listens on these addresses, so every
        // device is silent.
        const Result r = RunPoll({"--no-ping", "-t", "1", "--format", "csv", "-c", "public", "--shard", shard,
                                  "--exclude", "127.0.5.3-4,127.0.5.28/30", "127.0.5.9", "127.0.5.1-14",
                                  "--exclude-file", files.File("skip"), "127.0.5.20-22", "127.0.5.1", "127.0.5.30"});
        // Exit 1 because no device answered. Each of the three parts gets 4 of the 12 devices.
        EXPECT_EQ(r.exit, 1) << shard << ": " << r.err;
        EXPECT_NE(r.err.find(": 4 devices: 0 answered"), std::string::npos) << shard << ": " << r.err;
        const std::vector<std::string> part = CsvAddresses(r.out);
        // The index is taken from the shard's leading digit: "1/3" gives 0. This works only
        // because every shard here has a one-digit number.
        const size_t first = static_cast<size_t>(shard[0] - '1');
        for (size_t i = 0; i < part.size(); ++i)
            EXPECT_EQ(part[i], expected.at(first + 3 * i)) << shard;
        all.insert(all.end(), part.begin(), part.end());
    }
    // The sizes and sorted contents together prove that each expected device was polled exactly
    // once across the three parts.
    EXPECT_EQ(all.size(), expected.size());
    std::sort(all.begin(), all.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(all, sorted);
}

// A part with nothing left, or a run whose devices are all excluded, sends
// nothing and succeeds; one device with --shard or --exclude is a sweep of
// one (its line, not the poll's status).
TEST(SplitRun, EmptyPartSendsNothingAndSucceeds) {
    // Two devices split three ways leave part 3 with nothing. In the second run, the only device
    // is also excluded.
    for (const auto& args : {std::vector<std::string>{"--shard", "3/3", "127.0.5.40", "127.0.5.41"},
                             std::vector<std::string>{"--exclude", "127.0.5.40", "127.0.5.40"}}) {
        UdpPeer peer;
        // A peer on .40 would catch any request, proving that no datagram goes out.
        ASSERT_TRUE(peer.Bind("127.0.5.40", 161));
        std::vector<std::string> full = {"-t", "1", "-c", "public"};
        full.insert(full.end(), args.begin(), args.end());
        const Result r = RunPoll(full);
        EXPECT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // Even an empty run prints the summary on standard error, with all counts zero.
        EXPECT_EQ(r.err, "brenvik-poll: 0 devices: 0 answered, 0 echo only, 0 silent\n");
        std::string data;
        sockaddr_in from{};
        EXPECT_FALSE(peer.Receive(data, from, 0)) << "an empty part sends nothing";
    }
    // With --shard, a single device is polled as a sweep. Its line begins with the address and a
    // space, and it exits 1 because nothing answers at .42.
    const Result one = RunPoll({"--no-ping", "-t", "1", "-c", "public", "--shard", "1/1", "127.0.5.42"});
    EXPECT_EQ(one.exit, 1) << one.err;
    EXPECT_EQ(one.out.rfind("127.0.5.42 ", 0), 0u) << one.out;
}

struct InfoCase {
    const char* name;
    std::vector<std::string> args;
    const char* begins;
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class HelpAndVersion : public ::testing::TestWithParam<InfoCase> {};

// The first option decides, whatever follows.
TEST_P(HelpAndVersion, PrintOnStandardOutputAndSucceed) {
    const InfoCase& c = GetParam();
    const Result r = RunPoll(c.args);
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, HelpAndVersion,
    ::testing::Values(InfoCase{"LongHelp", {"--help"}, "usage: brenvik-poll"},
                      InfoCase{"ShortHelp", {"-h", "-c", "public", kUnused}, "usage: brenvik-poll"},
                      InfoCase{"LongVersion", {"--version"}, "brenvik-poll " BRENVIK_TEST_VERSION " (SNMP library 5.9.3)"},
                      InfoCase{"ShortVersion", {"-V", "-t", "9"}, "brenvik-poll " BRENVIK_TEST_VERSION " (SNMP library 5.9.3)"}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

// The help as a user reads it, every line of it: the options' lines are
// made from the table of options, and no change to that table may change
// them unnoticed.
TEST(Help, AsWritten) {
    // Binary mode keeps every byte, line ends included, so the comparison is exact.
    std::ifstream in(BRENVIK_FIXTURES_DIR "/brenvik-poll-help.txt", std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    // Fails at once when the fixture is missing or unreadable, rather than comparing against an
    // empty text.
    ASSERT_FALSE(expected.str().empty());
    for (const char* option : {"--help", "-h"}) {
        const Result r = RunPoll({option});
        EXPECT_EQ(r.out, expected.str()) << option;
    }
}

// Passphrase files with the line ends a user's editor leaves.
const TempDir& AgentPassphraseFiles() {
    static const TempDir dir;
    // The auth file ends in LF and the priv file in CRLF. V3PassphrasesFromFiles succeeds with
    // these files even though the environment holds a wrong passphrase, so both line ends are
    // stripped and the files win.
    static const bool written = (dir.Write("auth", "shapassphrase\n"), dir.Write("priv", "aespassphrase\r\n"), true);
    (void)written;
    return dir;
}

// User shaaes with SHA and AES but no passphrases; each case supplies them in its own way.
std::vector<std::string> ShaAes(std::initializer_list<std::string> more) {
    std::vector<std::string> args = {"-v", "3", "-u", "shaaes", "-a", "SHA", "-x", "AES"};
    args.insert(args.end(), more);
    return args;
}

// `out` is the whole expected standard output, compared exactly; `exit` is the expected status.
struct PollCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string out;
    int exit;
};
void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class Polls : public Cli, public ::testing::WithParamInterface<PollCase> {};

TEST_P(Polls, PrintTheStatusAndExitByTheOutcome) {
    const PollCase& c = GetParam();
    const Result r = RunPoll(ShortWait(c.args), c.env);
    // Standard output must match in full; standard error is shown only when the exit status
    // differs.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit, c.exit) << r.err;
}

// The two failing cases use --verbose, which adds the library's message and a "Reason:" line.
// WrongCommunity reaches the library as a timeout, because the agent does not answer a community
// it does not know.
INSTANTIATE_TEST_SUITE_P(
    Cli, Polls,
    ::testing::Values(
        PollCase{"V2c", {"-v", "2c", "-c", "public", kAgent}, {}, Lines("SNMPv2c", "successful", kAgentDescr), 0},
        PollCase{"V1OptionsAttached", {"-v1", "-cpublic", kAgent}, {}, Lines("SNMPv1", "successful", kAgentDescr), 0},
        PollCase{"V3PassphrasesAsOptions", ShaAes({"-A", "shapassphrase", "-X", "aespassphrase", kAgent}), {},
                 Lines("SNMPv3", "successful", kAgentDescr), 0},
        PollCase{"V3PassphrasesFromTheEnvironment", ShaAes({kAgent}),
                 {"BRENVIK_AUTH_PASSPHRASE=shapassphrase", "BRENVIK_PRIV_PASSPHRASE=aespassphrase"},
                 Lines("SNMPv3", "successful", kAgentDescr), 0},
        PollCase{"V3PassphrasesFromFiles",
                 ShaAes({"--auth-passphrase-file", AgentPassphraseFiles().File("auth"), "--priv-passphrase-file",
                         AgentPassphraseFiles().File("priv"), kAgent}),
                 {"BRENVIK_AUTH_PASSPHRASE=wrong-passphrase"}, Lines("SNMPv3", "successful", kAgentDescr), 0},
        PollCase{"V3WithoutAuthentication", {"-v", "3", "-u", "noauthuser", "-a", "NoAuth", kAgent}, {},
                 Lines("SNMPv3", "successful", kAgentDescr), 0},
        // Other tools' spellings of the same protocols.
        PollCase{"V3OtherSpellings", {"-v3", "-u", "shaaes", "-a", "SHA-1", "-A", "shapassphrase", "-x", "AES-128",
                                      "-X", "aespassphrase", kAgent},
                 {}, Lines("SNMPv3", "successful", kAgentDescr), 0},
        PollCase{"V3Aes128", ShaAes({"-x", "aes128", "-A", "shapassphrase", "-X", "aespassphrase", kAgent}), {},
                 Lines("SNMPv3", "successful", kAgentDescr), 0},
        // The level decides which protocols apply: no privacy passphrase is
        // asked for at authNoPriv, and none at all at noAuthNoPriv.
        PollCase{"V3LevelAuthNoPriv", {"-v3", "-u", "shauser", "-l", "authNoPriv", "-a", "SHA", "-A", "shapassphrase", kAgent},
                 {}, Lines("SNMPv3", "successful", kAgentDescr), 0},
        PollCase{"V3LevelAuthNoPrivLeavesPrivacyOut",
                 {"-v3", "-u", "shauser", "-l", "authnopriv", "-a", "SHA", "-A", "shapassphrase", "-x", "AES", kAgent},
                 {}, Lines("SNMPv3", "successful", kAgentDescr), 0},
        PollCase{"V3LevelNoAuthNoPriv", {"-v3", "-u", "noauthuser", "-l", "noAuthNoPriv", "-a", "SHA", kAgent}, {},
                 Lines("SNMPv3", "successful", kAgentDescr), 0},
        PollCase{"V3LevelAuthPriv", ShaAes({"-l", "authPriv", "-A", "shapassphrase", "-X", "aespassphrase", kAgent}),
                 {}, Lines("SNMPv3", "successful", kAgentDescr), 0},
        PollCase{"TimeoutAndRetriesOnAnAnsweringAgent", {"-c", "public", "-t", "0.5", "-r", "2", kAgent}, {},
                 Lines("SNMPv2c", "successful", kAgentDescr), 0},
        PollCase{"V3WrongPassphrase", ShaAes({"-A", "wrong-passphrase", "-X", "aespassphrase", "--verbose", kAgent}),
                 {},
                 Lines("SNMPv3", "no response") +
                     "SNMP library: Authentication failure (incorrect password, community or key)\n" +
                     "Reason: The agent rejected the digest of user \"shaaes\" (wrong digest). Check the "
                     "authentication protocol or passphrase.\n",
                 1},
        PollCase{"WrongCommunity", {"-c", "private", "--verbose", kAgent}, {},
                 Lines("SNMPv2c", "no response") + "SNMP library: Timeout\n" +
                     "Reason: Echoes are answered, SNMPv2c is not: the community or version is wrong, or access "
                     "rules or a filter refuse this machine (SNMP cannot tell which).\n",
                 1}),
    [](const ::testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

// A passphrase file loses its final line end and the empty lines after it,
// and nothing else: a blank or a line of blanks is part of the passphrase.
struct PassphraseFileCase {
    const char* name;
    std::string content;
    // True exactly when the content, after stripping, is "shapassphrase". For example,
    // "shapassphrase\r\r\n" loses only its final CRLF, and the stray "\r" that remains makes the
    // passphrase wrong.
    bool answered;  // the agent's user has "shapassphrase"
};
void PrintTo(const PassphraseFileCase& c, std::ostream* os) { *os << c.name; }

class PassphraseFileLineEnds : public Cli, public ::testing::WithParamInterface<PassphraseFileCase> {};

TEST_P(PassphraseFileLineEnds, AreLeftOut) {
    const PassphraseFileCase& c = GetParam();
    TempDir dir;
    dir.Write("auth", c.content);
    // User shauser at authNoPriv needs only the authentication passphrase, so the file alone
    // decides the outcome.
    const Result r = RunPoll(ShortWait({"-v", "3", "-u", "shauser", "-l", "authNoPriv", "-a", "SHA",
                                        "--auth-passphrase-file", dir.File("auth"), kAgent}));
    // A wrong passphrase shows as "no response" with exit 1, not as a usage error.
    EXPECT_EQ(r.out, c.answered ? Lines("SNMPv3", "successful", kAgentDescr) : Lines("SNMPv3", "no response"));
    EXPECT_EQ(r.exit, c.answered ? 0 : 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, PassphraseFileLineEnds,
    ::testing::Values(PassphraseFileCase{"None", "shapassphrase", true},
                      PassphraseFileCase{"CrLfAndAnEmptyLine", "shapassphrase\r\n\r\n", true},
                      PassphraseFileCase{"LfAndEmptyLines", "shapassphrase\n\n\n", true},
                      PassphraseFileCase{"MixedEmptyLines", "shapassphrase\n\r\n\n", true},
                      PassphraseFileCase{"CrAlone", "shapassphrase\r", true},
                      PassphraseFileCase{"TrailingBlankStays", "shapassphrase \r\n", false},
                      PassphraseFileCase{"LineOfBlanksStays", "shapassphrase\n \n", false},
                      PassphraseFileCase{"TwoCrsLeaveOne", "shapassphrase\r\r\n", false}),
    [](const ::testing::TestParamInfo<PassphraseFileCase>& info) { return std::string(info.param.name); });

TEST_F(Cli, VerboseShowsTheResponsesAttemptsAndTime) {
    const Result r = RunPoll({"-c", "public", "--verbose", kAgent});
    EXPECT_EQ(r.exit, 0);
    // Only the start and the end are checked: the attempt count is fixed at 1, but the
    // milliseconds in between vary.
    const std::string head = Lines("SNMPv2c", "successful", kAgentDescr) + "Response: 1 attempt, ";
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    // The output must end with " ms\n", the unit of the response time.
    EXPECT_EQ(r.out.substr(r.out.size() - 4), " ms\n") << r.out;
}

TEST_F(Cli, ProxyPortComesFromTheSettingsFile) {
    UdpRelay relay;
    // Port 0 lets the system choose a free port; Port() then gives the chosen one for the settings
    // file.
    ASSERT_TRUE(relay.Start("127.0.0.1", 0, UdpRelay::ByCommunity()));
    TempDir config;
    // The settings file lives at <dir>/Harlund/Ostvale.conf. XDG_CONFIG_DIRS points the program at
    // <dir>, and SNMPProxyPort tells it to send to the relay's port on 127.0.0.1.
    mkdir(config.File("Harlund").c_str(), 0755);
    config.Write("Harlund/Ostvale.conf", "SNMPProxyPort=" + std::to_string(relay.Port()) + "\n");

    const std::string community = std::string(kProxied) + "/public";
    const Result r = RunPoll({"-v", "2c", "-c", community, "127.0.0.1"}, {"XDG_CONFIG_DIRS=" + config.Path()});
    EXPECT_EQ(r.out, Lines("SNMPv2c", "successful", "Agent behind the proxy", true));
    EXPECT_EQ(r.exit, 0) << r.err;
    // The relay's record holds just this one community string, the one that names the proxied
    // agent.
    EXPECT_EQ(relay.Communities(), std::vector<std::string>{community});
}

// -t and -r reach the GET: a peer that hears but never answers gets the
// first transmission and one resend, 1 s apart, and the poll ends before
// the built-in 3 s per transmission would have let it (two of them: 6 s).
TEST_F(Cli, TimeoutAndRetriesBoundTheGet) {
    UdpPeer silent;
    ASSERT_TRUE(silent.Bind(kUnused, 161));
    // The clock starts before the program is launched, so `took` covers its whole run.
    const auto start = std::chrono::steady_clock::now();
    // PollProgram starts the poll and returns at once, which lets the loop below time the
    // datagrams while the poll is still running.
    PollProgram run({"-c", "public", "-t", "1", "-r", "1", kUnused});
    std::vector<std::chrono::steady_clock::time_point> heard;
    std::string data;
    sockaddr_in from{};
    while (heard.size() < 2 && silent.Receive(data, from, 4000)) heard.push_back(std::chrono::steady_clock::now());
    const Result r = run.Finish();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, Lines("SNMPv2c", "no response"));
    ASSERT_EQ(heard.size(), 2u);
    // -r 1 allows exactly one resend: a third datagram fails the test.
    EXPECT_FALSE(silent.Receive(data, from, 0)) << "more than one resend";
    // 900 ms leaves 100 ms of slack below the 1 s timeout between the two transmissions.
    EXPECT_GE(heard[1] - heard[0], std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(2 * 3));  // 2 x 3 s without -t
}

// Output that cannot be written is no success: reported, exit status 3,
// for one device and for many.
TEST(Output, StandardOutputOnAFullDeviceFails) {
    // The cases cover one device, a sweep of two, and the help text; each must fail to write.
    const std::vector<std::vector<std::string>> runs = {
        {"-c", "public", "-t", "0.5", kSilent},
        {"-c", "public", "-t", "0.5", "--no-ping", kSilent, "127.0.0.64"},
        {"--help"},
    };
    for (const std::vector<std::string>& args : runs) {
        // The program is run as "$0" and its arguments as "$1", "$2" and so on, so the shell
        // passes them unchanged. For {"--help"}, the command is `exec "$0" "$1" >/dev/full`.
        std::string command = "exec \"$0\"";
        for (size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
        // Writing to /dev/full fails with "No space left on device", the text the program must
        // report with exit status 3.
        std::vector<std::string> argv = {"/bin/sh", "-c", command + " >/dev/full", BRENVIK_POLL_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        const Result r = RunProgram(argv);
        // The last argument tells the three runs apart in failure messages.
        SCOPED_TRACE(args.back());
        EXPECT_EQ(r.exit, 3);
        EXPECT_NE(r.err.find("brenvik-poll: cannot write to standard output: No space left on device"),
                  std::string::npos)
            << r.err;
    }
}

// A passphrase given as an option does not stay in the process list while
// the poll runs.
TEST_F(Cli, PassphraseOptionsLeaveTheProcessList) {
    // kSilent never answers, so the poll stays alive while the process list is read.
    PollProgram run({"-v", "3", "-u", "shaaes", "-a", "SHA", "-A", "secretpass", "-x", "AES", "-X", "privsecret", kSilent});
    // The poll waits 3 s for the silent device; look while it does.
    std::string cmdline;
    // Polls every 100 ms for up to 2.5 s until cmdline shows ten asterisks, the masked form of a
    // passphrase.
    for (int i = 0; i < 25 && cmdline.find("**********") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // /proc/<pid>/cmdline holds the arguments separated by NUL bytes; once a passphrase is
        // overwritten in place, its original text no longer appears there.
        cmdline = ReadFile("/proc/" + std::to_string(run.Pid()) + "/cmdline");
    }
    const Result r = run.Finish();
    // The address being present proves the list was read from the running poll, not from a process
    // that had already ended.
    ASSERT_NE(cmdline.find(kSilent), std::string::npos) << "the poll ended before its process list was read";
    EXPECT_EQ(cmdline.find("secretpass"), std::string::npos);
    EXPECT_EQ(cmdline.find("privsecret"), std::string::npos);
    // Exit 1 because the silent device never answered.
    EXPECT_EQ(r.exit, 1);
}

}  // namespace
