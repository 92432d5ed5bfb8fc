// SPDX-License-Identifier: BSD-3-Clause
// Sessions and requests against Debian's snmpd on a loopback address, and
// against a UDP peer of the test's own where the wire itself is checked.
#include "Ber.h"
#include "EngineInternals.h"
#include "SnmpRequest.h"
#include "SnmpSession.h"
#include "SnmpdAgent.h"
#include "TestSettings.h"
#include "UdpPeer.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const char* const kApp = "BrenvikSessionTest";
const char* const kSysDescr = "1.3.6.1.2.1.1.1.0";
const char* const kAgentAddress = "127.0.0.2";

// Settings for v1 or v2c at the test agent, with "public" unless a community is given.
SnmpSessionSettings Community(int version, const char* community = "public") {
    SnmpSessionSettings s;
    s.version = version;
    s.peerAddress = kAgentAddress;
    s.port = 161;
    s.community = community;
    return s;
}
// The SNMPv3 counterpart of Community, aimed at the same agent address and port.
SnmpSessionSettings V3(const char* user, AuthProtocolChoice auth, const char* authPass, PrivProtocolChoice priv,
                       const char* privPass) {
    return V3Settings(user, auth, authPass, priv, privPass, kAgentAddress, 161);
}

class AgentSessions : public ::testing::Test {
protected:
    // Runs once for the whole suite. A failed start is kept in started rather than asserted here,
    // so that each test's SetUp fails on its own and shows the agent's error text.
    static void SetUpTestSuite() {
        SnmpdAgent::Options o;
        o.address = kAgentAddress;
        o.users = SnmpdAgent::StandardUsers();
        // Owned by the suite and deleted in TearDownTestSuite.
        agent = new SnmpdAgent(o);
        started = agent->Start();
    }
    static void TearDownTestSuite() {
        delete agent;
        agent = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(started) << agent->Error();
        // Paired with StopSnmpLibrary in TearDown. A test that stops the library part-way must
        // start it again before it returns.
        StartSnmpLibrary(kApp, nullptr);
    }
    void TearDown() override { StopSnmpLibrary(kApp); }

    // One GET of sysDescr.0 with one transmission and the given time-out.
    static std::unique_ptr<SnmpResponse> Get(SnmpSession& session, const char* oidText = kSysDescr,
                                             float timeout = 2.0f) {
        auto request = session.CreateRequest(RequestGet, 123);
        request->AddNullVariable(oidText);
        request->SetRetries(0);
        request->SetTimeout(timeout);
        // Null when nothing arrives within the time-out, which WrongCredentials relies on.
        return request->Send();
    }

    // Shared by every test of the suite and of the suites derived from it.
    static SnmpdAgent* agent;
    static bool started;
};
SnmpdAgent* AgentSessions::agent = nullptr;
bool AgentSessions::started = false;

struct SessionCase {
    const char* name;
    SnmpSessionSettings settings;
};
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }
std::string NameOf(const ::testing::TestParamInfo<SessionCase>& info) { return info.param.name; }

class AnsweredSessions : public AgentSessions, public ::testing::WithParamInterface<SessionCase> {};

// Opens one session for each version and security level, and expects the agent's sysDescr back
// from a single GET.
TEST_P(AnsweredSessions, GetSysDescr) {
    SnmpSession session;
    ASSERT_NE(session.Open(GetParam().settings), nullptr);
    auto response = Get(session);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->ErrorStatus(), 0);
    ASSERT_EQ(response->count, 1);
    EXPECT_STREQ(response->VarBind(1).ValueText(false, false), "Brenvik test agent");
    EXPECT_STREQ(response->VarBind(1).OidText(), kSysDescr);
    EXPECT_GE(response->attempts, 1);
    // Compared with 2000, which is the 2 s time-out counted in milliseconds.
    EXPECT_LT(response->responseTime, 2000u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryVersionAndSecurityLevel, AnsweredSessions,
    ::testing::Values(SessionCase{"V1", Community(SnmpV1)}, SessionCase{"V2c", Community(SnmpV2c)},
                      SessionCase{"V3NoAuthNoPriv", V3("noauthuser", AuthNoAuth, "", PrivNoPriv, "")},
                      SessionCase{"V3NoAuthIgnoresPrivacy", V3("noauthuser", AuthNoAuth, "", PrivAES256, "whatever1")},
                      SessionCase{"V3MD5", V3("md5user", AuthMD5, "md5passphrase", PrivNoPriv, "")},
                      SessionCase{"V3SHA1", V3("shauser", AuthSHA1, "shapassphrase", PrivNoPriv, "")},
                      SessionCase{"V3MD5DES", V3("md5des", AuthMD5, "md5passphrase", PrivDES, "despassphrase")},
                      SessionCase{"V3SHA1DES", V3("shades", AuthSHA1, "shapassphrase", PrivDES, "despassphrase")},
                      SessionCase{"V3MD5AES", V3("md5aes", AuthMD5, "md5passphrase", PrivAES, "aespassphrase")},
                      SessionCase{"V3SHA1AES", V3("shaaes", AuthSHA1, "shapassphrase", PrivAES, "aespassphrase")}),
    NameOf);

class WrongCredentials : public AgentSessions, public ::testing::WithParamInterface<SessionCase> {};

// Open succeeds even with wrong credentials, because nothing is sent until the request. The
// agent's refusal only shows as silence, and the 1 s time-out keeps each case short.
TEST_P(WrongCredentials, GiveNoResponse) {
    SnmpSession session;
    ASSERT_NE(session.Open(GetParam().settings), nullptr);
    EXPECT_EQ(Get(session, kSysDescr, 1.0f), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    AgentSessions, WrongCredentials,
    ::testing::Values(SessionCase{"WrongCommunity", Community(SnmpV2c, "private")},
                      SessionCase{"WrongAuthPassphrase", V3("md5user", AuthMD5, "not-the-passphrase", PrivNoPriv, "")},
                      SessionCase{"WrongPrivPassphrase",
                                  V3("shaaes", AuthSHA1, "shapassphrase", PrivAES, "not-the-passphrase")},
                      SessionCase{"UnknownUser", V3("nobody", AuthSHA1, "shapassphrase", PrivNoPriv, "")}),
    NameOf);

// An unknown object is reported in a different way for each version. v1 sets error status 2
// (noSuchName) on the whole response. v2c keeps status 0 and marks the variable itself as an
// exception, whose value text is empty.
TEST_F(AgentSessions, ErrorStatusAndExceptionValues) {
    SnmpSession v1;
    ASSERT_NE(v1.Open(Community(SnmpV1)), nullptr);
    auto noSuchName = Get(v1, "1.3.6.1.2.1.1.99.0");
    ASSERT_NE(noSuchName, nullptr);
    EXPECT_EQ(noSuchName->ErrorStatus(), 2);

    SnmpSession v2c;
    ASSERT_NE(v2c.Open(Community(SnmpV2c)), nullptr);
    auto noSuchObject = Get(v2c, "1.3.6.1.2.1.1.99.0");
    ASSERT_NE(noSuchObject, nullptr);
    EXPECT_EQ(noSuchObject->ErrorStatus(), 0);
    EXPECT_TRUE(noSuchObject->VarBind(1).IsException());
    EXPECT_STREQ(noSuchObject->VarBind(1).ValueText(false, false), "");
}

// GETNEXT from the sysDescr column lands on its only instance. GETBULK with no non-repeaters and
// three repetitions of one variable yields exactly three variable bindings.
TEST_F(AgentSessions, GetNextAndBulkWalkOn) {
    SnmpSession session;
    ASSERT_NE(session.Open(Community(SnmpV2c)), nullptr);
    auto next = session.CreateRequest(RequestGetNext, 7);
    next->AddNullVariable("1.3.6.1.2.1.1.1");
    auto r = next->Send();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->VarBind(1).OidText(), kSysDescr);

    auto bulk = session.CreateRequest(RequestGetBulk, 8);
    bulk->AddNullVariable("1.3.6.1.2.1.1");
    bulk->SetNonRepeaters(0);
    bulk->SetMaxRepetitions(3);
    auto b = bulk->Send();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->count, 3);
}

// Close must still free the library session after the library has been stopped. The library is
// started again so that TearDown's stop is balanced.
TEST_F(AgentSessions, SessionDestroyedAfterLibraryStop) {
    SnmpSession session;
    ASSERT_NE(session.Open(Community(SnmpV2c)), nullptr);
    ASSERT_NE(Get(session), nullptr);
    StopSnmpLibrary(kApp);
    session.Close();  // must still release the library session
    EXPECT_EQ(session.Handle(), nullptr);
    StartSnmpLibrary(kApp, nullptr);
}

// ---- without an agent ------------------------------------------------------

class Sessions : public ::testing::Test {
protected:
    void SetUp() override { StartSnmpLibrary(kApp, nullptr); }
    void TearDown() override { StopSnmpLibrary(kApp); }
};

// A session that was never opened has a null handle, port 161 and version 0. Opening it again
// replaces the earlier library session, and Handle reports the newest one.
TEST_F(Sessions, DefaultsAndReopen) {
    SnmpSession session;
    EXPECT_EQ(session.Handle(), nullptr);
    EXPECT_EQ(session.Settings().port, 161u);
    EXPECT_EQ(session.Settings().version, 0);
    session.Close();  // not open: nothing happens

    SnmpSessionSettings s;
    s.version = SnmpV2c;
    s.peerAddress = "127.0.0.9";
    s.port = 1161;
    s.community = "public";
    void* first = session.Open(s);
    ASSERT_NE(first, nullptr);
    netsnmp_session* lib = snmp_sess_session(first);
    EXPECT_EQ(lib->version, SNMP_VERSION_2c);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(lib->community), lib->community_len), "public");
    EXPECT_EQ(lib->securityName, nullptr);

    s.version = SnmpV3;
    s.userName = "someone";
    s.authProtocol = AuthMD5;
    s.authPassphrase = "md5passphrase";
    s.privProtocol = PrivAES192;
    s.privPassphrase = "privpassphrase";
    void* second = session.Open(s);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(session.Handle(), second);
    lib = snmp_sess_session(second);
    EXPECT_EQ(lib->version, SNMP_VERSION_3);
    EXPECT_EQ(lib->securityLevel, SNMP_SEC_LEVEL_AUTHPRIV);
    // The key lengths follow the authentication hash, 16 octets for MD5, even though the privacy
    // cipher here is AES-192.
    EXPECT_EQ(lib->securityAuthKeyLen, 16u);
    EXPECT_EQ(lib->securityPrivKeyLen, 16u);
    // The privacy protocol is compared in full, all 10 sub-identifiers.
    const oid aes192[] = {1, 3, 6, 1, 4, 1, 8072, 876, 876, 192};
    ASSERT_EQ(lib->securityPrivProtoLen, 10u);
    EXPECT_EQ(snmp_oid_compare(lib->securityPrivProto, 10, aes192, 10), 0);
}

struct LevelCase {
    const char* name;
    AuthProtocolChoice auth;
    PrivProtocolChoice priv;
    int level;
    // In every case in the table, the privacy key length equals the authentication key length: 16
    // with MD5, 20 with SHA-1, and 0 without privacy.
    size_t authKeyLen, privKeyLen;
    oid privLast;  // last sub-identifier of the privacy protocol, 0: none given (the library's default applies)
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class V3Levels : public Sessions, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(V3Levels, FollowFromTheProtocols) {
    const LevelCase& c = GetParam();
    SnmpSession session;
    ASSERT_NE(session.Open(V3Settings("user", c.auth, "authpassphrase", c.priv, "privpassphrase", "127.0.0.9", 161)),
              nullptr);
    netsnmp_session* lib = snmp_sess_session(session.Handle());
    // Without authentication the privacy choice is dropped and the level is noAuthNoPriv;
    // otherwise the level follows from whether privacy is chosen.
    EXPECT_EQ(lib->securityLevel, c.level);
    EXPECT_EQ(lib->securityAuthKeyLen, c.authKeyLen);
    EXPECT_EQ(lib->securityPrivKeyLen, c.privKeyLen);
    if (c.privLast != 0) {
        ASSERT_EQ(lib->securityPrivProtoLen, 10u);
        EXPECT_EQ(lib->securityPrivProto[9], c.privLast);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, V3Levels,
    ::testing::Values(LevelCase{"NoAuthIgnoresPrivacy", AuthNoAuth, PrivAES256, SNMP_SEC_LEVEL_NOAUTH, 0, 0, 0},
                      LevelCase{"SHA1", AuthSHA1, PrivNoPriv, SNMP_SEC_LEVEL_AUTHNOPRIV, 20, 0, 1},
                      LevelCase{"MD5AES", AuthMD5, PrivAES, SNMP_SEC_LEVEL_AUTHPRIV, 16, 16, 4},
                      LevelCase{"SHA13DES", AuthSHA1, Priv3DES, SNMP_SEC_LEVEL_AUTHPRIV, 20, 20, 3},
                      LevelCase{"SHA1AES256", AuthSHA1, PrivAES256, SNMP_SEC_LEVEL_AUTHPRIV, 20, 20, 256}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// Opens that fail, whether on a name too long or on a host that cannot be resolved (.invalid never
// resolves), leave no handle, while Settings still holds what was asked for.
TEST_F(Sessions, RefusedOpensLeaveNoHandle) {
    SnmpSession session;
    SnmpSessionSettings s;
    s.version = SnmpV2c;
    s.community = "public";
    s.port = 161;
    s.peerAddress = std::string(300, '1');  // the peer name would not fit
    EXPECT_EQ(session.Open(s), nullptr);
    EXPECT_EQ(session.Settings().peerAddress, s.peerAddress);
    s.peerAddress = "no.such.host.invalid";
    EXPECT_EQ(session.Open(s), nullptr);

    // Requests on a session that did not open: setters do nothing, no response.
    auto request = session.CreateRequest(RequestGet, 1);
    request->AddNullVariable(kSysDescr);
    request->SetRetries(3);
    request->SetTimeout(1.0f);
    EXPECT_EQ(request->Send(), nullptr);
    // Sent is true after Send even though nothing went out.
    EXPECT_TRUE(request->Sent());
}

// A v2c session to a peer that is never sent to.
SnmpSessionSettings Unsent(const char* community = "public") {
    SnmpSessionSettings s;
    s.version = SnmpV2c;
    s.peerAddress = "127.0.0.9";
    s.port = 161;
    s.community = community;
    return s;
}

struct RetriesCase {
    const char* name;
    int transmissions;
    int retries;
};
void PrintTo(const RetriesCase& c, std::ostream* os) { *os << c.name; }

class Transmissions : public Sessions, public ::testing::WithParamInterface<RetriesCase> {};

// A request's transmissions are the library session's retries plus one.
TEST_P(Transmissions, SetTheLibrarySessionsRetries) {
    SnmpSession session;
    ASSERT_NE(session.Open(Unsent()), nullptr);
    auto request = session.CreateRequest(RequestGet, 1);
    request->SetRetries(GetParam().transmissions);
    EXPECT_EQ(snmp_sess_session(session.Handle())->retries, GetParam().retries) << GetParam().transmissions;
}

INSTANTIATE_TEST_SUITE_P(Sessions, Transmissions,
                         ::testing::Values(RetriesCase{"None", 0, 0}, RetriesCase{"One", 1, 0},
                                           RetriesCase{"Three", 3, 2}, RetriesCase{"Negative", -4, 0}),
                         [](const ::testing::TestParamInfo<RetriesCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Sessions, TimeoutBelongsToTheLibrarySession) {
    SnmpSession session;
    ASSERT_NE(session.Open(Unsent()), nullptr);
    netsnmp_session* lib = snmp_sess_session(session.Handle());
    auto request = session.CreateRequest(RequestGet, 1);
    request->SetTimeout(3.0f);
    // The library holds the time-out in microseconds, so 3.0 s becomes 3000000 and 2.5 s becomes
    // 2500000. The value is written onto the session, not kept in the request.
    EXPECT_EQ(lib->timeout, 3000000);
    request->SetTimeout(2.5f);
    EXPECT_EQ(lib->timeout, 2500000);
}

struct KindCase {
    const char* name;
    int kind;  // a RequestKind, or a number that is none
    int type;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class RequestKinds : public Sessions, public ::testing::WithParamInterface<KindCase> {};

// The PDU's type comes from the kind, with any number outside the kinds giving GET. Its request ID
// is the number passed to CreateRequest, and the community is copied from the session.
TEST_P(RequestKinds, MakeTheirPduWithTheCommunity) {
    SnmpSessionSettings s = Unsent("secret");
    s.version = SnmpV1;
    SnmpSession session;
    ASSERT_NE(session.Open(s), nullptr);
    auto request = session.CreateRequest(GetParam().kind, 55);
    EXPECT_EQ(request->Pdu()->command, GetParam().type) << GetParam().kind;
    EXPECT_EQ(request->Pdu()->reqid, 55);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(request->Pdu()->community)), "secret");
}

// Kinds outside RequestKind make a GET.
INSTANTIATE_TEST_SUITE_P(Sessions, RequestKinds,
                         ::testing::Values(KindCase{"Get", RequestGet, SNMP_MSG_GET},
                                           KindCase{"GetNext", RequestGetNext, SNMP_MSG_GETNEXT},
                                           KindCase{"GetBulk", RequestGetBulk, SNMP_MSG_GETBULK},
                                           KindCase{"Set", RequestSet, SNMP_MSG_SET},
                                           KindCase{"BelowTheKinds", RequestGet - 1, SNMP_MSG_GET},
                                           KindCase{"AboveTheKinds", RequestSet + 5, SNMP_MSG_GET}),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(Sessions, V3RequestsHaveNoCommunity) {
    SnmpSessionSettings s = Unsent("secret");
    s.version = SnmpV3;
    s.userName = "user";
    SnmpSession session;
    ASSERT_NE(session.Open(s), nullptr);
    // v3 PDUs carry no community even when the settings name one.
    EXPECT_EQ(session.CreateRequest(RequestGet, 1)->Pdu()->community, nullptr);
}

// Settings for a peer of the test's own at 127.0.0.3.
SnmpSessionSettings AtPeer(const UdpPeer& peer, int version) {
    SnmpSessionSettings s;
    s.version = version;
    s.peerAddress = "127.0.0.3";
    // The peer binds port 0, so the kernel picks the port and Port reports it.
    s.port = peer.Port();
    return s;
}

// The GET of sysDescr.0, sent at most twice, a second apart.
std::unique_ptr<SnmpRequest> GetSentTwice(SnmpSession& session) {
    auto request = session.CreateRequest(RequestGet, 123);
    request->AddNullVariable(kSysDescr);
    // Two transmissions in all, so the library session gets one retry.
    request->SetRetries(2);  // one retransmission
    request->SetTimeout(1.0f);
    return request;
}

// A peer of the test's own: the request as it goes out, and an answer made
// from it by turning the GET into a response.
TEST_F(Sessions, RequestOnTheWireAndRetransmission) {
    UdpPeer peer;
    ASSERT_TRUE(peer.Bind("127.0.0.3", 0));
    SnmpSessionSettings s = AtPeer(peer, SnmpV2c);
    s.community = "public";
    SnmpSession session;
    ASSERT_NE(session.Open(s), nullptr);
    auto request = GetSentTwice(session);

    std::string first, second;
    std::thread agent([&] {
        sockaddr_in from{};
        if (!peer.Receive(first, from, 5000)) return;
        // Answering only the second datagram is what makes attempts 2 below.
        if (!peer.Receive(second, from, 5000)) return;  // answer only the retransmission
        std::string answer = second;
        // Given the layout checked below, the first 0xa0 octet is the GetRequest tag. Rewriting it
        // to 0xa2 turns the request into a response of the same length, leaving the request ID and
        // the variables unchanged.
        size_t pdu = answer.find('\xa0');
        if (pdu != std::string::npos) answer[pdu] = '\xa2';
        peer.SendTo(answer, from);
    });
    auto response = request->Send();
    agent.join();

    // SEQUENCE { INTEGER 1 (v2c), OCTET STRING "public", GetRequest { INTEGER 123 ... } }
    const std::string expected("\x02\x01\x01\x04\x06public\xa0", 12);
    ASSERT_GE(first.size(), 16u);
    EXPECT_EQ(first.substr(2, expected.size()), expected);
    // Offset 2 skips the outer tag and its one-octet length, so the 12 expected octets fill
    // offsets 2 to 13. Offset 14 is the GetRequest's length, and the request ID's INTEGER starts
    // at 15.
    EXPECT_EQ(first.substr(15, 3), std::string("\x02\x01\x7b", 3));
    // The two datagrams are identical octet for octet.
    EXPECT_EQ(second, first);  // the retransmission carries the same request id
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->attempts, 2);
    // Although a whole 1 s time-out passed before the retransmission, the response time must be
    // small. So it is counted from the transmission that was answered, not from the first.
    EXPECT_LT(response->responseTime, 500u);
}

// The probe for an engine ID, octet for octet as RFC 3414 (4) has it, with
// message and request IDs of every length.
std::string ExpectedProbe(long msgId, long requestId) {
    ber::V3Fields f;
    f.msgId = msgId;
    f.flags = 4;  // reportable, no authentication
    return ber::V3Message(f, ber::ScopedPdu("", ber::Pdu(0xa0, requestId, {})));
}

TEST(EngineProbe, IsTheRfcProbeForAnyIds) {
    // These values straddle the points where a BER integer needs one more octet; a positive value
    // whose top bit is set needs a leading zero octet. For example, 127 takes one octet and 128
    // takes two.
    const long ids[] = {0, 1, 127, 128, 255, 256, 32767, 32768, 8388608, 0x7fffffff};
    for (long msgId : ids)
        for (long requestId : {ids[0], ids[3], ids[9]}) {
            uint8_t probe[kEngineProbeRoom];
            const size_t length = BuildEngineProbe(probe, msgId, requestId, 65507);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(probe), length), ExpectedProbe(msgId, requestId))
                << "msgID " << msgId << ", request ID " << requestId;
        }
}

// The message ID of an SNMPv3 message; -1 when it is none.
long MessageIdOf(const std::string& message) {
    // Reads the version from the outer SEQUENCE and insists on 3. It then enters the global-data
    // SEQUENCE, whose first INTEGER is the message ID.
    size_t pos = 0;
    ber::Element outer, global, id;
    long version = 0;
    if (!ber::ReadVersion(message, pos, outer, version) || version != 3 ||
        !ber::Expect(message, pos, outer.End(), ber::kSequence, global))
        return -1;
    // Moves inside the global data, so the next read is its first field rather than the element
    // after it.
    pos = global.offset;
    return ber::Expect(message, pos, global.End(), ber::kInteger, id) ? ber::IntegerAt(message, id) : -1;
}

// Discovery against a peer of the test's own: the probe goes out and is
// resent with a new message ID; the report to the second names the engine,
// and the request that follows is for that engine.
TEST_F(Sessions, ProbeOnTheWireAndRetransmission) {
    UdpPeer peer;
    ASSERT_TRUE(peer.Bind("127.0.0.3", 0));
    SnmpSessionSettings s = AtPeer(peer, SnmpV3);
    s.userName = "user";
    s.authProtocol = AuthNoAuth;
    SnmpSession session;
    ASSERT_NE(session.Open(s), nullptr);
    auto request = GetSentTwice(session);

    const std::string engine("\x80\x00\x1f\x88\x04test", 9);
    std::string first, second, get;
    std::thread agent([&] {
        sockaddr_in from{};
        if (!peer.Receive(first, from, 5000) || !peer.Receive(second, from, 5000)) return;
        long version = 0, requestId = 0;
        ber::Element pdu;
        if (!ber::FindPdu(second, version, pdu) || !ber::RequestIdOf(second, pdu, requestId)) return;
        ber::V3Fields report;
        // Echoing the second probe's message ID lets the library match the report to the
        // retransmission.
        report.msgId = MessageIdOf(second);
        report.engineId = engine;
        // The report's header carries the engine's boots and time, which the following request is
        // expected to use.
        report.boots = 1;
        report.time = 10;
        peer.SendTo(ber::V3Message(report, ber::ScopedPdu(engine, ber::Pdu(0xa8, requestId,
                                                                          {ber::VarBind("1.3.6.1.6.3.15.1.1.4.0",
                                                                                        ber::Unsigned(0x41, 1))}))),
                    from);
        if (!peer.Receive(get, from, 5000) || !ber::FindPdu(get, version, pdu) ||
            !ber::RequestIdOf(get, pdu, requestId))
            return;
        // Keeps the report's engine, boots and time, takes the GET's own message ID so the answer
        // matches, and names the session's user.
        ber::V3Fields answer = report;
        answer.msgId = MessageIdOf(get);
        answer.user = "user";
        peer.SendTo(ber::V3Message(answer, ber::ScopedPdu(engine, ber::Pdu(0xa2, requestId,
                                                                          {ber::VarBind(kSysDescr,
                                                                                        ber::Octets("probed"))}))),
                    from);
    });
    auto response = request->Send();
    agent.join();

    long version = 0, requestId = 0;
    ber::Element pdu;
    ASSERT_TRUE(ber::FindPdu(first, version, pdu) && ber::RequestIdOf(first, pdu, requestId));
    EXPECT_EQ(first, ExpectedProbe(MessageIdOf(first), requestId));
    EXPECT_EQ(second, ExpectedProbe(MessageIdOf(second), requestId));
    EXPECT_NE(MessageIdOf(second), MessageIdOf(first));
    EXPECT_NE(get.find(engine), std::string::npos);  // the request is for the engine named
    ASSERT_NE(response, nullptr) << session.LastFailure().text;
    ASSERT_EQ(response->count, 1);
    EXPECT_STREQ(response->VarBind(1).ValueText(false, true), "probed");
}

}  // namespace

namespace {

// A passphrase no key can be made from refuses the session: nothing is
// sent, so no answer signed with a key from an all-zero master key (which
// anyone can compute from the engine ID) can be taken for the device's.
struct ShortPassphraseCase {
    const char* name;
    const char* authPass;
    const char* privPass;
    // A piece of text that LastFailure's text must contain.
    const char* says;
};

class ShortPassphrases : public Sessions, public ::testing::WithParamInterface<ShortPassphraseCase> {};

TEST_P(ShortPassphrases, RefuseTheSession) {
    const ShortPassphraseCase& c = GetParam();
    UdpPeer device;
    ASSERT_TRUE(device.Bind("127.0.0.4", 0));
    SnmpSession session;
    // The authentication passphrase "seven77" has seven characters, and the privacy case uses an
    // empty one. Either way Open returns null and sets a failure code.
    EXPECT_EQ(session.Open(V3Settings("user", AuthSHA1, c.authPass, PrivAES, c.privPass, "127.0.0.4", device.Port())),
              nullptr);
    EXPECT_NE(session.LastFailure().code, 0);
    EXPECT_NE(session.LastFailure().text.find(c.says), std::string::npos) << session.LastFailure().text;

    auto request = session.CreateRequest(RequestGet, 123);
    request->AddNullVariable(kSysDescr);
    EXPECT_EQ(request->Send(), nullptr);
    std::string data;
    sockaddr_in from{};
    // Waits 200 ms on the device's port and expects nothing to have arrived.
    EXPECT_FALSE(device.Receive(data, from, 200)) << "a refused session must send nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ShortPassphrases,
    ::testing::Values(ShortPassphraseCase{"Authentication", "seven77", "privpassphrase", "authentication passphrase"},
                      ShortPassphraseCase{"Privacy", "authpassphrase", "", "privacy passphrase"}),
    [](const ::testing::TestParamInfo<ShortPassphraseCase>& info) { return std::string(info.param.name); });

// A silent peer: the request ends with the library's "Timeout", within its
// time-out, engine discovery included.
class SilentPeer : public Sessions, public ::testing::WithParamInterface<SnmpVersionChoice> {};

TEST_P(SilentPeer, EndsInTimeWithTheLibrarysWords) {
    UdpPeer device;
    ASSERT_TRUE(device.Bind("127.0.0.4", 0));
    SnmpSessionSettings s = V3Settings("user", AuthMD5, "md5passphrase", PrivNoPriv, "", "127.0.0.4", device.Port());
    // For v2c, only the version and community are changed. The v3 fields from V3Settings stay set
    // but unused.
    if (GetParam() != SnmpV3) {
        s.version = GetParam();
        s.community = "public";
    }
    SnmpSession session;
    ASSERT_NE(session.Open(s), nullptr);
    // Opening against a silent peer succeeds, because nothing is sent until the request.
    EXPECT_EQ(session.LastFailure().code, 0);
    auto request = session.CreateRequest(RequestGet, 123);
    request->AddNullVariable(kSysDescr);
    request->SetRetries(0);
    request->SetTimeout(1.0f);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request->Send(), nullptr);
    // With a 1 s time-out and no retries, the request must end within 3 s, engine discovery
    // included for v3.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(session.LastFailure().code, SNMPERR_TIMEOUT);
    EXPECT_EQ(session.LastFailure().text, "Timeout");
    // A time-out carries no report OID, unlike a failure reported by the agent.
    EXPECT_TRUE(session.LastFailure().reportOid.empty());
}

INSTANTIATE_TEST_SUITE_P(Sessions, SilentPeer, ::testing::Values(SnmpV2c, SnmpV3),
                         [](const ::testing::TestParamInfo<SnmpVersionChoice>& info) {
                             return std::string(info.param == SnmpV3 ? "V3" : "V2c");
                         });

}  // namespace
