// brenvik-poll as a user runs it: usage errors, exit codes, and real polls
// against Debian's snmpd, directly and through a stand-in for the local proxy.
#include "ChildProcess.h"
#include "PollProgram.h"
#include "UdpRelay.h"
#include "SnmpdAgent.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

class Cli : public ::testing::Test {
protected:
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
        started = agent->Start() && proxied->Start();
    }
    static void TearDownTestSuite() {
        delete proxied;
        delete agent;
    }
    void SetUp() override { ASSERT_TRUE(started) << agent->Error() << proxied->Error(); }

    static SnmpdAgent* agent;
    static SnmpdAgent* proxied;
    static bool started;
};
SnmpdAgent* Cli::agent = nullptr;
SnmpdAgent* Cli::proxied = nullptr;
bool Cli::started = false;

TEST_F(Cli, UsageErrorsSayWhatIsWrongAndSendNothing) {
    UdpPeer peer;
    ASSERT_TRUE(peer.Bind(kUnused, 161));
    TempDir dir;
    dir.Write("empty", "");
    const std::string v3[] = {"-v", "3", "-u", "someone"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* says;
    } cases[] = {
        {{"-c", "public"}, {}, "device address is missing"},
        {{"-c", "public", "300.1.2.3"}, {}, "not a dotted IPv4 address"},
        {{"-c", "public", "printer.example"}, {}, "not a dotted IPv4 address"},
        {{"-c", "public", "0.0.0.0"}, {}, "must not be 0.0.0.0"},
        {{"-c", "public", kUnused, "127.0.0.63-1"}, {}, "target '127.0.0.63-1'"},
        {{"-v", "4", "-c", "public", kUnused}, {}, "unknown SNMP version"},
        {{kUnused}, {}, "need a community string"},
        {{"-v", "1", "-c", "", kUnused}, {}, "need a community string"},
        {{"-c", "public", "-z", kUnused}, {}, "unknown option -z"},
        {{"-c", "public", "--frobnicate", kUnused}, {}, "unknown option --frobnicate"},
        {{kUnused, "-c"}, {}, "option -c needs a value"},
        {{"-v", "3", kUnused}, {}, "needs a user name"},
        {{v3[0], v3[1], v3[2], v3[3], kUnused}, {}, "authentication protocol needs a passphrase"},
        {{v3[0], v3[1], v3[2], v3[3], "-a", "SHA1", "-A", "secretpass", "-x", "AES", kUnused},
         {},
         "privacy protocol needs a passphrase"},
        {{v3[0], v3[1], v3[2], v3[3], "-a", "SHA3-256", "-A", "secretpass", kUnused}, {}, "unknown authentication"},
        {{v3[0], v3[1], v3[2], v3[3], "-A", "secretpass", "-x", "Blowfish", kUnused}, {}, "unknown privacy"},
        {{v3[0], v3[1], v3[2], v3[3], "--auth-passphrase-file", dir.File("missing"), kUnused},
         {},
         "cannot read the passphrase file"},
        {{v3[0], v3[1], v3[2], v3[3], "--auth-passphrase-file", dir.File("empty"), kUnused},
         {"BRENVIK_AUTH_PASSPHRASE=secretpass"},
         "authentication protocol needs a passphrase"},
        {{v3[0], v3[1], v3[2], v3[3], "-A", "secretpass", "--auth-passphrase-file", dir.File("empty"), kUnused},
         {},
         "only once"},
        // No key can be made from a passphrase under 8 characters.
        {{v3[0], v3[1], v3[2], v3[3], "-A", "secret7", kUnused}, {}, "authentication passphrase must have at least 8"},
        {{v3[0], v3[1], v3[2], v3[3], "-A", "secretpass", "-X", "secret7", kUnused},
         {},
         "privacy passphrase must have at least 8"},
        {{v3[0], v3[1], v3[2], v3[3], kUnused},
         {"BRENVIK_AUTH_PASSPHRASE=secretpass", "BRENVIK_PRIV_PASSPHRASE=secret7"},
         "privacy passphrase must have at least 8"},
        // Long options are named as written.
        {{"-c", "public", kUnused, "--auth-passphrase-file"}, {}, "option --auth-passphrase-file needs a value"},
        {{"-c", "public", "--verbose=yes", kUnused}, {}, "option --verbose takes no value"},
        {{"-c", "public", "--bad\x01=1", kUnused}, {}, "unknown option --bad\\x01\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Result r = RunPoll(c.args, c.env);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("secretpass"), std::string::npos) << r.err;
    }
    std::string data;
    sockaddr_in from{};
    EXPECT_FALSE(peer.Receive(data, from, 0)) << "a usage error must send nothing";
}

TEST_F(Cli, HelpAndVersion) {
    const Result help = RunPoll({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.out.rfind("usage: brenvik-poll", 0), 0u) << help.out;
    const Result version = RunPoll({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_NE(version.out.find("SNMP library 5.9.3"), std::string::npos) << version.out;
}

TEST_F(Cli, PollsPrintTheStatusAndExitByTheOutcome) {
    TempDir dir;
    dir.Write("auth", "shapassphrase\n");
    dir.Write("priv", "aespassphrase\r\n");
    const std::vector<std::string> shaAes = {"-v", "3", "-u", "shaaes", "-a", "SHA", "-x", "AES"};
    auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string out;
        int exit;
    } cases[] = {
        {"v2c", {"-v", "2c", "-c", "public", kAgent}, {}, Lines("SNMPv2c", "successful", kAgentDescr), 0},
        {"v1, options attached", {"-v1", "-cpublic", kAgent}, {}, Lines("SNMPv1", "successful", kAgentDescr), 0},
        {"v3 passphrases as options",
         with(shaAes, {"-A", "shapassphrase", "-X", "aespassphrase", kAgent}),
         {},
         Lines("SNMPv3", "successful", kAgentDescr),
         0},
        {"v3 passphrases from the environment",
         with(shaAes, {kAgent}),
         {"BRENVIK_AUTH_PASSPHRASE=shapassphrase", "BRENVIK_PRIV_PASSPHRASE=aespassphrase"},
         Lines("SNMPv3", "successful", kAgentDescr),
         0},
        {"v3 passphrases from files",
         with(shaAes, {"--auth-passphrase-file", dir.File("auth"), "--priv-passphrase-file", dir.File("priv"), kAgent}),
         {"BRENVIK_AUTH_PASSPHRASE=wrong-passphrase"},
         Lines("SNMPv3", "successful", kAgentDescr),
         0},
        {"v3 without authentication", {"-v", "3", "-u", "noauthuser", "-a", "NoAuth", kAgent}, {},
         Lines("SNMPv3", "successful", kAgentDescr), 0},
        {"v3 wrong passphrase",
         with(shaAes, {"-A", "wrong-passphrase", "-X", "aespassphrase", "--verbose", kAgent}),
         {},
         Lines("SNMPv3", "no response") + "SNMP library: Authentication failure (incorrect password, community or key)\n" +
             "Reason: The agent knows the user \"shaaes\" but rejected the request's digest (wrong digest): the "
             "authentication protocol or the authentication passphrase is wrong. Check both against the device's "
             "user.\n",
         1},
        {"wrong community", {"-c", "private", "--verbose", kAgent}, {},
         Lines("SNMPv2c", "no response") + "SNMP library: Timeout\n" +
             "Reason: The device answers echoes, but not this SNMP request: the community is wrong, or the agent "
             "does not accept requests from this machine's address (SNMP cannot tell which). Check both on the "
             "device.\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = RunPoll(c.args, c.env);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit, c.exit) << r.err;
    }
}

TEST_F(Cli, VerboseShowsTheResponsesAttemptsAndTime) {
    const Result r = RunPoll({"-c", "public", "--verbose", kAgent});
    EXPECT_EQ(r.exit, 0);
    const std::string head = Lines("SNMPv2c", "successful", kAgentDescr) + "Response: 1 attempt, ";
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 4), " ms\n") << r.out;
}

TEST_F(Cli, ProxyPortComesFromTheSettingsFile) {
    UdpRelay relay;
    ASSERT_TRUE(relay.Start("127.0.0.1", 0, UdpRelay::ByCommunity()));
    TempDir config;
    mkdir(config.File("Harlund").c_str(), 0755);
    config.Write("Harlund/Ostvale.conf", "SNMPProxyPort=" + std::to_string(relay.Port()) + "\n");

    const std::string community = std::string(kProxied) + "/public";
    const Result r = RunPoll({"-v", "2c", "-c", community, "127.0.0.1"}, {"XDG_CONFIG_DIRS=" + config.Path()});
    EXPECT_EQ(r.out, Lines("SNMPv2c", "successful", "Agent behind the proxy", true));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(relay.Communities(), std::vector<std::string>{community});
}

// A passphrase given as an option does not stay in the process list while
// the poll runs.
TEST_F(Cli, PassphraseOptionsLeaveTheProcessList) {
    PollProgram run({"-v", "3", "-u", "shaaes", "-a", "SHA", "-A", "secretpass", "-x", "AES", "-X", "privsecret", kSilent});
    // The poll waits 3 s for the silent device; look while it does.
    std::string cmdline;
    for (int i = 0; i < 25 && cmdline.find("**********") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cmdline = ReadFile("/proc/" + std::to_string(run.Pid()) + "/cmdline");
    }
    const Result r = run.Finish();
    ASSERT_NE(cmdline.find(kSilent), std::string::npos) << "the poll ended before its process list was read";
    EXPECT_EQ(cmdline.find("secretpass"), std::string::npos);
    EXPECT_EQ(cmdline.find("privsecret"), std::string::npos);
    EXPECT_EQ(r.exit, 1);
}

}  // namespace
