// SPDX-License-Identifier: BSD-3-Clause
// Whole polls against Debian's snmpd on loopback addresses, directly and
// through a stand-in for the local SNMP proxy, and the status text they leave.
#include "Ber.h"
#include "FakeEcho.h"
#include "FreshNetwork.h"
#include "RunPoll.h"
#include "SettingsStore.h"
#include "TestSettings.h"

#include "UdpRelay.h"
#include "SnmpdAgent.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <thread>

namespace {

const char* const kDevice = "127.0.0.10";        // snmpd, answered directly
const char* const kProxied = "127.0.0.11";       // snmpd behind the proxy
const char* const kSilent = "127.0.0.12";        // nothing listens on UDP 161
const char* const kNoBindings = "127.0.0.13";    // answers without bindings

// The GET's time-out of the polls whose outcome does not depend on how long
// an unanswered GET is waited for (the default is 3 s).
const PollTiming kShortWait{1.0, 0};
const char* const kDeviceDescr = "Brenvik poll agent";
const char* const kProxiedDescr = "Agent behind the proxy";

class RecordingStatus : public StatusTextHolder {
public:
    void ReplaceStatus(const std::string& t) override {
        text = t;
        steps.push_back("replace " + t);
    }
    void AppendStatus(const std::string& t) override {
        text += t;
        steps.push_back("append " + t);
    }
    void RefreshStatus() override { steps.push_back("refresh"); }

    std::string text;
    std::vector<std::string> steps;
};

SnmpSessionSettings Community(int version, const std::string& community) {
    SnmpSessionSettings s;
    s.version = version;
    s.community = community;
    return s;
}

SnmpSessionSettings V3(const char* user, AuthProtocolChoice auth, const char* authPass, PrivProtocolChoice priv, const char* privPass) {
    return V3Settings(user, auth, authPass, priv, privPass);
}

std::string Success(const char* version, const std::string& value, bool proxy = false) {
    return std::string("Sending pings... successful\r\n") + (proxy ? "Using Proxy\r\n" : "") + "Sending " +
           version + "... successful\r\n" + value;
}

std::string NoResponse(const char* version, bool proxy = false) {
    return std::string("Sending pings... successful\r\n") + (proxy ? "Using Proxy\r\n" : "") + "Sending " +
           version + "... no response\r\n";
}

// The agents and the relay, started once by the first poll test and kept
// for all of them; they end with the program.
struct Agents {
    Agents() {
        SnmpdAgent::Options device;
        device.address = kDevice;
        device.sysDescr = kDeviceDescr;
        device.users = SnmpdAgent::StandardUsers();
        // A community that sees only the interfaces table, not sysDescr.0.
        device.extraConfig = {"rocommunity restricted 127.0.0.0/8 .1.3.6.1.2.1.2"};
        deviceAgent = std::make_unique<SnmpdAgent>(device);

        // The relay passes messages on unchanged, so the agent behind it
        // knows the whole "target/community" string.
        SnmpdAgent::Options proxied;
        proxied.address = kProxied;
        proxied.community = std::string(kProxied) + "/public";
        proxied.sysDescr = kProxiedDescr;
        proxied.extraConfig = {std::string("rocommunity ") + kProxied + " 127.0.0.0/8"};
        proxiedAgent = std::make_unique<SnmpdAgent>(proxied);

        relay = std::make_unique<UdpRelay>();
        started = deviceAgent->Start() && proxiedAgent->Start() && relay->Start("127.0.0.1", 0, UdpRelay::ByCommunity());
    }
    std::unique_ptr<SnmpdAgent> deviceAgent;
    std::unique_ptr<SnmpdAgent> proxiedAgent;
    std::unique_ptr<UdpRelay> relay;
    bool started = false;
};

class Poll : public ::testing::Test {
protected:
    static Agents& Shared() {
        static Agents agents;
        return agents;
    }
    void SetUp() override {
        ASSERT_TRUE(Shared().started) << Shared().deviceAgent->Error() << Shared().proxiedAgent->Error();
        relay = Shared().relay.get();
        relay->Clear();
        SnmpProxyPort = relay->Port();
    }
    void TearDown() override { SnmpProxyPort = 4747; }

    UdpRelay* relay = nullptr;
};

struct DirectCase {
    const char* name;
    const char* address;
    SnmpSessionSettings settings;
    std::string status;
};
void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }

class DirectPoll : public Poll, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(DirectPoll, LeavesItsOutcomeInTheStatusText) {
    const DirectCase& c = GetParam();
    RecordingStatus status;
    PollOutcome outcome;
    RunPoll(PollDestination(c.address), c.settings, kShortWait, false, status, outcome);
    EXPECT_EQ(status.text, c.status);
    EXPECT_TRUE(outcome.echoAnswered);
    EXPECT_EQ(outcome.echo.kind, EchoResult::Kind::Answered);
    EXPECT_FALSE(outcome.proxyUsed);
    const bool answered = c.status.find("no response") == std::string::npos;
    EXPECT_EQ(outcome.getAnswered, answered);
    EXPECT_EQ(outcome.failure.empty(), answered) << outcome.failure;
    EXPECT_TRUE(relay->Communities().empty());
}

INSTANTIATE_TEST_SUITE_P(
    , DirectPoll,
    ::testing::Values(
        DirectCase{"V1", kDevice, Community(SnmpV1, "public"), Success("SNMPv1", kDeviceDescr)},
        DirectCase{"V2c", kDevice, Community(SnmpV2c, "public"), Success("SNMPv2c", kDeviceDescr)},
        DirectCase{"V3ShaAes", kDevice, V3("shaaes", AuthSHA1, "shapassphrase", PrivAES, "aespassphrase"),
                   Success("SNMPv3", kDeviceDescr)},
        DirectCase{"V3Md5Des", kDevice, V3("md5des", AuthMD5, "md5passphrase", PrivDES, "despassphrase"),
                   Success("SNMPv3", kDeviceDescr)},
        DirectCase{"V3NoAuthNoPriv", kDevice, V3("noauthuser", AuthNoAuth, "", PrivDES, ""), Success("SNMPv3", kDeviceDescr)},
        DirectCase{"WrongCommunity", kDevice, Community(SnmpV2c, "private"), NoResponse("SNMPv2c")},
        DirectCase{"WrongV3Passphrase", kDevice, V3("shaaes", AuthSHA1, "not-the-passphrase", PrivAES, "aespassphrase"),
                   NoResponse("SNMPv3")},
        // v1 answers an object outside the view with the error noSuchName ...
        DirectCase{"V1ErrorStatus", kDevice, Community(SnmpV1, "restricted"), NoResponse("SNMPv1")},
        // ... v2c with a noSuchObject value, which shows as an empty text.
        DirectCase{"V2cExceptionValue", kDevice, Community(SnmpV2c, "restricted"), Success("SNMPv2c", "")},
        DirectCase{"NothingOnThePort", kSilent, Community(SnmpV2c, "public"), NoResponse("SNMPv2c")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Poll, WritesEachStepThenRefreshesAtTwoPoints) {
    RecordingStatus status;
    PollOutcome outcome;
    RunPoll(PollDestination(kDevice), Community(SnmpV2c, "public"), status, outcome);
    const std::vector<std::string> steps = {
        "replace Sending pings...", "refresh",
        "append  successful\r\n", "append Sending SNMPv2c... ", "refresh",
        "append successful\r\n", std::string("append ") + kDeviceDescr,
    };
    EXPECT_EQ(status.steps, steps);
}

class ProxyPoll : public Poll, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ProxyPoll, CarriesTheWholeCommunityToTheConfiguredPort) {
    const int32_t version = GetParam();
    FakeEcho echo = FakeEcho::AnswerAll();
    const std::string community = std::string(kProxied) + "/public";
    RecordingStatus status;
    PollOutcome outcome;
    RunPoll(PollDestination("127.0.0.1"), Community(version, community), status, outcome, &echo);
    EXPECT_EQ(status.text, Success(version == SnmpV1 ? "SNMPv1" : "SNMPv2c", kProxiedDescr, true));
    EXPECT_TRUE(outcome.proxyUsed);
    // The echo goes to the target, the GET to the proxy with everything.
    EXPECT_EQ(echo.Destinations(), std::vector<std::string>{kProxied});
    EXPECT_EQ(relay->Communities(), std::vector<std::string>{community});
}

INSTANTIATE_TEST_SUITE_P(, ProxyPoll, ::testing::Values(SnmpV1, SnmpV2c),
                         [](const auto& info) { return std::string(info.param == SnmpV1 ? "V1" : "V2c"); });

struct PingTargetCase {
    const char* name;
    const char* address;
    int32_t version;
    const char* community;
    const char* pinged;  // null: no echo sent at all
    bool proxy;
};
void PrintTo(const PingTargetCase& c, std::ostream* os) { *os << c.name; }

class PingTarget : public Poll, public ::testing::WithParamInterface<PingTargetCase> {};

TEST_P(PingTarget, FollowsTheProxyRule) {
    const PingTargetCase& c = GetParam();
    FakeEcho echo = FakeEcho::AnswerAll();
    RecordingStatus status;
    PollOutcome outcome;
    RunPoll(PollDestination(c.address), Community(c.version, c.community), kShortWait, false, status, outcome, &echo);
    EXPECT_EQ(outcome.proxyUsed, c.proxy);
    EXPECT_EQ(status.text.find("Using Proxy\r\n") != std::string::npos, c.proxy);
    if (c.pinged != nullptr) {
        EXPECT_EQ(echo.Destinations(), std::vector<std::string>{c.pinged});
        EXPECT_EQ(status.text.rfind("Sending pings... successful\r\n", 0), 0u) << status.text;
    } else {
        EXPECT_TRUE(echo.echoes.empty());
        EXPECT_EQ(status.text.rfind("Sending pings... no response\r\n", 0), 0u) << status.text;
    }
    EXPECT_EQ(relay->Communities(), c.proxy ? std::vector<std::string>{c.community} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    , PingTarget,
    ::testing::Values(
        PingTargetCase{"NoSlashPingsTheWholeCommunity", "127.0.0.1", SnmpV2c, kProxied, kProxied, true},
        PingTargetCase{"LeadingSlashPingsTheWholeCommunityNoAddress", "127.0.0.1", SnmpV2c, "/127.0.0.11", nullptr,
                       true},
        PingTargetCase{"HostNameBeforeSlashNotPinged", "127.0.0.1", SnmpV1, "nohost/public", nullptr, true},
        PingTargetCase{"Ipv6AddressBeforeSlashPinged", "127.0.0.1", SnmpV2c, "::1/public", "::1", true},
        PingTargetCase{"AnotherDeviceNoProxy", kDevice, SnmpV2c, "public", kDevice, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The agent on 127.0.0.1:161 answers; the proxy port has nothing behind it
// there, so success shows the GET went to port 161.  A machine may run its own
// snmpd on 127.0.0.1:161, so agent and poll use a network namespace of their
// own where the system offers one.
TEST_F(Poll, LoopbackWithV3GoesToPort161WithoutProxy) {
    const auto poll = [] {
        SnmpdAgent::Options o;
        o.address = "127.0.0.1";
        o.sysDescr = "Loopback agent";
        o.users = SnmpdAgent::StandardUsers();
        SnmpdAgent loopbackAgent(o);
        if (!loopbackAgent.Start()) return "agent: " + loopbackAgent.Error();
        RecordingStatus status;
        PollOutcome outcome;
        RunPoll(PollDestination("127.0.0.1"), V3("shaaes", AuthSHA1, "shapassphrase", PrivAES, "aespassphrase"), status, outcome);
        return status.text + (outcome.proxyUsed ? " [proxy used]" : "");
    };
    const std::optional<std::string> isolated = InFreshNetwork(poll);
    EXPECT_EQ(isolated ? *isolated : poll(), Success("SNMPv3", "Loopback agent"));
}

TEST_F(Poll, WithoutEchoFacilityTheGetStillRuns) {
    FakeEcho echo = FakeEcho::Nothing();
    RecordingStatus status;
    PollOutcome outcome;
    RunPoll(PollDestination(kDevice), Community(SnmpV2c, "public"), status, outcome, &echo);
    EXPECT_EQ(status.text, std::string("Sending pings... no response\r\nSending SNMPv2c... successful\r\n") +
                               kDeviceDescr);
    EXPECT_FALSE(outcome.echoAnswered);
    EXPECT_EQ(outcome.echo.kind, EchoResult::Kind::NoFacility);
    EXPECT_TRUE(outcome.getAnswered);
}

// A proxy port the SNMP library refuses makes the open fail: nothing is sent,
// the GET reads as unanswered, and the poll still cleans up, so the next one
// works.
TEST_F(Poll, FailedOpenReadsAsNoResponse) {
    SnmpProxyPort = 70000;
    FakeEcho echo = FakeEcho::AnswerAll();
    RecordingStatus status;
    PollOutcome outcome;
    RunPoll(PollDestination("127.0.0.1"), Community(SnmpV2c, "127.0.0.11/public"), status, outcome, &echo);
    EXPECT_EQ(status.text, NoResponse("SNMPv2c", true));
    EXPECT_NE(outcome.failure.find("could not be opened"), std::string::npos) << outcome.failure;
    EXPECT_EQ(outcome.attempts, 0);
    EXPECT_TRUE(relay->Communities().empty());

    RecordingStatus next;
    PollOutcome nextOutcome;
    RunPoll(PollDestination(kDevice), Community(SnmpV2c, "public"), next, nextOutcome);
    EXPECT_EQ(next.text, Success("SNMPv2c", kDeviceDescr));
}

// ---- An agent that answers without variable bindings -----------------------

// The GetResponse to an SNMPv2c GET, with its request identifier and
// community, no error and an empty list of bindings.
std::string EmptyResponseTo(const std::string& request) {
    long version = 0, id = 0;
    std::string community;
    if (!ber::MessageIds(request, version, id) || !ber::Community(request, community)) return {};
    return ber::CommunityMessage(version, community, ber::Pdu(ber::kResponse, id, {}));
}

TEST_F(Poll, ResponseWithoutBindingsShowsInvalid) {
    UdpPeer agent;
    ASSERT_TRUE(agent.Bind(kNoBindings, 161));
    std::thread answer([&agent] {
        std::string request;
        sockaddr_in from{};
        if (agent.Receive(request, from, 8000)) agent.SendTo(EmptyResponseTo(request), from);
    });
    RecordingStatus status;
    PollOutcome outcome;
    RunPoll(PollDestination(kNoBindings), Community(SnmpV2c, "public"), status, outcome);
    answer.join();
    EXPECT_EQ(status.text, Success("SNMPv2c", "INVALID"));
}

}  // namespace

namespace {

struct CardCase {
    const char* name;
    const char* address;
    SnmpSessionSettings settings;
    bool answered;
    bool engineKnown;
};
void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class FetchCard : public Poll, public ::testing::WithParamInterface<CardCase> {};

// The card's GET alone, as the dialog's Device details runs it: directly,
// through the proxy, and refused by an SNMPv1 agent that may not show it all.
TEST_P(FetchCard, AsksTheDeviceItself) {
    const CardCase& c = GetParam();
    DeviceCard card;
    card.name = "left over";
    EXPECT_EQ(FetchDeviceCard(c.address, c.settings, card), c.answered);
    EXPECT_EQ(card.answered, c.answered);
    EXPECT_EQ(card.sysObjectId, c.answered ? "1.3.6.1.4.1.8072.3.2.10" : "");
    EXPECT_EQ(card.uptimeKnown, c.answered);
    EXPECT_EQ(card.name.empty(), !c.answered);  // snmpd's sysName is the host's name; nothing left over
    EXPECT_EQ(card.engineKnown, c.engineKnown);
    EXPECT_EQ(card.engineId.empty(), !c.engineKnown);
}

INSTANTIATE_TEST_SUITE_P(
    , FetchCard,
    ::testing::Values(
        CardCase{"V2c", kDevice, Community(SnmpV2c, "public"), true, false},
        CardCase{"V3", kDevice, V3("shaaes", AuthSHA1, "shapassphrase", PrivAES, "aespassphrase"), true, true},
        CardCase{"V3WrongPassphrase", kDevice, V3("shaaes", AuthSHA1, "not-the-passphrase", PrivAES, "aespassphrase"),
                 false, true},
        CardCase{"Proxy", "127.0.0.1", Community(SnmpV2c, std::string(kProxied) + "/public"), true, false},
        CardCase{"V1Refused", kDevice, Community(SnmpV1, "restricted"), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
