// SPDX-License-Identifier: BSD-3-Clause
// Polls of a device whose answers, or a third party's, are crafted to take
// over the verdict: forged or stray answers must not count, reports must not
// stall the wait, and each poll ends within its time-out.  Every case runs
// twice, as a poll of one device and as a sweep of that one device, with
// one verdict for both.  The peer is a UDP responder of the test's own on
// 127.0.0.64; 127.0.0.65 plays a third host (or another address of the
// agent), 127.0.0.66 runs a real agent behind a relay.
#include "Ber.h"
#include "HostileResponder.h"
#include "PollProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace {

const char* const kDevice = "127.0.0.64";
const char* const kThirdHost = "127.0.0.65";
const char* const kSysDescr = "1.3.6.1.2.1.1.1.0";
const char* const kNotInTimeWindow = "1.3.6.1.6.3.15.1.1.2.0";
const char* const kUnknownEngineId = "1.3.6.1.6.3.15.1.1.4.0";
const std::string kEngineId("\x80\x00\x1f\x88\x04hostile", 12);
// The poll's GET waits 3 s: the verdict must come before a second such
// wait could have ended, whatever an answer held.  The wait is what is
// checked here, so it keeps its default length.
constexpr auto kVerdictBound = std::chrono::seconds(2 * 3);

using Datagram = HostileResponder::Datagram;
using Script = HostileResponder::Script;

long IdOf(const std::string& request) {
    long version = -1, id = -1;
    ber::MessageIds(request, version, id);
    return id;
}

std::string V2cAnswer(const std::string& text, const std::string& community = "public", long id = 123,
                      uint8_t type = ber::kResponse) {
    return ber::CommunityMessage(1, community, ber::Pdu(type, id, {ber::VarBind(kSysDescr, ber::Octets(text))}));
}

std::string V2cReport(long id) {
    return ber::CommunityMessage(
        1, "public", ber::Pdu(ber::kReport, id, {ber::VarBind(kNotInTimeWindow, ber::Unsigned(ber::kCounter, 1))}));
}

// An unauthenticated SNMPv3 report answering the message with this msgID.
std::string V3Report(long msgId, const char* counter, const std::string& user) {
    ber::V3Fields f;
    f.msgId = msgId;
    f.engineId = kEngineId;
    f.boots = 1;
    f.time = 100;
    f.user = user;
    return ber::V3Message(
        f, ber::ScopedPdu(kEngineId, ber::Pdu(ber::kReport, 0, {ber::VarBind(counter, ber::Unsigned(ber::kCounter, 1))})));
}

// An SNMPv3 response at noAuthNoPriv from `engineId`, to the message with
// this msgID.
std::string V3Response(long msgId, const std::string& engineId, const std::string& text) {
    ber::V3Fields f;
    f.msgId = msgId;
    f.engineId = engineId;
    f.boots = 1;
    f.time = 100;
    f.user = "hostile";
    return ber::V3Message(
        f, ber::ScopedPdu(engineId, ber::Pdu(ber::kResponse, 123, {ber::VarBind(kSysDescr, ber::Octets(text))})));
}

struct HostileCase {
    const char* name;
    std::vector<std::string> args;  // before the device address
    Script script;
    std::string out;                // brenvik-poll's whole output for one device
    int exit;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

enum class Path { OneDevice, Sweep };

class Hostile : public ::testing::TestWithParam<std::tuple<HostileCase, Path>> {};

// The verdict a sweep's text line gives: "yes VALUE" or "no".
std::string SweepVerdict(const std::string& line) {
    const size_t get = line.find(" get=");
    if (get == std::string::npos) return "no line: " + line;
    if (line.compare(get + 5, 3, "yes") != 0) return "no";
    const size_t ms = line.find("ms ", get);
    std::string value = ms == std::string::npos ? "" : line.substr(ms + 3);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return "yes " + value;
}

// The same verdict from the lines a poll of one device prints.
std::string OneDeviceVerdict(const std::string& out) {
    const size_t ok = out.find("... successful\n", out.find("Sending SNMP"));
    if (ok == std::string::npos) return "no";
    std::string value = out.substr(out.find('\n', ok) + 1);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return "yes " + value;
}

TEST_P(Hostile, VerdictHoldsAndThePollEnds) {
    const HostileCase& c = std::get<0>(GetParam());
    const Path path = std::get<1>(GetParam());
    HostileResponder device;
    ASSERT_TRUE(device.Start(kDevice, 161, c.script));
    std::vector<std::string> args = c.args;
    if (path == Path::Sweep) args.insert(args.end(), {"--format", "text"});
    args.push_back(kDevice);

    const auto start = std::chrono::steady_clock::now();
    const Result r = RunPoll(args);
    const auto took = std::chrono::steady_clock::now() - start;

    if (path == Path::OneDevice) {
        EXPECT_EQ(r.out, c.out);
    } else {
        // Text lines escape control characters: the verdict is compared,
        // and the value where it has none.
        const std::string expected = OneDeviceVerdict(c.out);
        const std::string got = SweepVerdict(r.out);
        if (expected.find_first_of("\r\n\t\x0b") == std::string::npos)
            EXPECT_EQ(got, expected) << r.out;
        else
            EXPECT_EQ(got.substr(0, 3), expected.substr(0, 3)) << r.out;
    }
    EXPECT_EQ(r.exit, c.exit) << r.err;
    EXPECT_LT(took, kVerdictBound);
    EXPECT_GE(device.Requests(), 1);
}

const std::vector<std::string> kV2c = {"-v", "2c", "-c", "public"};
const std::vector<std::string> kV3 = {"-v", "3", "-u", "hostile", "-a", "MD5", "-A", "md5passphrase", "-x", "NoPriv"};
const std::vector<std::string> kV3NoAuth = {"-v", "3", "-u", "hostile", "-a", "NoAuth", "-x", "NoPriv"};

// The GET answered with two notInTimeWindow reports and, when `then` is not
// empty, with that afterwards.
Script TwoReports(const std::string& from, const std::string& then = "") {
    return [from, then](int, const std::string& request) {
        const uint16_t port = from.empty() ? 0 : 161;
        std::vector<Datagram> out = {{V2cReport(IdOf(request)), from, port}, {V2cReport(IdOf(request)), from, port}};
        if (!then.empty()) out.emplace_back(then);
        return out;
    };
}

Script Answer(const std::string& data, const std::string& from = "", uint16_t port = 0) {
    return [=](int, const std::string&) { return std::vector<Datagram>{{data, from, port}}; };
}

// SNMPv3: engine discovery answered as a device would, then the GET
// answered with two unauthenticated notInTimeWindow reports.
std::vector<Datagram> V3ReportsToTheGet(int n, const std::string& request) {
    const long id = IdOf(request);
    if (n == 0) return {{V3Report(id, kUnknownEngineId, "")}};
    return {{V3Report(id, kNotInTimeWindow, "hostile")}, {V3Report(id, kNotInTimeWindow, "hostile")}};
}

// SNMPv3: the discovery itself answered with notInTimeWindow reports.
std::vector<Datagram> V3ReportsToTheDiscovery(int, const std::string& request) {
    const long id = IdOf(request);
    return {{V3Report(id, kNotInTimeWindow, "")}, {V3Report(id, kNotInTimeWindow, "")}};
}

// SNMPv3 at noAuthNoPriv: a third host answers each message first, with
// its message ID (as one that guessed it would), then the device itself
// answers, discovery and the GET.  `third` gives the third host's answer.
Script ThirdHostFirst(std::string (*third)(int n, long msgId)) {
    return [third](int n, const std::string& request) {
        const long id = IdOf(request);
        std::vector<Datagram> out;
        const std::string first = third(n, id);
        if (!first.empty()) out.emplace_back(first, kThirdHost, 161);
        out.emplace_back(n == 0 ? V3Report(id, kUnknownEngineId, "") : V3Response(id, kEngineId, "genuine"));
        return out;
    };
}

const HostileCase kHostileCases[] = {
        HostileCase{"TwoReports", kV2c, TwoReports(""), Lines("SNMPv2c", "no response"), 1},
        HostileCase{"TwoReportsThenTheAnswer", kV2c, TwoReports("", V2cAnswer("genuine")),
                    Lines("SNMPv2c", "successful", "genuine"), 0},
        HostileCase{"TwoReportsFromAThirdHost", kV2c, TwoReports(kThirdHost), Lines("SNMPv2c", "no response"), 1},
        HostileCase{"V3TwoReportsToTheGet", kV3, V3ReportsToTheGet, Lines("SNMPv3", "no response"), 1},
        HostileCase{"V3TwoReportsToTheDiscovery", kV3, V3ReportsToTheDiscovery, Lines("SNMPv3", "no response"), 1},
        HostileCase{"AnswerFromAnotherAddress", kV2c, Answer(V2cAnswer("forged"), kThirdHost, 161),
                    Lines("SNMPv2c", "no response"), 1},
        HostileCase{"AnswerFromAnotherPort", kV2c, Answer(V2cAnswer("forged"), kDevice, 0),
                    Lines("SNMPv2c", "no response"), 1},
        HostileCase{"WrongCommunity", kV2c, Answer(V2cAnswer("forged", "private")), Lines("SNMPv2c", "no response"),
                    1},
        HostileCase{"StrayGetRequestThenTheAnswer", kV2c,
                    [](int, const std::string&) {
                        return std::vector<Datagram>{{V2cAnswer("stray", "public", 123, ber::kGetRequest)},
                                                     {V2cAnswer("genuine")}};
                    },
                    Lines("SNMPv2c", "successful", "genuine"), 0},
        HostileCase{"StrayGetRequestAlone", kV2c, Answer(V2cAnswer("stray", "public", 123, ber::kGetRequest)),
                    Lines("SNMPv2c", "no response"), 1},
        // Control characters in the device's text cannot pass for status
        // lines: CR and the rest are shown escaped, LF and TAB kept, and a
        // CR LF pair printed as the status text's own line ends are.
        HostileCase{"ControlCharactersInTheText", kV2c,
                    Answer(V2cAnswer("up\rSending SNMPv2c... successful\r\nfake\x0b\x0c\tend")),
                    Lines("SNMPv2c", "successful", "up\\rSending SNMPv2c... successful\nfake\\x0b\\x0c\tend"),
                    0},
        // A v1/v2c agent sends no reports: one with another community and
        // the request's ID neither ends the wait nor counts.
        HostileCase{"ForeignCommunityReportThenTheAnswer", kV2c,
                    [](int, const std::string&) {
                        return std::vector<Datagram>{{V2cAnswer("report", "private", 123, ber::kReport)},
                                                     {V2cAnswer("genuine")}};
                    },
                    Lines("SNMPv2c", "successful", "genuine"), 0},
        // An answer the library cannot read (an IpAddress of five octets)
        // is no answer, and the wait for a readable one goes on.
        HostileCase{"UnreadableAnswerThenTheAnswer", kV2c,
                    [](int, const std::string&) {
                        const std::string fiveOctets("\x0a\0\0\x01\x02", 5);
                        const std::string unreadable = ber::CommunityMessage(
                            1, "public", ber::Pdu(ber::kResponse, 123, {ber::VarBind(kSysDescr, ber::Tlv(0x40, fiveOctets))}));
                        return std::vector<Datagram>{{unreadable}, {V2cAnswer("genuine")}};
                    },
                    Lines("SNMPv2c", "successful", "genuine"), 0},
        // What proves nothing of who sent it (no digest, not from the
        // device's address and port) never ends or answers the exchange
        // while the device's own answer may still come.
        HostileCase{"V3DiscoveryAnsweredFromAThirdHostFirst", kV3NoAuth,
                    ThirdHostFirst([](int n, long id) {
                        const std::string other("\x80\x00\x1f\x88\x04" "elsewhere", 14);
                        return n == 0 ? ber::V3Message({id, 0, other, 1, 100, "", "", ""},
                                                       ber::ScopedPdu(other, ber::Pdu(ber::kReport, 0,
                                                           {ber::VarBind(kUnknownEngineId,
                                                                         ber::Unsigned(ber::kCounter, 1))})))
                                      : std::string();
                    }),
                    Lines("SNMPv3", "successful", "genuine"), 0},
        HostileCase{"V3ReportFromAThirdHostFirst", kV3NoAuth,
                    ThirdHostFirst([](int n, long id) {
                        return n == 0 ? std::string() : V3Report(id, "1.3.6.1.6.3.15.1.1.3.0", "hostile");
                    }),
                    Lines("SNMPv3", "successful", "genuine"), 0},
        HostileCase{"V3ResponseFromAThirdHostFirst", kV3NoAuth,
                    ThirdHostFirst([](int n, long id) {
                        return n == 0 ? std::string() : V3Response(id, kEngineId, "forged");
                    }),
                    Lines("SNMPv3", "successful", "genuine"), 0},
        // The largest answer a datagram carries is read whole.
        HostileCase{"LargestAnswer", kV2c, Answer(V2cAnswer(std::string(65400, 'x'))),
                    Lines("SNMPv2c", "successful", std::string(65400, 'x')), 0},
};

INSTANTIATE_TEST_SUITE_P(
    Answers, Hostile, ::testing::Combine(::testing::ValuesIn(kHostileCases), ::testing::Values(Path::OneDevice, Path::Sweep)),
    [](const ::testing::TestParamInfo<std::tuple<HostileCase, Path>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Path::OneDevice ? "_OneDevice" : "_Sweep");
    });

// SNMPv3: engine discovery answered as a device would, then the GET
// answered with a response whose digest is wrong.
std::vector<Datagram> V3WrongDigest(int n, const std::string& request) {
    const long id = IdOf(request);
    if (n == 0) return {{V3Report(id, kUnknownEngineId, "")}};
    ber::V3Fields f;
    f.msgId = id;
    f.flags = 1;
    f.engineId = kEngineId;
    f.boots = 1;
    f.time = 100;
    f.user = "hostile";
    f.authParams = std::string(12, '\0');
    return {{ber::V3Message(f, ber::ScopedPdu(kEngineId, ber::Pdu(ber::kResponse, 0,
                                                                   {ber::VarBind(kSysDescr, ber::Octets("forged"))})))}};
}

// The library complains about the wrong digest in its log: never on
// standard error, and with --verbose among what the library said.
TEST(LibraryLog, StaysOffStandardErrorAndShowsWithVerbose) {
    for (bool verbose : {false, true}) {
        HostileResponder device;
        ASSERT_TRUE(device.Start(kDevice, 161, V3WrongDigest));
        std::vector<std::string> args = kV3;
        if (verbose) args.push_back("--verbose");
        args.push_back(kDevice);
        const Result r = RunPoll(args);
        EXPECT_EQ(r.exit, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("\nSNMP library log: Authentication failed for hostile\n") != std::string::npos, verbose)
            << r.out;
    }
}

// Message IDs are drawn at random for every transmission, the library's
// and discovery's alike, so that what a device sees of them tells it
// nothing of those that go to other devices.
TEST(MessageIds, AreNeitherCountedNorRepeated) {
    std::mutex lock;
    std::vector<long> ids;
    HostileResponder device;
    ASSERT_TRUE(device.Start(kDevice, 161, [&](int n, const std::string& request) {
        const long id = IdOf(request);
        std::lock_guard<std::mutex> hold(lock);
        ids.push_back(id);
        return n == 0 ? std::vector<Datagram>{{V3Report(id, kUnknownEngineId, "")}} : std::vector<Datagram>{};
    }));
    const Result r = RunPoll({"-t", "1", "-r", "3", "--no-ping", "-v", "3", "-u", "hostile", "-a", "NoAuth", "-x",
                              "NoPriv", kDevice});
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    device.Stop();
    ASSERT_EQ(ids.size(), 5u) << "discovery and four transmissions of the GET";
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_GE(ids[i], 0);
        EXPECT_LE(ids[i], 0x7fffffffL);
        if (i > 0) EXPECT_GT(std::labs(ids[i] - ids[i - 1]), 1000) << ids[i - 1] << " then " << ids[i];
    }
}

}  // namespace
