// SPDX-License-Identifier: BSD-3-Clause
// Why a poll failed, as brenvik-poll --verbose and --diagnose say it, against
// Debian's snmpd on 127.0.0.80, a pysnmp agent (which drops a wrong digest
// without a report) on 127.0.0.83, and addresses where nothing answers:
// 127.0.0.81 (nothing on UDP 161), 127.0.0.82 (the device behind a local
// proxy that does not run), 127.0.0.84 (a socket on UDP 161 that never
// answers) and, in a network namespace of the test's own, an
// address whose traffic is dropped.
#include "ChildProcess.h"
#include "PollProgram.h"
#include "SnmpdAgent.h"
#include "UdpPeer.h"

#include "../poll/FreshNetwork.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <sstream>

namespace {

const char* const kAgent = "127.0.0.80";
const char* const kNothingOn161 = "127.0.0.81";
const char* const kBehindProxy = "127.0.0.82";
const char* const kPysnmp = "127.0.0.83";
const char* const kSilent = "127.0.0.84";  // UDP 161 taken by a socket that never answers

using Clock = std::chrono::steady_clock;

// The lines of the output that start with `prefix`, prefix removed.
std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    return found;
}

bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

class Reason : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SnmpdAgent::Options a;
        a.address = kAgent;
        a.users = SnmpdAgent::StandardUsers();
        agent = new SnmpdAgent(a);
        started = agent->Start();
        silent = new UdpPeer;
        started = started && silent->Bind(kSilent, 161);
        pysnmpLog = new TempDir;
        pysnmp = new ChildProcess;
        started = started &&
                  pysnmp->Start({"/usr/bin/python3", FixturesDir() + "/pysnmp_agent.py", "--address", kPysnmp,
                                 "--engine-id", "8000000001020383", "--user", "pyshauser", "SHA", "shapassphrase",
                                 "none", "none", "--user", "pyshaaes", "SHA", "shapassphrase", "AES", "aespassphrase"},
                                {}, pysnmpLog->File("pysnmp.log")) &&
                  pysnmp->WaitForLog("pysnmp agent ready", 20000);

        // A proxy port where nothing listens: one the system just gave out
        // and took back.
        UdpPeer probe;
        if (probe.Bind("127.0.0.1", 0)) proxyPort = probe.Port();
        config = new TempDir;
        mkdir(config->File("Harlund").c_str(), 0755);
        config->Write("Harlund/Ostvale.conf", "SNMPProxyPort=" + std::to_string(proxyPort) + "\n");
    }
    static void TearDownTestSuite() {
        delete agent;
        delete pysnmp;
        delete pysnmpLog;
        delete silent;
        delete config;
    }
    void SetUp() override {
        ASSERT_TRUE(started) << agent->Error() << pysnmp->Log();
        ASSERT_NE(proxyPort, 0);
    }

    static SnmpdAgent* agent;
    static ChildProcess* pysnmp;
    static TempDir* pysnmpLog;
    static UdpPeer* silent;
    static TempDir* config;
    static uint16_t proxyPort;
    static bool started;
};
SnmpdAgent* Reason::agent = nullptr;
ChildProcess* Reason::pysnmp = nullptr;
TempDir* Reason::pysnmpLog = nullptr;
UdpPeer* Reason::silent = nullptr;
TempDir* Reason::config = nullptr;
uint16_t Reason::proxyPort = 0;
bool Reason::started = false;

struct ReasonCase {
    const char* name;
    std::vector<std::string> args;      // options and address, without --verbose / --diagnose
    bool diagnose;                      // --diagnose, else --verbose
    const char* version;                // as the status says it
    bool proxy;
    std::vector<std::string> reason;    // each in the one Reason: line ("{port}": the proxy port)
    std::vector<std::string> findings;  // each in some Diagnosis: line
    double atLeastSeconds;              // the poll's own wait is not cut short
};

// The GET's time-out the cases run with; the waits they check scale with it.
constexpr double kGet = kShortWaitSeconds;

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> V3(const std::string& user, const std::string& auth, const std::string& authPass,
                            const std::string& priv, const std::string& privPass = "",
                            const char* address = kAgent) {
    std::vector<std::string> args = {"-v", "3", "-u", user, "-a", auth, "-A", authPass, "-x", priv};
    if (!privPass.empty()) args.insert(args.end(), {"-X", privPass});
    args.push_back(address);
    return args;
}

const ReasonCase kCases[] = {
    {"WrongCommunity", {"-c", "private", kAgent}, true, "SNMPv2c", false,
     {"community or version is wrong", "refuse this machine"},
     {"An SNMP agent answers here: an SNMPv3 engine discovery got engine 80"}, kGet},
    {"CommunityWhereNothingAnswersSnmp", {"-c", "public", kSilent}, true, "SNMPv2c", false, {"community"},
     {"nothing answers SNMP on this port"}, kGet},
    {"UnknownUser", V3("nosuchuser", "MD5", "md5passphrase", "NoPriv"), false, "SNMPv3", false,
     {"unknown user name", "\"nosuchuser\""}, {}, 0},
    {"WrongAuthPassphrase", V3("md5user", "MD5", "not-the-passphrase", "NoPriv"), true, "SNMPv3", false,
     {"wrong digest", "authentication protocol or passphrase"},
     {"authentication passphrase of user \"md5user\" is wrong"}, 0},
    {"WrongPrivPassphrase", V3("md5des", "MD5", "md5passphrase", "DES", "not-the-passphrase"), true, "SNMPv3",
     false, {"not even a report", "privacy setting"},
     {"Authentication is right", "privacy passphrase of user \"md5des\" is wrong"}, 0},
    {"Sha1UserPolledWithMd5", V3("shauser", "MD5", "shapassphrase", "NoPriv"), true, "SNMPv3", false,
     {"wrong digest"}, {"The agent expects SHA1 for user \"shauser\""}, 0},
    {"Aes256UserPolledWithAes", V3("shaaes256", "SHA1", "shapassphrase", "AES", "aespassphrase"), true,
     "SNMPv3", false, {"privacy"}, {"The agent expects AES256 privacy for user \"shaaes256\""}, 0},
    {"PrivacyUserAtAuthNoPriv", V3("md5des", "MD5", "md5passphrase", "NoPriv"), false, "SNMPv3", false,
     {"authorizationError", "not encrypted", "\"md5des\""}, {}, 0},
    {"AuthUserPolledWithPrivacy", V3("md5user", "MD5", "md5passphrase", "DES", "despassphrase"), true, "SNMPv3",
     false, {"unsupported security level"}, {"The user \"md5user\" has no privacy", "Choose NoPriv"}, 0},
    {"PysnmpSha1UserPolledWithMd5", V3("pyshauser", "MD5", "shapassphrase", "NoPriv", "", kPysnmp), true, "SNMPv3",
     false, {"not even a report", "digest"}, {"The agent expects SHA1 for user \"pyshauser\"", "was answered"}, kGet},
    {"PysnmpPrivacyUserPolledWithMd5", V3("pyshaaes", "MD5", "shapassphrase", "AES", "aespassphrase", kPysnmp), true,
     "SNMPv3", false, {"privacy setting"},
     {"The agent expects SHA1 for user \"pyshaaes\"", "(AES) work too"}, kGet},
    // pysnmp decrypts with the wrong key, cannot read what it got and
    // drops it: nothing, not even a report, comes back to name.
    {"PysnmpWrongPrivPassphrase", V3("pyshaaes", "SHA1", "shapassphrase", "AES", "not-the-passphrase", kPysnmp), true,
     "SNMPv3", false, {"not even a report", "privacy setting"},
     {"Authentication is right", "privacy passphrase of user \"pyshaaes\" is wrong"}, kGet},
    {"NothingListensOn161", {"-c", "public", kNothingOn161}, false, "SNMPv2c", false,
     {"nothing listens on UDP port 161 at 127.0.0.81", "port unreachable"}, {}, kGet},
    {"NothingOnProxyPort", {"-c", std::string(kBehindProxy) + "/public", "127.0.0.1"}, false, "SNMPv2c", true,
     {"local SNMP proxy's port {port}", "SNMPProxyPort", "Harlund/Ostvale.conf"}, {}, kGet},
};

class ReasonCases : public Reason, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ReasonCases, SaysWhyAndWhatToCheck) {
    const ReasonCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), c.diagnose ? "--diagnose" : "--verbose");
    const auto start = Clock::now();
    const Result r = RunPoll(ShortWait(args), {"XDG_CONFIG_DIRS=" + config->Path()});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    // The status lines come first, as without the options.
    EXPECT_EQ(r.out.rfind(Lines(c.version, "no response", "", c.proxy), 0), 0u) << r.out;
    const std::vector<std::string> reasons = LinesStarting(r.out, "Reason: ");
    ASSERT_EQ(reasons.size(), 1u) << r.out;
    for (std::string part : c.reason) {
        const size_t at = part.find("{port}");
        if (at != std::string::npos) part.replace(at, 6, std::to_string(proxyPort));
        EXPECT_NE(reasons[0].find(part), std::string::npos) << part << " in: " << reasons[0];
    }
    const std::vector<std::string> findings = LinesStarting(r.out, "Diagnosis: ");
    EXPECT_EQ(c.diagnose, !findings.empty()) << r.out;
    for (const std::string& part : c.findings) EXPECT_TRUE(AnyContains(findings, part)) << part << " in:\n" << r.out;
    // The reason and the findings follow everything else.
    EXPECT_GT(r.out.find("Reason: "), r.out.rfind("Sending ")) << r.out;
    if (!findings.empty()) {
        EXPECT_GT(r.out.find("Diagnosis: "), r.out.find("Reason: ")) << r.out;
    }
    EXPECT_GE(seconds, c.atLeastSeconds);
    EXPECT_LT(seconds, kGet + 15.0 + 3.0) << "the poll and the diagnosis stay within their bounds";
}

INSTANTIATE_TEST_SUITE_P(Polls, ReasonCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// Without the options the output is the status text alone, and an answered
// poll gives no reason even when asked.
TEST_F(Reason, PlainOutputAndAnsweredPollsSayNoReason) {
    const Result plain = RunPoll(ShortWait({"-c", "private", kAgent}));
    EXPECT_EQ(plain.exit, 1);
    EXPECT_EQ(plain.out, Lines("SNMPv2c", "no response"));

    const Result answered = RunPoll({"--diagnose", "--verbose", "-c", "public", kAgent});
    EXPECT_EQ(answered.exit, 0) << answered.out;
    EXPECT_EQ(answered.out.find("Reason:"), std::string::npos) << answered.out;
    EXPECT_EQ(answered.out.find("Diagnosis:"), std::string::npos) << answered.out;
}

// A device behind a link that drops everything: in a namespace of the
// test's own, 10.99.0.5 is routed into one end of a veth pair, to a link
// address nobody has, so neither echo nor GET is answered or refused.
TEST(ReasonInNamespace, DeviceWhoseLinkDropsEverything) {
    const auto run = [] {
        const int setup = system(
            "ip link add brv0 type veth peer name brv1 && ip link set brv1 up && ip link set brv0 up && "
            "ip addr add 10.99.0.1/24 dev brv0 && "
            "ip neigh replace 10.99.0.5 lladdr 02:00:00:00:99:05 dev brv0 nud permanent");
        if (setup != 0) return std::string("SKIP");
        const Result r = RunPoll({"--verbose", "-c", "public", "10.99.0.5"});
        return std::to_string(r.exit) + "\n" + r.out;
    };
    const std::optional<std::string> result = InFreshNetwork(run);
    if (!result) GTEST_SKIP() << "network namespaces or veth links are not available";
    EXPECT_EQ(result->rfind("1\nSending pings... no response\nSending SNMPv2c... no response\n", 0), 0u)
        << *result;
    const std::vector<std::string> reasons = LinesStarting(*result, "Reason: ");
    ASSERT_EQ(reasons.size(), 1u) << *result;
    EXPECT_NE(reasons[0].find("Neither the echo nor the SNMP request was answered"), std::string::npos)
        << reasons[0];
    EXPECT_NE(reasons[0].find("device is down or unreachable"), std::string::npos) << reasons[0];
}

}  // namespace
