// SPDX-License-Identifier: BSD-3-Clause
// One device polled alone and the same device polled as a sweep of one go
// through the same engine, so they must agree: on why a poll failed, on
// answers from another address of a multi-homed agent, and on agents that
// take most of their time-out to answer.  Debian's snmpd runs on
// 127.0.0.90; relays of the test's own stand on 127.0.0.91-95.
#include "Ber.h"
#include "HostileResponder.h"
#include "PollProgram.h"
#include "SnmpdAgent.h"
#include "UdpPeer.h"
#include "UdpRelay.h"

#include "../poll/FreshNetwork.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <sstream>

namespace {

const char* const kAgent = "127.0.0.90";
const char* const kNothingOn161 = "127.0.0.91";
const char* const kSilent = "127.0.0.92";
const char* const kMultiHomed = "127.0.0.93";     // a relay to the agent ...
const char* const kOtherAddress = "127.0.0.94";   // ... that answers from here
const char* const kSlow = "127.0.0.95";           // a relay that delays each answer
const char* const kBehindProxy = "127.0.0.96";    // the device the local proxy stands for

enum class Path { OneDevice, Sweep };

const char* PathName(Path p) { return p == Path::OneDevice ? "OneDevice" : "Sweep"; }

// What a poll of `address` said: "yes" or "no", the reason when it failed,
// and the milliseconds of the SNMP exchange when the path tells them.
struct Said {
    std::string verdict;
    std::string reason;
    long ms = -1;
    std::string out;
};

Said Poll(Path path, std::vector<std::string> args, const std::string& address,
         const std::vector<std::string>& env = {}) {
    Said said;
    long timeoutMs = 3000;  // the GET's, per attempt
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-t") timeoutMs = std::lround(std::stod(args[i + 1]) * 1000);
    args.insert(args.begin(), "--verbose");
    if (path == Path::Sweep) args.insert(args.end(), {"--format", "text"});
    args.push_back(address);
    const Result r = RunPoll(args, env);
    said.out = r.out + r.err;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (path == Path::OneDevice) {
            if (line.rfind("Sending SNMP", 0) == 0) said.verdict = line.find("successful") != std::string::npos ? "yes" : "no";
            if (line.rfind("Reason: ", 0) == 0) said.reason = line.substr(8);
            if (line.rfind("Response: ", 0) == 0) {
                // The estimate of attempts (each unanswered one a whole
                // time-out) and the time of the answered one, back to the
                // time of the whole exchange.
                const long attempts = atol(line.c_str() + 10);
                const size_t comma = line.find(", ");
                if (comma != std::string::npos) said.ms = (attempts - 1) * timeoutMs + atol(line.c_str() + comma + 2);
            }
        } else if (line.rfind(address, 0) == 0) {
            const size_t get = line.find(" get=");
            said.verdict = line.compare(get + 5, 3, "yes") == 0 ? "yes" : "no";
            const size_t dash = line.find(" - ");
            if (said.verdict == "no" && dash != std::string::npos) said.reason = line.substr(dash + 3);
            if (said.verdict == "yes") said.ms = atol(line.c_str() + line.find(' ', get + 5) + 1);
        }
    }
    return said;
}

class Agent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SnmpdAgent::Options a;
        a.address = kAgent;
        a.users = SnmpdAgent::StandardUsers();
        agent = new SnmpdAgent(a);
        started = agent->Start();
    }
    static void TearDownTestSuite() { delete agent; }
    void SetUp() override { ASSERT_TRUE(started) << agent->Error(); }

    static SnmpdAgent* agent;
    static bool started;
};
SnmpdAgent* Agent::agent = nullptr;
bool Agent::started = false;

std::vector<std::string> V3(const std::string& user, const std::string& auth, const std::string& authPass,
                            const std::string& priv = "NoPriv", const std::string& privPass = "") {
    std::vector<std::string> args = {"-v", "3", "-u", user, "-a", auth, "-A", authPass, "-x", priv};
    if (!privPass.empty()) args.insert(args.end(), {"-X", privPass});
    return args;
}

// ---- One reason for one failure, whichever path saw it ----------------------------

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* address;
    std::string inReason;  // a part the reason must have
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"PortUnreachable", {"-c", "public"}, kNothingOn161, "nothing listens on UDP port 161"},
    {"SilentDevice", {"-c", "public"}, kSilent, "SNMPv2c is not"},
    {"WrongCommunity", {"-c", "private"}, kAgent, "community or version is wrong"},
    {"UnknownUser", V3("nosuchuser", "MD5", "md5passphrase"), kAgent, "unknown user name"},
    {"WrongDigest", V3("md5user", "MD5", "not-the-passphrase"), kAgent, "wrong digest"},
};

class SameReason : public Agent, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SameReason, OnBothPaths) {
    const FailureCase& c = GetParam();
    UdpPeer silent;  // reads what comes and never answers
    ASSERT_TRUE(silent.Bind(kSilent, 161));
    // The reason does not depend on how long the GET waits.
    const Said one = Poll(Path::OneDevice, ShortWait(c.args), c.address);
    const Said many = Poll(Path::Sweep, ShortWait(c.args), c.address);
    EXPECT_EQ(one.verdict, "no") << one.out;
    EXPECT_EQ(many.verdict, "no") << many.out;
    EXPECT_NE(one.reason.find(c.inReason), std::string::npos) << one.out;
    EXPECT_EQ(many.reason, one.reason) << many.out;
}

INSTANTIATE_TEST_SUITE_P(Failures, SameReason, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// No route leads to the device: in a namespace of the test's own that has
// only its loopback, both paths fail at once with the same reason.  "At
// once" is told from the waits a no-route failure avoids: a path that
// waited for the echoes takes their 1 + 2 + 3 s at least, and one that
// waited for the GET its 30 s, so a run under 6 s waited for neither,
// however loaded the machine.
TEST(SameReasonInNamespace, NoRoute) {
    constexpr double kEchoWaitsSeconds = 1 + 2 + 3;
    const auto run = [] {
        std::string result;
        for (Path path : {Path::OneDevice, Path::Sweep}) {
            const auto start = std::chrono::steady_clock::now();
            const Said said = Poll(path, {"-t", "30", "-c", "public"}, "192.0.2.7");
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result += said.verdict + "|" + said.reason + "|" + (seconds < kEchoWaitsSeconds ? "fast" : "slow") + "\n";
        }
        return result;
    };
    const std::optional<std::string> result = InFreshNetwork(run);
    if (!result) GTEST_SKIP() << "network namespaces are not available";
    std::istringstream in(*result);
    std::string one, many;
    std::getline(in, one);
    std::getline(in, many);
    EXPECT_EQ(one.rfind("no|", 0), 0u) << one;
    EXPECT_NE(one.find("no route"), std::string::npos) << one;
    EXPECT_NE(one.find("|fast"), std::string::npos) << one;
    EXPECT_EQ(many, one);
}

// Sent in one batch: a device no route leads to between two where nothing
// listens.  The one that cannot be sent says so, and the others get their
// own reason, from the ICMP errors queued for them.
TEST(SameReasonInNamespace, NoRouteAmongOthersOfOneBatch) {
    const std::optional<std::string> result = InFreshNetwork([] {
        return RunPoll(ShortWait({"--no-ping", "--rate", "0", "-c", "public", "127.0.0.2", "192.0.2.7", "127.0.0.3"}))
            .out;
    });
    if (!result) GTEST_SKIP() << "network namespaces are not available";
    std::istringstream in(*result);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << *result;
    EXPECT_NE(lines[0].find("nothing listens on UDP port 161"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("nothing was sent"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("nothing listens on UDP port 161"), std::string::npos) << lines[2];
}

// ---- A multi-homed agent answers from another of its addresses --------------------

struct HomedCase {
    const char* name;
    std::vector<std::string> args;
    bool answered;
};
void PrintTo(const std::tuple<HomedCase, Path>& c, std::ostream* os) {
    *os << std::get<0>(c).name << "_" << PathName(std::get<1>(c));
}

const HomedCase kHomed[] = {
    // The message ID ties the answer to the request, and authentication
    // proves who answered: it counts, from whichever address it comes.
    {"V3AuthPriv", V3("shaaes", "SHA1", "shapassphrase", "AES", "aespassphrase"), true},
    {"V3NoAuth", {"-v", "3", "-u", "noauthuser", "-a", "NoAuth", "-x", "NoPriv"}, true},
    // The request ID is fixed, so SNMPv1/v2c answers count only from the
    // address the request went to.
    {"V2c", {"-c", "public"}, false},
};

class MultiHomed : public Agent, public ::testing::WithParamInterface<std::tuple<HomedCase, Path>> {};

TEST_P(MultiHomed, AnswerFromAnotherAddress) {
    const HomedCase& c = std::get<0>(GetParam());
    UdpRelay relay;
    relay.SetAnswerAddress(kOtherAddress);
    ASSERT_TRUE(relay.Start(kMultiHomed, 161, UdpRelay::ToAgent(kAgent, 161)));
    const Said said = Poll(std::get<1>(GetParam()), ShortWait(c.args), kMultiHomed);
    EXPECT_EQ(said.verdict, c.answered ? "yes" : "no") << said.out;
}

INSTANTIATE_TEST_SUITE_P(Agents, MultiHomed,
                         ::testing::Combine(::testing::ValuesIn(kHomed),
                                            ::testing::Values(Path::OneDevice, Path::Sweep)),
                         [](const ::testing::TestParamInfo<std::tuple<HomedCase, Path>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    PathName(std::get<1>(info.param));
                         });

// ---- An agent that takes most of its time-out for each answer ---------------------

// Each step's time-out: the longest delay is most of it, and a step that
// waited for both answers at once (5.8 s) would end long before they came,
// yet a loaded machine has a second to spare.
constexpr const char* kSlowAgentTimeout = "4";

class SlowAgent : public Agent, public ::testing::WithParamInterface<std::tuple<int, Path>> {};

TEST_P(SlowAgent, IsAnsweredAndTheTimeCountsDiscovery) {
    const int delayMs = std::get<0>(GetParam());
    UdpRelay relay;
    relay.SetAnswerDelay(std::chrono::milliseconds(delayMs));
    ASSERT_TRUE(relay.Start(kSlow, 161, UdpRelay::ToAgent(kAgent, 161)));
    std::vector<std::string> args = V3("shaaes", "SHA1", "shapassphrase", "AES", "aespassphrase");
    args.insert(args.begin(), {"-t", kSlowAgentTimeout});
    const Said said = Poll(std::get<1>(GetParam()), args, kSlow);
    EXPECT_EQ(said.verdict, "yes") << said.out;
    // Discovery and the GET each waited for one delayed answer at least.
    EXPECT_GE(said.ms, 2 * delayMs) << said.out;
}

INSTANTIATE_TEST_SUITE_P(Delays, SlowAgent,
                         ::testing::Combine(::testing::Values(1200, 1800, 2900),
                                            ::testing::Values(Path::OneDevice, Path::Sweep)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Path>>& info) {
                             return std::to_string(std::get<0>(info.param)) + "ms_" +
                                    PathName(std::get<1>(info.param));
                         });

// ---- The local proxy may answer with the inner community ------------------------

struct ProxyCase {
    const char* name;
    const char* answeredCommunity;
    bool answered;
};
void PrintTo(const std::tuple<ProxyCase, Path>& c, std::ostream* os) {
    *os << std::get<0>(c).name << "_" << PathName(std::get<1>(c));
}

const ProxyCase kProxyCases[] = {
    {"WholeCommunity", "127.0.0.96/public", true},
    {"InnerCommunity", "public", true},
    {"OtherCommunity", "private", false},
};

class Proxy : public ::testing::TestWithParam<std::tuple<ProxyCase, Path>> {};

// Through the local proxy the community is "target/community"; the proxy
// may answer with the whole of it or with the part it passed on.
TEST_P(Proxy, AnswerCountsWithTheWholeOrTheInnerCommunity) {
    const ProxyCase& c = std::get<0>(GetParam());
    const std::string answer = ber::CommunityMessage(
        1, c.answeredCommunity,
        ber::Pdu(ber::kResponse, 123, {ber::VarBind("1.3.6.1.2.1.1.1.0", ber::Octets("behind the proxy"))}));
    HostileResponder proxy;
    ASSERT_TRUE(proxy.Start("127.0.0.1", 0, [answer](int, const std::string&) {
        return std::vector<HostileResponder::Datagram>{{answer}};
    }));
    TempDir config;
    mkdir(config.File("Harlund").c_str(), 0755);
    config.Write("Harlund/Ostvale.conf", "SNMPProxyPort=" + std::to_string(proxy.Port()) + "\n");
    const Said said = Poll(std::get<1>(GetParam()), ShortWait({"-c", std::string(kBehindProxy) + "/public"}),
                           "127.0.0.1", {"XDG_CONFIG_DIRS=" + config.Path()});
    EXPECT_EQ(said.verdict, c.answered ? "yes" : "no") << said.out;
    EXPECT_GE(proxy.Requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, Proxy,
                         ::testing::Combine(::testing::ValuesIn(kProxyCases),
                                            ::testing::Values(Path::OneDevice, Path::Sweep)),
                         [](const ::testing::TestParamInfo<std::tuple<ProxyCase, Path>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    PathName(std::get<1>(info.param));
                         });

}  // namespace
