// SPDX-License-Identifier: BSD-3-Clause
// The added privacy protocols and per-peer engine identifiers end to end:
// sessions of the client layer against a pysnmp agent and Debian's snmpd,
// and through a recording relay for what goes over the wire.
#include "Library.h"
#include "Peers.h"
#include "PollProgram.h"
#include "SnmpProtocols.h"
#include "SnmpRequest.h"
#include "TestSettings.h"
#include "SnmpSession.h"
#include "SnmpdAgent.h"
#include "UdpRelay.h"
#include "V3Message.h"

#include <gtest/gtest.h>


#include <map>
#include <memory>

namespace {

const char* const kApp = "BrenvikAgentTest";
const char* const kSysDescr = "1.3.6.1.2.1.1.1.0";
const char* const kPysnmpAddress = "127.0.0.30";
const char* const kSnmpdAddress = "127.0.0.31";
const char* const kRelayAddress = "127.0.0.32";
const char* const kPysnmpDescr = "Brenvik pysnmp agent";
const char* const kSnmpdDescr = "Brenvik test agent";
const std::string kPysnmpEngine = "80001f888062726e76696b31";  // 12 octets

// Users on the pysnmp agent: name, auth, priv.
const PysnmpAgent::User kPysnmpUsers[] = {
    {"md5des3", "MD5", "md5passphrase", "3DES", "privpassphrase"},
    {"shades3", "SHA", "shapassphrase", "3DES", "privpassphrase"},
    {"md5aes192", "MD5", "md5passphrase", "AES192", "privpassphrase"},
    {"shaaes192", "SHA", "shapassphrase", "AES192", "privpassphrase"},
    {"md5aes256", "MD5", "md5passphrase", "AES256", "privpassphrase"},
    {"shaaes256", "SHA", "shapassphrase", "AES256", "privpassphrase"},
    {"md5des", "MD5", "md5passphrase", "DES", "privpassphrase"},
    {"shaauth", "SHA", "shapassphrase", "none", ""},
};

SnmpSessionSettings V3(const std::string& address, uint32_t port, const char* user, AuthProtocolChoice auth,
                       const char* authPass, PrivProtocolChoice priv, const char* privPass) {
    return V3Settings(user, auth, authPass, priv, privPass, address, port);
}

// The sysDescr text a GET brings back, or "no response".
std::string GetSysDescr(SnmpSession& session, float timeout = 2.0f) {
    auto request = session.CreateRequest(RequestGet, 123);
    request->AddNullVariable(kSysDescr);
    request->SetRetries(0);
    request->SetTimeout(timeout);
    auto response = request->Send();
    if (response == nullptr || response->ErrorStatus() != 0) return "no response";
    return response->VarBind(1).ValueText(false, true);
}

std::string GetSysDescr(const SnmpSessionSettings& settings) {
    SnmpSession session;
    if (session.Open(settings) == nullptr) return "not opened";
    return GetSysDescr(session);
}

uint32_t Word(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// The agents and the relay every test here talks to.  The first suite that
// needs them starts them; they serve every later suite and stop once, after
// the program's last test, so that a table's rows share one start.
class Agents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (pysnmp != nullptr) return;
        pysnmp = new PysnmpAgent(kPysnmpAddress, 161, kPysnmpEngine,
                                 std::vector<PysnmpAgent::User>(std::begin(kPysnmpUsers), std::end(kPysnmpUsers)));
        SnmpdAgent::Options o;
        o.address = kSnmpdAddress;
        o.users = SnmpdAgent::StandardUsers();
        snmpd = new SnmpdAgent(o);
        relay = new UdpRelay;
        started = pysnmp->Start() && snmpd->Start() && relay->Start(kRelayAddress, 161, UdpRelay::ToAgent(kPysnmpAddress, 161));
    }
    void SetUp() override {
        ASSERT_TRUE(started) << pysnmp->Error() << snmpd->Error();
        StartSnmpLibrary(kApp, nullptr);
    }
    void TearDown() override { StopSnmpLibrary(kApp); }

    static PysnmpAgent* pysnmp;
    static SnmpdAgent* snmpd;
    static UdpRelay* relay;
    static bool started;

private:
    friend class StopAgents;
};
PysnmpAgent* Agents::pysnmp = nullptr;
SnmpdAgent* Agents::snmpd = nullptr;
UdpRelay* Agents::relay = nullptr;
bool Agents::started = false;

class StopAgents : public ::testing::Environment {
public:
    void TearDown() override {
        delete Agents::relay;
        delete Agents::snmpd;
        delete Agents::pysnmp;
        Agents::relay = nullptr;
        Agents::snmpd = nullptr;
        Agents::pysnmp = nullptr;
    }
};
::testing::Environment* const kStopAgents = ::testing::AddGlobalTestEnvironment(new StopAgents);

// A user of one of the two agents, with its protocols by name.
struct UserCase {
    const char* name;
    const char* address;
    const char* user;
    AuthProtocolChoice auth;
    const char* authPass;
    PrivProtocolChoice priv;
    const char* privPass;
    const char* descr;
};
void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }
std::string NameOf(const ::testing::TestParamInfo<UserCase>& info) { return info.param.name; }

// Every added privacy protocol with both hashes, on pysnmp and on snmpd.
const UserCase kAddedProtocolUsers[] = {
    {"Pysnmp_md5des3", kPysnmpAddress, "md5des3",
     AuthMD5, "md5passphrase", Priv3DES, "privpassphrase", kPysnmpDescr},
    {"Pysnmp_shades3", kPysnmpAddress, "shades3",
     AuthSHA1, "shapassphrase", Priv3DES, "privpassphrase", kPysnmpDescr},
    {"Pysnmp_md5aes192", kPysnmpAddress, "md5aes192",
     AuthMD5, "md5passphrase", PrivAES192, "privpassphrase", kPysnmpDescr},
    {"Pysnmp_shaaes192", kPysnmpAddress, "shaaes192",
     AuthSHA1, "shapassphrase", PrivAES192, "privpassphrase", kPysnmpDescr},
    {"Pysnmp_md5aes256", kPysnmpAddress, "md5aes256",
     AuthMD5, "md5passphrase", PrivAES256, "privpassphrase", kPysnmpDescr},
    {"Pysnmp_shaaes256", kPysnmpAddress, "shaaes256",
     AuthSHA1, "shapassphrase", PrivAES256, "privpassphrase", kPysnmpDescr},
    {"Snmpd_md5aes192", kSnmpdAddress, "md5aes192",
     AuthMD5, "md5passphrase", PrivAES192, "aespassphrase", kSnmpdDescr},
    {"Snmpd_shaaes192", kSnmpdAddress, "shaaes192",
     AuthSHA1, "shapassphrase", PrivAES192, "aespassphrase", kSnmpdDescr},
    {"Snmpd_md5aes256", kSnmpdAddress, "md5aes256",
     AuthMD5, "md5passphrase", PrivAES256, "aespassphrase", kSnmpdDescr},
    {"Snmpd_shaaes256", kSnmpdAddress, "shaaes256",
     AuthSHA1, "shapassphrase", PrivAES256, "aespassphrase", kSnmpdDescr},
};
// The library's own protocols, which must still work next to them.
const UserCase kLibraryProtocolUsers[] = {
    {"Pysnmp_md5des", kPysnmpAddress, "md5des",
     AuthMD5, "md5passphrase", PrivDES, "privpassphrase", kPysnmpDescr},
    {"Snmpd_shaaes", kSnmpdAddress, "shaaes",
     AuthSHA1, "shapassphrase", PrivAES, "aespassphrase", kSnmpdDescr},
};

class PrivacyProtocols : public Agents, public ::testing::WithParamInterface<UserCase> {};

TEST_P(PrivacyProtocols, Answer) {
    const UserCase& c = GetParam();
    EXPECT_EQ(GetSysDescr(V3(c.address, 161, c.user, c.auth, c.authPass, c.priv, c.privPass)), c.descr);
}

INSTANTIATE_TEST_SUITE_P(Added, PrivacyProtocols, ::testing::ValuesIn(kAddedProtocolUsers), NameOf);
INSTANTIATE_TEST_SUITE_P(LibraryOwn, PrivacyProtocols, ::testing::ValuesIn(kLibraryProtocolUsers), NameOf);

// A wrong privacy passphrase is not answered.  (In a library start of its
// own: within one, a user record made for the right passphrase would be
// used again.)
TEST_F(Agents, WrongPrivacyPassphraseIsNotAnswered) {
    EXPECT_EQ(GetSysDescr(V3(kPysnmpAddress, 161, "shaaes256", AuthSHA1, "shapassphrase", PrivAES256, "wrongpassphrase")),
              "no response");
}

// What goes over the wire, seen by the relay between session and agent.
// The salt counters get their random start when privacy first needs one:
// GETs without privacy leave the random generator alone, and each library
// start seeds once.
TEST_F(Agents, SaltsAreSeededOnlyWhenPrivacyNeedsThem) {
    const unsigned before = usm_saltseed_count();
    SnmpSessionSettings v2c;
    v2c.version = SnmpV2c;
    v2c.community = "public";
    v2c.peerAddress = kSnmpdAddress;
    v2c.port = 161;
    EXPECT_EQ(GetSysDescr(v2c), kSnmpdDescr);
    EXPECT_EQ(GetSysDescr(V3(kSnmpdAddress, 161, "shauser", AuthSHA1, "shapassphrase", PrivNoPriv, "")), kSnmpdDescr);
    EXPECT_EQ(usm_saltseed_count(), before);
    EXPECT_EQ(GetSysDescr(V3(kSnmpdAddress, 161, "shaaes", AuthSHA1, "shapassphrase", PrivAES, "aespassphrase")),
              kSnmpdDescr);
    EXPECT_EQ(GetSysDescr(V3(kSnmpdAddress, 161, "md5des", AuthMD5, "md5passphrase", PrivDES, "despassphrase")),
              kSnmpdDescr);
    EXPECT_EQ(usm_saltseed_count(), before + 1);
    StopSnmpLibrary(kApp);
    StartSnmpLibrary(kApp, nullptr);
    EXPECT_EQ(GetSysDescr(V3(kSnmpdAddress, 161, "shaaes", AuthSHA1, "shapassphrase", PrivAES, "aespassphrase")),
              kSnmpdDescr);
    EXPECT_EQ(usm_saltseed_count(), before + 2);
}

TEST_F(Agents, WireFacts) {
    relay->Clear();
    const std::string relayAddress = kRelayAddress;
    struct Step {
        const char* user;
        AuthProtocolChoice auth;
        const char* authPass;
        PrivProtocolChoice priv;
    } steps[] = {
        {"shades3", AuthSHA1, "shapassphrase", Priv3DES}, {"md5des", AuthMD5, "md5passphrase", PrivDES},
        {"md5des3", AuthMD5, "md5passphrase", Priv3DES}, {"md5aes192", AuthMD5, "md5passphrase", PrivAES192},
        {"md5aes192", AuthMD5, "md5passphrase", PrivAES192},  {"shaaes256", AuthSHA1, "shapassphrase", PrivAES256},
        {"shaauth", AuthSHA1, "shapassphrase", PrivNoPriv},
    };
    std::map<std::string, std::unique_ptr<SnmpSession>> sessions;
    for (const Step& s : steps) {
        auto& session = sessions[s.user];
        if (!session) {
            session = std::make_unique<SnmpSession>();
            ASSERT_NE(session->Open(V3(relayAddress, 161, s.user, s.auth, s.authPass, s.priv, "privpassphrase")),
                      nullptr);
        }
        ASSERT_EQ(GetSysDescr(*session), "Brenvik pysnmp agent") << s.user;
    }

    const std::string engine = Unhex(kPysnmpEngine);
    std::vector<v3::Message> requests;
    for (const UdpRelay::Datagram& d : relay->Recorded()) {
        v3::Message m;
        ASSERT_TRUE(v3::Parse(d.data, m));
        if (!d.toAgent) {
            EXPECT_EQ(Hex(m.engineId), kPysnmpEngine);
            continue;
        }
        if (m.engineId.empty()) continue;  // discovery probe
        // Engine identifiers go out exactly as the agent sent them.
        EXPECT_EQ(Hex(m.engineId), kPysnmpEngine) << m.userName;
        if (!m.encrypted) {
            EXPECT_EQ(Hex(m.contextEngineId), kPysnmpEngine) << m.userName;
        } else {
            EXPECT_EQ(m.privParams.size(), 8u) << m.userName;
            requests.push_back(m);
        }
    }
    ASSERT_EQ(requests.size(), 6u);

    // 3DES ciphertext is whole blocks of 32.
    for (int i : {0, 2}) EXPECT_EQ(requests[i].encryptedPdu.size() % 32, 0u) << requests[i].userName;
    // DES then 3DES: one salt counter, consecutive.
    EXPECT_EQ(Word(requests[2].privParams, 4), Word(requests[1].privParams, 4) + 1);
    EXPECT_EQ(Word(requests[1].privParams, 4), Word(requests[0].privParams, 4) + 1);
    // AES of any size: the first word is shared, the second counts up.
    for (int i : {4, 5}) {
        EXPECT_EQ(Word(requests[i].privParams, 0), Word(requests[3].privParams, 0));
        uint32_t next = Word(requests[i - 1].privParams, 4) + 1;
        EXPECT_EQ(Word(requests[i].privParams, 4), next == 0 ? 1u : next);
    }
}

// Two agents reporting the same engine identifier, with the same user name
// but other passphrases, protocols and boots, both answered by sessions in
// one library start: each peer keeps its own user and engine time.
struct TwinPeer {
    const char* address;
    uint16_t port;
    const char* authPass;
    const char* priv;
    PrivProtocolChoice privProtocol;
    long boots;
};
struct TwinCase {
    const char* name;
    TwinPeer a, b;
};
void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }

class SameEngineIdentifier : public Agents, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(SameEngineIdentifier, OnTwoPeersEachKeepsItsOwn) {
    const TwinCase& c = GetParam();
    const std::string twin = "80001f88807477696e5f6964";
    std::vector<std::unique_ptr<PysnmpAgent>> agents;
    for (const TwinPeer& p : {c.a, c.b}) {
        agents.push_back(std::make_unique<PysnmpAgent>(
            p.address, p.port, twin, std::vector<PysnmpAgent::User>{{"twin", "SHA", p.authPass, p.priv, "twinprivacy"}},
            p.boots, std::string("agent ") + p.address + ":" + std::to_string(p.port)));
        ASSERT_TRUE(agents.back()->Start()) << agents.back()->Error();
    }
    SnmpSession a, b;
    ASSERT_NE(a.Open(V3(c.a.address, c.a.port, "twin", AuthSHA1, c.a.authPass, c.a.privProtocol, "twinprivacy")),
              nullptr);
    ASSERT_NE(b.Open(V3(c.b.address, c.b.port, "twin", AuthSHA1, c.b.authPass, c.b.privProtocol, "twinprivacy")),
              nullptr);
    const std::string textA = std::string("agent ") + c.a.address + ":" + std::to_string(c.a.port);
    const std::string textB = std::string("agent ") + c.b.address + ":" + std::to_string(c.b.port);
    EXPECT_EQ(GetSysDescr(a), textA);
    EXPECT_EQ(GetSysDescr(b), textB);
    EXPECT_EQ(GetSysDescr(a), textA);
    SnmpSession again;
    ASSERT_NE(again.Open(V3(c.b.address, c.b.port, "twin", AuthSHA1, c.b.authPass, c.b.privProtocol, "twinprivacy")),
              nullptr);
    EXPECT_EQ(GetSysDescr(again), textB);
}

INSTANTIATE_TEST_SUITE_P(
    Agents, SameEngineIdentifier,
    ::testing::Values(TwinCase{"TwoAddresses", {"127.0.0.33", 161, "firstpassphrase", "AES256", PrivAES256, 3},
                               {"127.0.0.34", 161, "secondpassphrase", "3DES", Priv3DES, 9}},
                      TwinCase{"OneAddressTwoPorts", {"127.0.0.33", 1161, "firstpassphrase", "AES192", PrivAES192, 1},
                               {"127.0.0.33", 1162, "secondpassphrase", "AES256", PrivAES256, 1}}),
    [](const ::testing::TestParamInfo<TwinCase>& info) { return std::string(info.param.name); });

// Engine identifiers of 5 octets and of 26 to 32 (whose context engine ID
// still gets its suffix): answered, and sent exactly as received.
class EngineIdentifierLength : public Agents, public ::testing::WithParamInterface<size_t> {};

TEST_P(EngineIdentifierLength, IsAnsweredAndSentAsReceived) {
    const char* const agentAddress = "127.0.0.35";
    const char* const relayFront = "127.0.0.36";
    std::string engine = "80001f8880";
    while (engine.size() < 2 * GetParam()) engine += "a5";
    PysnmpAgent agent(agentAddress, 161, engine,
                      {{"plain", "MD5", "md5passphrase", "none", ""},
                       {"secret", "SHA", "shapassphrase", "AES256", "privpassphrase"}});
    ASSERT_TRUE(agent.Start()) << agent.Error();
    UdpRelay wire;
    ASSERT_TRUE(wire.Start(relayFront, 161, UdpRelay::ToAgent(agentAddress, 161)));
    EXPECT_EQ(GetSysDescr(V3(relayFront, 161, "plain", AuthMD5, "md5passphrase", PrivNoPriv, "")), kPysnmpDescr);
    EXPECT_EQ(GetSysDescr(V3(relayFront, 161, "secret", AuthSHA1, "shapassphrase", PrivAES256, "privpassphrase")),
              "Brenvik pysnmp agent");
    wire.Stop();
    int checked = 0;
    for (const UdpRelay::Datagram& d : wire.Recorded()) {
        v3::Message m;
        ASSERT_TRUE(v3::Parse(d.data, m));
        if (!d.toAgent || m.engineId.empty()) continue;
        EXPECT_EQ(Hex(m.engineId), engine);
        if (!m.encrypted) {
            EXPECT_EQ(Hex(m.contextEngineId), engine);
        }
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

INSTANTIATE_TEST_SUITE_P(Agents, EngineIdentifierLength, ::testing::Values(5u, 26u, 28u, 32u),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Octets" + std::to_string(info.param);
                         });

// An engine identifier the caller puts into the session (known beforehand,
// no discovery) is kept like a discovered one: the answers match it.
TEST_F(Agents, EngineIdentifierGivenByTheCaller) {
    // Learn snmpd's engine identifier as it goes on the wire.
    SnmpSession probe;
    ASSERT_NE(probe.Open(V3(kSnmpdAddress, 161, "md5aes256", AuthMD5, "md5passphrase", PrivAES256, "aespassphrase")), nullptr);
    ASSERT_EQ(GetSysDescr(probe), "Brenvik test agent");
    netsnmp_session* learnt = snmp_sess_session(probe.Handle());
    const size_t wireLen = snmpv3_engineID_wire_len(learnt, learnt->securityEngineID, learnt->securityEngineIDLen);
    ASSERT_EQ(wireLen + 6, learnt->securityEngineIDLen);
    std::string engine(reinterpret_cast<char*>(learnt->securityEngineID), wireLen);
    probe.Close();
    StopSnmpLibrary(kApp);  // forget the user made for the learnt identifier
    StartSnmpLibrary(kApp, nullptr);

    netsnmp_session d;
    snmp_sess_init(&d);
    std::string peer = std::string(kSnmpdAddress) + ":161", user = "md5aes256";
    d.peername = peer.data();
    d.version = SNMP_VERSION_3;
    d.securityName = user.data();
    d.securityNameLen = user.size();
    d.securityEngineID = reinterpret_cast<u_char*>(engine.data());
    d.securityEngineIDLen = engine.size();
    d.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    d.securityAuthProto = usmHMACMD5AuthProtocol;
    d.securityAuthProtoLen = 10;
    d.securityAuthKeyLen = sizeof d.securityAuthKey;
    generate_Ku(usmHMACMD5AuthProtocol, 10, reinterpret_cast<const u_char*>("md5passphrase"), 13, d.securityAuthKey,
                &d.securityAuthKeyLen);
    d.securityPrivProto = usmAES256PrivProtocol;
    d.securityPrivProtoLen = 10;
    d.securityPrivKeyLen = sizeof d.securityPrivKey;
    generate_Ku(usmHMACMD5AuthProtocol, 10, reinterpret_cast<const u_char*>("aespassphrase"), 13, d.securityPrivKey,
                &d.securityPrivKeyLen);
    d.retries = 0;
    d.timeout = 2000000;
    void* handle = snmp_sess_open(&d);
    ASSERT_NE(handle, nullptr);
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    oid name[MAX_OID_LEN];
    size_t nameLen = MAX_OID_LEN;
    read_objid(kSysDescr, name, &nameLen);
    snmp_add_null_var(pdu, name, nameLen);
    netsnmp_pdu* response = nullptr;
    EXPECT_EQ(snmp_sess_synch_response(handle, pdu, &response), STAT_SUCCESS);
    ASSERT_NE(response, nullptr);
    ASSERT_NE(response->variables, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(response->variables->val.string), response->variables->val_len),
              "Brenvik test agent");
    snmp_free_pdu(response);
    snmp_sess_close(handle);
}

// brenvik-poll as a user runs it, with each added privacy protocol, named
// on its command line as the protocol table names it.
class PollWithAddedProtocol : public Agents, public ::testing::WithParamInterface<UserCase> {};

TEST_P(PollWithAddedProtocol, Succeeds) {
    const UserCase& c = GetParam();
    const std::vector<std::string> args = {"-v", "3", "-u", c.user,
                                           "-a", AuthProtocols().ByIndex(c.auth)->name, "-A", c.authPass,
                                           "-x", PrivProtocols().ByIndex(c.priv)->name, "-X", c.privPass,
                                           c.address};
    const Result r = RunPoll(args);
    EXPECT_EQ(r.out, std::string("Sending pings... successful\nSending SNMPv3... successful\n") + c.descr + "\n");
    EXPECT_EQ(r.exit, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(BrenvikPoll, PollWithAddedProtocol, ::testing::ValuesIn(kAddedProtocolUsers), NameOf);

}  // namespace
