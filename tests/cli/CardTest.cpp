// SPDX-License-Identifier: BSD-3-Clause
// brenvik-poll --card against Debian's snmpd (sysName, sysContact and
// sysLocation set; a second community that sees sysDescr only) and a
// pysnmp agent, for one device and for a sweep over snmpd instances of
// which some share one engine ID.
#include "Ber.h"
#include "ChildProcess.h"
#include "HostileResponder.h"
#include "PollProgram.h"
#include "SnmpdAgent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

namespace {

const char* const kAgent = "127.0.0.110";
const char* const kPysnmp = "127.0.0.111";
// Three agents with one engine ID, and an address where nothing answers.
const char* const kCloned[] = {"127.0.0.112", "127.0.0.113", "127.0.0.114"};
const char* const kSweep = "127.0.0.110-115";
const char* const kDescr = "Brenvik card agent";

const std::string kTableVariable = std::string("BRENVIK_ENTERPRISES_FILE=") + BRENVIK_FIXTURES_DIR + "/enterprises.tsv";

std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) hex += std::string{digits[c >> 4], digits[c & 15]};
    return hex;
}

SnmpdAgent::Options Snmpd(const char* address, const std::string& engineId, const std::string& name) {
    SnmpdAgent::Options o;
    o.address = address;
    o.sysDescr = kDescr;
    o.engineId = engineId;
    o.users = {{"shaaes", "SHA", "shapassphrase", "AES", "aespassphrase"}};
    o.extraConfig = {"sysName " + name, "sysContact noc@example.net", "sysLocation Rack 4, Hall B",
                     // A community that sees sysDescr alone: SNMPv1 refuses the whole card.
                     "view descronly included .1.3.6.1.2.1.1.1", "rocommunity narrow 127.0.0.0/8 -V descronly"};
    return o;
}

class Card : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        agents.push_back(std::make_unique<SnmpdAgent>(Snmpd(kAgent, "cardagent", "edge-7")));
        for (const char* address : kCloned)
            agents.push_back(std::make_unique<SnmpdAgent>(Snmpd(address, "cloned", std::string("clone-") + address)));
        started = true;
        for (auto& a : agents) started = started && a->Start();
        pysnmpLog = new TempDir;
        pysnmp = new ChildProcess;
        started = started &&
                  pysnmp->Start({"/usr/bin/python3", FixturesDir() + "/pysnmp_agent.py", "--address", kPysnmp,
                                 "--engine-id", "800007db03020000c0ffee", "--boots", "7", "--sysdescr", kDescr,
                                 "--sysname", "core-2", "--syscontact", "ops", "--syslocation", "Basement",
                                 "--user", "shaaes", "SHA", "shapassphrase", "AES", "aespassphrase"},
                                {}, pysnmpLog->File("pysnmp.log")) &&
                  pysnmp->WaitForLog("pysnmp agent ready", 20000);
    }
    static void TearDownTestSuite() {
        agents.clear();
        delete pysnmp;
        delete pysnmpLog;
    }
    void SetUp() override { ASSERT_TRUE(started) << (pysnmp ? pysnmp->Log() : ""); }

    static std::vector<std::unique_ptr<SnmpdAgent>> agents;
    static ChildProcess* pysnmp;
    static TempDir* pysnmpLog;
    static bool started;
};
std::vector<std::unique_ptr<SnmpdAgent>> Card::agents;
ChildProcess* Card::pysnmp = nullptr;
TempDir* Card::pysnmpLog = nullptr;
bool Card::started = false;

const std::vector<std::string> kV3 = {"-v", "3", "-u", "shaaes", "-a", "SHA", "-A", "shapassphrase",
                                      "-x", "AES", "-X", "aespassphrase"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct OneDeviceCase {
    const char* name;
    std::vector<std::string> args;  // besides --card
    const char* version;
    std::vector<std::string> lines;  // each a whole line of the output
    const char* pattern;             // the output matches this too
};
void PrintTo(const OneDeviceCase& c, std::ostream* os) { *os << c.name; }

const std::string kSnmpdCard =
    "Name: edge-7\nVendor: net-snmp (8072)\nObject ID: 1.3.6.1.4.1.8072.3.2.10\n";
const std::string kSnmpdPlace = "Contact: noc@example.net\nLocation: Rack 4, Hall B\n";

const OneDeviceCase kOneDevice[] = {
    {"SnmpdV1", {"-v", "1", "-c", "public", kAgent}, "SNMPv1", {kSnmpdCard, kSnmpdPlace},
     "\nUptime: 0 days, 00:0[0-9]:[0-9][0-9]\n"},
    {"SnmpdV2c", {"-c", "public", kAgent}, "SNMPv2c", {kSnmpdCard, kSnmpdPlace},
     "\nUptime: 0 days, 00:0[0-9]:[0-9][0-9]\n"},
    {"SnmpdV3",
     With(kV3, {kAgent}),
     "SNMPv3",
     {kSnmpdCard, kSnmpdPlace, "Engine ID: 80001f8804" + Hex("cardagent") + "\n",
      "Engine enterprise: net-snmp (8072)\nEngine format: text (4)\nEngine data: cardagent\nEngine boots: 1\n"},
     "\nEngine time: [0-9]+ s \\(boots may not be kept\\)\n$"},
    // The vendor's number is not in the table: it is shown as a number.
    {"PysnmpV3",
     With(kV3, {kPysnmp}),
     "SNMPv3",
     {"Name: core-2\nVendor: 20408\nObject ID: 1.3.6.1.4.1.20408\n", "Contact: ops\nLocation: Basement\n",
      "Engine ID: 800007db03020000c0ffee\nEngine enterprise: HUAWEI Technology Co.,Ltd (2011)\n"
      "Engine format: MAC (3)\nEngine data: 02:00:00:c0:ff:ee\nEngine boots: 7\n"},
     "\nEngine time: [0-9]+ s\n$"},
};

class OneDevice : public Card, public ::testing::WithParamInterface<OneDeviceCase> {};

TEST_P(OneDevice, CardFollowsTheStatusLines) {
    const OneDeviceCase& c = GetParam();
    const Result r = RunPoll(With({"--card"}, c.args), {kTableVariable});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.rfind(Lines(c.version, "successful", kDescr), 0), 0u) << r.out;
    for (const std::string& part : c.lines) EXPECT_NE(r.out.find("\n" + part), std::string::npos) << part << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(c.pattern))) << c.pattern << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Agents, OneDevice, ::testing::ValuesIn(kOneDevice),
                         [](const auto& info) { return std::string(info.param.name); });

// An SNMPv1 agent that answers the card with noSuchName is asked for
// sysDescr.0 alone: the verdict and the status are those of a poll
// without the card, and the card's fields stay empty.
TEST_F(Card, RefusedCardGivesThePlainPollsVerdict) {
    const std::vector<std::string> args = {"-v", "1", "-c", "narrow", kAgent};
    const Result plain = RunPoll(args);
    const Result card = RunPoll(With({"--card"}, args));
    ASSERT_EQ(plain.exit, 0) << plain.out;
    EXPECT_EQ(plain.out, Lines("SNMPv1", "successful", kDescr));
    EXPECT_EQ(card.exit, 0);
    EXPECT_EQ(card.out, plain.out + "Name: \nVendor: \nObject ID: \nUptime: \nContact: \nLocation: \n");
}

// Without the card nothing of it is printed.
TEST_F(Card, OnlyWhenAskedFor) {
    const Result r = RunPoll({"-c", "public", kAgent});
    EXPECT_EQ(r.out, Lines("SNMPv2c", "successful", kDescr));
}

std::map<std::string, std::string> JsonLinesByAddress(const std::string& out) {
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    const std::regex address("^\\{\"address\":\"([0-9.]+)\"");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, address)) lines[m[1]] = line;
    return lines;
}

// Exactly the agents that share an engine ID are flagged, each with how
// many share it.
TEST_F(Card, SweepFlagsSharedEngineIds) {
    const Result r = RunPoll(With(kV3, {"--card", "--format", "json", "-t", "1", kSweep}), {kTableVariable});
    EXPECT_EQ(r.exit, 1) << r.err;  // one address does not answer
    const std::map<std::string, std::string> lines = JsonLinesByAddress(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    const std::string cloned = "\"engine_id\":\"80001f8804" + Hex("cloned") + "\"";
    for (const char* address : kCloned) {
        const std::string& line = lines.at(address);
        EXPECT_NE(line.find(cloned), std::string::npos) << line;
        EXPECT_NE(line.find("\"engine_shared\":3,"), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("\"sysname\":\"clone-") + address + "\""), std::string::npos) << line;
    }
    for (const char* address : {kAgent, kPysnmp})
        EXPECT_NE(lines.at(address).find("\"engine_shared\":1,"), std::string::npos) << lines.at(address);
    EXPECT_TRUE(std::regex_search(
        lines.at(kAgent),
        std::regex("\"sysname\":\"edge-7\",\"sysobjectid\":\"1.3.6.1.4.1.8072.3.2.10\",\"vendor\":\"net-snmp\","
                   "\"uptime_s\":[0-9]+,\"contact\":\"noc@example.net\",\"location\":\"Rack 4, Hall B\","
                   "\"engine_id\":\"80001f8804" + Hex("cardagent") + "\",\"engine_boots\":1,\"engine_time\":[0-9]+,"
                   "\"engine_shared\":1,\"engine_note\":\"boots may not be kept\"\\}$")))
        << lines.at(kAgent);
    EXPECT_NE(lines.at(kPysnmp).find("\"engine_boots\":7,"), std::string::npos);
    EXPECT_NE(lines.at(kPysnmp).find("\"engine_note\":null}"), std::string::npos);
    EXPECT_NE(lines.at("127.0.0.115").find("\"sysname\":null,"), std::string::npos);
    EXPECT_NE(lines.at("127.0.0.115").find("\"engine_id\":null,"), std::string::npos);

    const Result text = RunPoll(With(kV3, {"--card", "-t", "1", kSweep}));
    std::istringstream in(text.out);
    int flagged = 0;
    for (std::string line; std::getline(in, line);) {
        const bool shared = line.find(" (engine ID shared by 3 devices)") != std::string::npos;
        flagged += shared;
        bool clone = false;
        for (const char* address : kCloned) clone |= line.rfind(address, 0) == 0;
        EXPECT_EQ(shared, clone) << line;
    }
    EXPECT_EQ(flagged, 3) << text.out;
}

// SNMPv1/v2c sweeps carry the card's scalars and no engine; the CSV header
// names the columns.
TEST_F(Card, SweepCsvColumns) {
    const Result r = RunPoll({"--card", "--format", "csv", "-c", "public", kAgent, kCloned[0]}, {kTableVariable});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out.rfind("address,echo,get,response_ms,proxy,sysdescr,failure,reason_code,sysname,sysobjectid,"
                          "vendor,uptime_s,contact,location,engine_id,engine_boots,engine_time,engine_shared,"
                          "engine_note\r\n",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n127\\.0\\.0\\.110,yes,yes,[0-9]+,no,Brenvik card agent,,,"
                                                    "edge-7,1\\.3\\.6\\.1\\.4\\.1\\.8072\\.3\\.2\\.10,net-snmp,[0-9]+,"
                                                    "noc@example\\.net,\"Rack 4, Hall B\",,,,,\r\n")))
        << r.out;
}

// An agent's card whose bindings have the wrong types or names leaves
// those fields empty, and a text with line ends stays on its line, for one
// device and in a sweep; the sysDescr and the verdict are untouched.
TEST_F(Card, HostileCardFieldsAreNotBelieved) {
    const char* const kHostile = "127.0.0.120";
    HostileResponder device;
    ASSERT_TRUE(device.Start(kHostile, 161, [](int, const std::string& request) {
        long version = -1, id = -1;
        ber::MessageIds(request, version, id);
        const std::string pdu = ber::Pdu(
            ber::kResponse, id,
            {ber::VarBind("1.3.6.1.2.1.1.1.0", ber::Octets("Hostile card")),
             ber::VarBind("1.3.6.1.2.1.1.2.0", ber::Octets("1.3.6.1.4.1.9")),          // not an OID
             ber::VarBind("1.3.6.1.2.1.1.3.0", ber::Unsigned(ber::kCounter, 500)),    // not TimeTicks
             ber::VarBind("1.3.6.1.2.1.1.4.1", ber::Octets("not the contact")),       // another name
             ber::VarBind("1.3.6.1.2.1.1.5.0", ber::Octets("x\r\nStatus: forged")),
             ber::VarBind("1.3.6.1.2.1.1.6.0", ber::Integer(6))});                    // not text
        return std::vector<HostileResponder::Datagram>{ber::CommunityMessage(version, "public", pdu)};
    }));
    const Result one = RunPoll({"--card", "-c", "public", "-t", "1", kHostile});
    EXPECT_EQ(one.exit, 0) << one.err;
    EXPECT_EQ(one.out, Lines("SNMPv2c", "successful", "Hostile card") +
                           "Name: x\\r\\nStatus: forged\nVendor: \nObject ID: \nUptime: \nContact: \nLocation: \n");
    const Result sweep = RunPoll({"--card", "--format", "json", "-c", "public", "-t", "1", kHostile});
    EXPECT_EQ(sweep.exit, 0) << sweep.err;
    EXPECT_NE(sweep.out.find("\"sysdescr\":\"Hostile card\""), std::string::npos) << sweep.out;
    EXPECT_NE(sweep.out.find("\"sysname\":\"x\\u000d\\u000aStatus: forged\",\"sysobjectid\":\"\",\"vendor\":\"\","
                             "\"uptime_s\":null,\"contact\":\"\",\"location\":\"\""),
              std::string::npos)
        << sweep.out;
}

// ---- A device whose card is malformed ------------------------------------------

// A device of our own that answers the card's GET (six bindings) with the
// card a case gives and a GET of sysDescr.0 alone as a sound agent does;
// SNMPv3 without authentication, its engine found by the usual probe.
const char* const kMalformed = "127.0.0.121";
const char* const kCardDescr = "Card test agent";
const std::string kEngineId("\x80\x00\x1f\x88\x04" "cardtest", 13);

std::string BindingList(const std::vector<std::string>& bindings) {
    std::string list;
    for (const std::string& b : bindings) list += b;
    return ber::Tlv(ber::kSequence, list);
}

// The number of bindings a request asks for, and its request ID.
bool ReadRequest(const std::string& request, size_t& bindings, long& requestId) {
    long version = -1;
    ber::Element pdu, item, list;
    if (!ber::FindPdu(request, version, pdu) || !ber::RequestIdOf(request, pdu, requestId)) return false;
    size_t pos = pdu.offset;
    for (int i = 0; i < 3; ++i)
        if (!ber::Read(request, pos, pdu.End(), item)) return false;
    if (!ber::Expect(request, pos, pdu.End(), ber::kSequence, list)) return false;
    bindings = 0;
    for (pos = list.offset; pos < list.End(); ++bindings)
        if (!ber::Read(request, pos, list.End(), item)) return false;
    return true;
}

HostileResponder::Script CardDevice(bool v3, std::vector<std::string> card) {
    return [v3, card](int, const std::string& request) {
        long version = -1, messageId = -1, requestId = -1;
        size_t bindings = 0;
        std::vector<HostileResponder::Datagram> out;
        if (!ber::MessageIds(request, version, messageId) || !ReadRequest(request, bindings, requestId)) return out;
        const std::vector<std::string> plain = {ber::VarBind("1.3.6.1.2.1.1.1.0", ber::Octets(kCardDescr))};
        const std::string pdu = ber::Tlv(ber::kResponse, ber::Integer(requestId) + ber::Integer(0) + ber::Integer(0) +
                                                             BindingList(bindings == 1 ? plain : card));
        if (!v3) {
            out.emplace_back(ber::CommunityMessage(version, "public", pdu));
            return out;
        }
        ber::V3Fields f;
        f.msgId = messageId;
        f.engineId = kEngineId;
        f.boots = 5;
        f.time = 100;
        if (bindings == 0) {  // the probe for the engine: a report names it
            out.emplace_back(ber::V3Message(
                f, ber::ScopedPdu(kEngineId, ber::Pdu(ber::kReport, requestId,
                                                      {ber::VarBind("1.3.6.1.6.3.15.1.1.4.0",
                                                                    ber::Unsigned(ber::kCounter, 1))}))));
            return out;
        }
        f.user = "carduser";
        out.emplace_back(ber::V3Message(f, ber::ScopedPdu(kEngineId, pdu)));
        return out;
    };
}

// The card's six bindings, sound, with one replaced by `name` and `value`
// where a case says so; sysDescr.0 last when `descrLast`, left out when
// `noDescr`.
std::vector<std::string> CardBindings(const char* name = nullptr, const std::string& value = "",
                                      bool descrLast = false, bool noDescr = false) {
    std::vector<std::pair<const char*, std::string>> card = {
        {"1.3.6.1.2.1.1.1.0", ber::Octets(kCardDescr)},
        {"1.3.6.1.2.1.1.2.0", ber::Oid("1.3.6.1.4.1.8072.3.2.10")},
        {"1.3.6.1.2.1.1.3.0", ber::Unsigned(0x43, 12345)},
        {"1.3.6.1.2.1.1.4.0", ber::Octets("ops")},
        {"1.3.6.1.2.1.1.5.0", ber::Octets("edge")},
        {"1.3.6.1.2.1.1.6.0", ber::Octets("rack")},
    };
    if (descrLast) std::rotate(card.begin(), card.begin() + 1, card.end());
    if (noDescr) card.erase(card.begin());
    std::vector<std::string> bindings;
    for (const auto& [oid, v] : card)
        bindings.push_back(ber::VarBind(oid, name != nullptr && oid == std::string(name) ? value : v));
    return bindings;
}

std::string LongOid(int subIdentifiers) {
    std::string dotted = "1.3";
    for (int i = 2; i < subIdentifiers; ++i) dotted += ".1";
    return dotted;
}

const std::string kEmptyCard = "Name: \nVendor: \nObject ID: \nUptime: \nContact: \nLocation: \n";
const std::string kSoundCard = "Name: edge\nVendor: net-snmp (8072)\nObject ID: 1.3.6.1.4.1.8072.3.2.10\n"
                               "Uptime: 0 days, 00:02:03\nContact: ops\nLocation: rack\n";

const std::string kEngineLines = "Engine ID: 80001f8804" + Hex("cardtest") +
                                 "\nEngine enterprise: net-snmp (8072)\nEngine format: text (4)\n"
                                 "Engine data: cardtest\nEngine boots: 5\nEngine time: T s\n";

struct MalformedCase {
    const char* name;
    bool v3;
    std::vector<std::string> card;  // the answer to the card's GET
    bool asksAgain;                 // sysDescr.0 alone is asked for after it
    const char* value;              // the value shown with the card; null: as without it
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

const MalformedCase kMalformedCases[] = {
    // Each makes the whole answer unreadable to the library.
    {"SubIdentifierOf2To32", false, CardBindings("1.3.6.1.2.1.1.2.0", ber::Oid("1.3.6.1.4.1.4294967296")), true,
     nullptr},
    {"SubIdentifierOf2To32V3", true, CardBindings("1.3.6.1.2.1.1.2.0", ber::Oid("1.3.6.1.4.1.4294967296")), true,
     nullptr},
    {"OidOf129SubIdentifiers", false, CardBindings("1.3.6.1.2.1.1.2.0", ber::Oid(LongOid(129).c_str())), true,
     nullptr},
    {"IpAddressOfFiveOctets", false,
     CardBindings("1.3.6.1.2.1.1.6.0", ber::Tlv(0x40, std::string("\x0a\x00\x00\x01\x02", 5))), true, nullptr},
    {"OctetStringLengthLies", false, CardBindings("1.3.6.1.2.1.1.4.0", "\x04\x20ops"), true, nullptr},
    // Readable: the value is sysDescr.0's wherever it is, the card read.
    {"SysDescrLast", false, CardBindings(nullptr, "", true), false, nullptr},
    {"SysDescrLastV3", true, CardBindings(nullptr, "", true), false, nullptr},
    // An answer without sysDescr.0 reads as one without a value.
    {"NoSysDescr", false, CardBindings(nullptr, "", false, true), false, "INVALID"},
};

class MalformedCard : public ::testing::TestWithParam<MalformedCase> {
protected:
    std::vector<std::string> Args(bool card, bool sweep) const {
        std::vector<std::string> args = GetParam().v3 ? std::vector<std::string>{"-v", "3", "-l", "noAuthNoPriv",
                                                                                 "-u", "carduser"}
                                                      : std::vector<std::string>{"-c", "public"};
        // A second transmission would show a wait for the card's time-out.
        args.insert(args.end(), {"-r", "1"});
        if (card) args.push_back("--card");
        if (sweep) args.insert(args.end(), {"--format", "json"});
        args.push_back(kMalformed);
        return args;
    }
    // What the device was sent: the probe for its engine, then one GET or two.
    int Requests(bool card) const {
        const MalformedCase& c = GetParam();
        return (c.v3 ? 1 : 0) + (card && c.asksAgain ? 2 : 1);
    }
};

TEST_P(MalformedCard, CardNeverChangesTheVerdict) {
    const MalformedCase& c = GetParam();
    const char* version = c.v3 ? "SNMPv3" : "SNMPv2c";
    for (bool sweep : {false, true}) {
        SCOPED_TRACE(sweep ? "sweep" : "one device");
        Result runs[2];
        for (bool card : {false, true}) {
            HostileResponder device;
            ASSERT_TRUE(device.Start(kMalformed, 161, CardDevice(c.v3, c.card)));
            runs[card] = RunPoll(Args(card, sweep), {kTableVariable});
            EXPECT_EQ(device.Requests(), Requests(card)) << runs[card].out;
            EXPECT_EQ(runs[card].exit, 0) << runs[card].out << runs[card].err;
        }
        const Result& plain = runs[0];
        const Result& card = runs[1];
        const std::string value = c.value != nullptr ? c.value : kCardDescr;
        if (!sweep) {
            EXPECT_EQ(plain.out, Lines(version, "successful", kCardDescr));
            // The engine's time goes on while the test runs.
            const std::string shown = std::regex_replace(card.out, std::regex("\nEngine time: [0-9]+ s\n"),
                                                         "\nEngine time: T s\n");
            EXPECT_EQ(shown, Lines(version, "successful", value) + (c.asksAgain ? kEmptyCard : kSoundCard) +
                                 (c.v3 ? kEngineLines : ""));
            continue;
        }
        EXPECT_NE(plain.out.find("\"get\":true,"), std::string::npos) << plain.out;
        EXPECT_NE(plain.out.find(std::string("\"sysdescr\":\"") + kCardDescr + "\","), std::string::npos) << plain.out;
        EXPECT_NE(card.out.find("\"get\":true,"), std::string::npos) << card.out;
        EXPECT_NE(card.out.find("\"sysdescr\":\"" + value + "\","), std::string::npos) << card.out;
        EXPECT_NE(card.out.find(c.asksAgain ? "\"sysname\":null," : "\"sysname\":\"edge\","), std::string::npos)
            << card.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, MalformedCard, ::testing::ValuesIn(kMalformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
