// SPDX-License-Identifier: BSD-3-Clause
// A sweep of SNMPv3 devices, one of which turns on the others: from its own
// address it answers every message it receives with a spray of reports and
// (for noAuthNoPriv) responses whose message IDs lie around the one it got,
// with the other devices' engine IDs.  It sees nothing of their traffic;
// every other device must keep its own verdict.  The honest devices on
// 127.3.0.2-13 are relays to two snmpd agents (127.3.1.1 and .2) whose
// answers take a while, as a device a few hops away: the spray comes first.
// The hostile responder stands on 127.3.0.1.
#include "Ber.h"
#include "HostileResponder.h"
#include "PollProgram.h"
#include "SnmpdAgent.h"
#include "UdpRelay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>

namespace {

const char* const kHostile = "127.3.0.1";
const char* const kSysDescr = "1.3.6.1.2.1.1.1.0";
const char* const kDescr = "Honest device";
// Reports an agent sends without a digest, whatever the request's level.
const char* const kReportCounters[] = {"1.3.6.1.6.3.15.1.1.4.0", "1.3.6.1.6.3.15.1.1.3.0", "1.3.6.1.6.3.15.1.1.5.0"};
const std::string kHostileEngine("\x80\x00\x1f\x88\x04hostile", 12);
// The honest agents' engine IDs, as snmpd makes them of a text: anyone
// learns them from a discovery.
const char* const kEngineTexts[] = {"honest-a", "honest-b"};
std::string EngineOf(const char* text) { return std::string("\x80\x00\x1f\x88\x04", 5) + text; }

constexpr long kSpray = 64;  // message IDs on either side of the one received
constexpr auto kHonestDelay = std::chrono::milliseconds(200);

std::string Address(int lastOctet) { return "127.3.0." + std::to_string(lastOctet); }

// What the hostile device sends back for one message ID it received.
std::vector<HostileResponder::Datagram> Spray(long msgId, bool responses) {
    std::vector<HostileResponder::Datagram> out;
    for (long id = msgId - kSpray; id <= msgId + kSpray; ++id) {
        if (id < 0 || id == msgId) continue;
        ber::V3Fields f;
        f.msgId = id;
        f.engineId = kHostileEngine;
        f.boots = 1;
        f.time = 100;
        const char* counter = kReportCounters[id % 3];
        out.emplace_back(ber::V3Message(
            f, ber::ScopedPdu(kHostileEngine,
                              ber::Pdu(ber::kReport, 0, {ber::VarBind(counter, ber::Unsigned(ber::kCounter, 1))}))));
        if (!responses) continue;
        for (const char* text : kEngineTexts) {
            f.engineId = EngineOf(text);
            f.user = "noauthuser";
            out.emplace_back(ber::V3Message(
                f, ber::ScopedPdu(f.engineId,
                                  ber::Pdu(ber::kResponse, 123, {ber::VarBind(kSysDescr, ber::Octets("forged"))}))));
        }
    }
    return out;
}

struct Level {
    const char* name;
    std::vector<std::string> args;
};

class SameRun : public ::testing::TestWithParam<Level> {
protected:
    static void SetUpTestSuite() {
        started = true;
        for (int k = 0; k < 2; ++k) {
            SnmpdAgent::Options o;
            o.address = AgentAddress(k);
            o.sysDescr = kDescr;
            o.engineId = kEngineTexts[k];
            o.users = SnmpdAgent::StandardUsers();
            agents[k] = new SnmpdAgent(o);
            started = agents[k]->Start() && started;
        }
    }
    static void TearDownTestSuite() {
        for (SnmpdAgent*& a : agents) {
            delete a;
            a = nullptr;
        }
    }
    void SetUp() override {
        ASSERT_TRUE(started) << agents[0]->Error() << agents[1]->Error();
        for (int i = 2; i <= 13; ++i) {
            relays.push_back(std::make_unique<UdpRelay>());
            relays.back()->SetAnswerDelay(kHonestDelay);
            ASSERT_TRUE(relays.back()->Start(Address(i), 161, UdpRelay::ToAgent(AgentAddress(i <= 7 ? 0 : 1), 161)));
        }
    }

    static std::string AgentAddress(int k) { return "127.3.1." + std::to_string(k + 1); }

    std::vector<std::unique_ptr<UdpRelay>> relays;

    static SnmpdAgent* agents[2];
    static bool started;
};
SnmpdAgent* SameRun::agents[2] = {nullptr, nullptr};
bool SameRun::started = false;

// The hostile device goes first, so that it sees its message IDs before the
// others' go out; every honest device still gets its own answer.
TEST_P(SameRun, NoDeviceEndsOrAnswersAnothersExchange) {
    const bool noAuth = std::string(GetParam().name) == "NoAuthNoPriv";
    HostileResponder hostile;
    ASSERT_TRUE(hostile.Start(kHostile, 161, [noAuth](int, const std::string& request) {
        long version = -1, id = -1;
        ber::MessageIds(request, version, id);
        return Spray(id, noAuth);
    }));
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--no-ping", "-q", "--format", "text", kHostile, "127.3.0.2-13"});
    const Result r = RunPoll(ShortWait(args));

    std::istringstream in(r.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 13u) << r.out << r.err;
    for (int i = 2; i <= 13; ++i) {
        std::string address = Address(i);
        address.resize(15, ' ');
        const std::regex honest(std::regex_replace(address, std::regex("\\."), "\\.") +
                                " echo=skipped get=yes [0-9]+ms " + kDescr);
        EXPECT_TRUE(std::regex_match(lines[i - 1], honest)) << lines[i - 1];
    }
    EXPECT_GE(hostile.Requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SameRun,
    ::testing::Values(Level{"AuthPriv", {"-v", "3", "-u", "shaaes", "-a", "SHA1", "-A", "shapassphrase", "-x", "AES",
                                         "-X", "aespassphrase"}},
                      Level{"NoAuthNoPriv", {"-v", "3", "-u", "noauthuser", "-a", "NoAuth", "-x", "NoPriv"}}),
    [](const ::testing::TestParamInfo<Level>& info) { return std::string(info.param.name); });

}  // namespace
