// SPDX-License-Identifier: BSD-3-Clause
// Engine identifiers qualified by the peer: the suffix a peer name gives,
// the wire form, and what the receive path keeps.
#include "Library.h"
#include "Peers.h"
#include "SnmpLibraryLog.h"
#include "SnmpSession.h"
#include "V3Message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

const char* const kApp = "BrenvikPeerIdTest";

std::string SuffixOf(const char* peerName) {
    netsnmp_session s;
    snmp_sess_init(&s);
    std::string name = peerName;
    s.peername = name.data();
    u_char suffix[SNMPV3_PEER_SUFFIX_LEN];
    const int length = snmpv3_peer_suffix(&s, suffix);
    if (length < 0) return "none";
    return Hex(suffix, static_cast<size_t>(length));
}

struct SuffixCase {
    const char* name;
    const char* peer;
    const char* suffix;  // "none": the peer name gives no suffix
};
void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.name; }

class PeerSuffixFrom : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(PeerSuffixFrom, PeerName) { EXPECT_EQ(SuffixOf(GetParam().peer), GetParam().suffix) << GetParam().peer; }

INSTANTIATE_TEST_SUITE_P(
    PeerSuffix, PeerSuffixFrom,
    ::testing::Values(SuffixCase{"PrivateAddress", "192.168.1.10:161", "c0a8010aa100"},
                      SuffixCase{"HighestPort", "127.0.0.1:65535", "7f000001ffff"},
                      SuffixCase{"PortZero", "10.1.2.3:0", "0a0102030000"},
                      SuffixCase{"Loopback", "127.0.0.30:4747", "7f00001e8b12"},
                      SuffixCase{"NoPort", "1.2.3.4", "none"},
                      SuffixCase{"ThreeOctets", "1.2.3:161", "none"},
                      SuffixCase{"OctetTooLarge", "256.1.1.1:161", "none"},
                      SuffixCase{"PortTooLarge", "1.2.3.4:65536", "none"},
                      SuffixCase{"TrailingText", "1.2.3.4:161x", "none"},
                      SuffixCase{"EmptyPort", "1.2.3.4:", "none"},
                      SuffixCase{"TransportPrefix", "udp:1.2.3.4:161", "none"},
                      SuffixCase{"LeadingSpace", " 1.2.3.4:161", "none"},
                      SuffixCase{"LeadingMinus", "-1.2.3.4:161", "none"},
                      SuffixCase{"HostName", "localhost:161", "none"},
                      SuffixCase{"Empty", "", "none"},
                      // IPv6: the address, the zone's index, the port.
                      SuffixCase{"Ipv6Loopback", "udp6:[::1]:161",
                                 "00000000000000000000000000000001" "00000000" "a100"},
                      SuffixCase{"Ipv6WithZone", "udp6:[fe80::1%3]:1161",
                                 "fe800000000000000000000000000001" "00000003" "8904"},
                      SuffixCase{"Ipv6MappedIpv4", "udp6:[::ffff:10.1.2.3]:161",
                                 "00000000000000000000ffff0a010203" "00000000" "a100"},
                      SuffixCase{"Ipv6NoPort", "udp6:[::1]", "none"},
                      SuffixCase{"Ipv6EmptyPort", "udp6:[::1]:", "none"},
                      SuffixCase{"Ipv6PortTooLarge", "udp6:[::1]:65536", "none"},
                      SuffixCase{"Ipv6NotAnAddress", "udp6:[1.2.3.4]:161", "none"},
                      SuffixCase{"Ipv6ZoneByName", "udp6:[fe80::1%lo]:161", "none"},
                      SuffixCase{"Ipv6EmptyZone", "udp6:[fe80::1%]:161", "none"},
                      SuffixCase{"Ipv6NoBrackets", "udp6:::1:161", "none"},
                      SuffixCase{"Ipv6WithoutPrefix", "[::1]:161", "none"},
                      SuffixCase{"Ipv6OtherPrefix", "udp:[::1]:161", "none"},
                      SuffixCase{"Ipv6TrailingText", "udp6:[::1]:161x", "none"}),
    [](const ::testing::TestParamInfo<SuffixCase>& info) { return std::string(info.param.name); });

TEST(PeerSuffix, WireForm) {
    netsnmp_session s;
    snmp_sess_init(&s);
    std::string peer = "192.168.1.10:161";
    s.peername = peer.data();
    const std::string own = Unhex("c0a8010aa100");
    struct Case {
        const char* what;
        std::string stored;
        size_t wire;
    } cases[] = {
        {"12 octets with our suffix", Unhex("80001f8880aabbccddeeff00") + own, 12},
        {"5 octets with our suffix", Unhex("8000000001") + own, 5},
        {"only the suffix", own, 6},
        {"another peer's suffix", Unhex("8000000001") + Unhex("c0a8010ba100"), 11},
        {"no suffix", Unhex("80001f8880aabbccddeeff00"), 12},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snmpv3_engineID_wire_len(&s, reinterpret_cast<const u_char*>(c.stored.data()), c.stored.size()),
                  c.wire)
            << c.what;
    }
    std::string other = "example.invalid:161";  // no suffix: everything goes out whole
    s.peername = other.data();
    const std::string withSuffix = Unhex("8000000001") + own;
    EXPECT_EQ(snmpv3_engineID_wire_len(&s, reinterpret_cast<const u_char*>(withSuffix.data()), withSuffix.size()),
              withSuffix.size());
}

// The library's debug messages follow the debugging flag, which they read
// directly: an identifier with no room for the suffix is said only while
// debugging is on.
TEST(PeerSuffix, DebugMessagesFollowTheDebuggingFlag) {
    RouteSnmpLibraryLog();
    debug_register_tokens("snmpv3");
    netsnmp_session s;
    snmp_sess_init(&s);
    std::string peer = "127.0.0.1:161";
    s.peername = peer.data();
    auto tryFullId = [&s] {
        u_char id[8] = {0x80, 0x00, 0x1f, 0x88, 0x04, 'f', 'u', 'l'};
        size_t length = sizeof id;
        snmpv3_engineID_add_peer_suffix(&s, id, &length, sizeof id);
        EXPECT_EQ(length, sizeof id);
    };
    CaptureSnmpLibraryLog(true);
    for (const int on : {1, 0}) {
        snmp_set_do_debugging(on);
        tryFullId();
        const bool said = TakeSnmpLibraryLog().find("no room for the peer suffix") != std::string::npos;
        EXPECT_EQ(said, on == 1) << "debugging " << on;
    }
    CaptureSnmpLibraryLog(false);
}

class Received : public ::testing::Test {
protected:
    void SetUp() override { StartSnmpLibrary(kApp, nullptr); }
    void TearDown() override { StopSnmpLibrary(kApp); }

    // An authNoPriv response from engineId with the given context engine
    // identifier, signed (HMAC-MD5) for a user made for this peer; parsed by
    // session.
    static int Receive(UnopenedSession& user, netsnmp_session* session, const std::string& engineId,
                       const std::string& contextEngineId, netsnmp_pdu** pdu) {
        std::string m = v3::Build(7, 1, engineId, 1, 10, user.user, "", v3::ScopedPdu(contextEngineId, 7, "x"));
        v3::Sign(m, false, user.User()->authKey, user.User()->authKeyLen);
        return ParseIncoming(session, m, pdu);
    }
};

// One engine ID, as cloned devices share it, qualified by the n-th peer.
std::string ClonedEngineOfPeer(int n) {
    netsnmp_session s;
    snmp_sess_init(&s);
    std::string peer = "127.0." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ":161";
    s.peername = peer.data();
    u_char id[64] = {0x80, 0x00, 0x1f, 0x88, 0x04, 'c', 'l', 'o', 'n', 'e', 'd'};
    size_t length = 11;
    snmpv3_engineID_add_peer_suffix(&s, id, &length, sizeof id);
    return std::string(reinterpret_cast<const char*>(id), length);
}

// The library keeps each peer's engine boots and time in a hashed list;
// forgetting one peer's engine (its last session closes) must leave every
// other peer's entry in place, those in the same bucket included.
TEST_F(Received, ForgettingOneEngineKeepsTheOthersTimes) {
    auto bytes = [](std::string& id) { return reinterpret_cast<u_char*>(id.data()); };
    // The engine forgotten, two that share its bucket and a few that do not.
    std::vector<std::string> ids{ClonedEngineOfPeer(1)};
    const int bucket = hash_engineID(bytes(ids[0]), ids[0].size());
    int sharing = 0, others = 0;
    for (int n = 2; n < 65536 && (sharing < 2 || others < 8); ++n) {
        std::string id = ClonedEngineOfPeer(n);
        const bool same = hash_engineID(bytes(id), id.size()) == bucket;
        if (same && sharing < 2) {
            ++sharing;
            ids.push_back(id);
        } else if (!same && others < 8) {
            ++others;
            ids.push_back(id);
        }
    }
    ASSERT_EQ(sharing, 2);
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(set_enginetime(bytes(ids[i]), ids[i].size(), 1, 1000 + static_cast<u_int>(i), TRUE),
                  SNMPERR_SUCCESS);
    // The engine forgotten is the one looked up last: nothing of it stays.
    u_int boots = 0, time = 0;
    ASSERT_EQ(get_enginetime(bytes(ids[0]), ids[0].size(), &boots, &time, FALSE), SNMPERR_SUCCESS);
    free_enginetime(bytes(ids[0]), ids[0].size());

    EXPECT_NE(get_enginetime(bytes(ids[0]), ids[0].size(), &boots, &time, FALSE), SNMPERR_SUCCESS);
    for (size_t i = 1; i < ids.size(); ++i) {
        ASSERT_EQ(get_enginetime(bytes(ids[i]), ids[i].size(), &boots, &time, FALSE), SNMPERR_SUCCESS) << i;
        EXPECT_EQ(boots, 1u);
        EXPECT_GE(time, 1000 + i);
    }
    for (size_t i = 1; i < ids.size(); ++i) free_enginetime(bytes(ids[i]), ids[i].size());
}

// Every identifier the parser accepts is kept with the suffix, up to the
// longest: 64 octets for the security engine ID, 32 for the context one.
class ReceivedIdentifier : public Received, public ::testing::WithParamInterface<size_t> {};

TEST_P(ReceivedIdentifier, IsQualified) {
    const size_t length = GetParam();
    const std::string suffix = PeerSuffix("127.0.0.41", 161);
    std::string engine(length, '\0');
    for (size_t i = 0; i < length; ++i) engine[i] = static_cast<char>(0x80 + i);
    const std::string context = engine.substr(0, std::min<size_t>(length, 32));
    UnopenedSession user("127.0.0.41:161", "received", engine + suffix);
    user.Keys(false, "auth passphrase", usmNoPrivProtocol, nullptr);
    ASSERT_EQ(usm_create_user_from_session(&user.s), SNMPERR_SUCCESS);
    netsnmp_pdu* pdu = nullptr;
    ASSERT_EQ(Receive(user, &user.s, engine, context, &pdu), SNMPERR_SUCCESS);
    EXPECT_EQ(Hex(pdu->securityEngineID, pdu->securityEngineIDLen), Hex(engine + suffix));
    EXPECT_EQ(Hex(pdu->contextEngineID, pdu->contextEngineIDLen), Hex(context + suffix));
    snmp_free_pdu(pdu);
}

INSTANTIATE_TEST_SUITE_P(Received, ReceivedIdentifier, ::testing::Values(1u, 5u, 12u, 25u, 26u, 32u, 57u, 58u, 64u),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Octets" + std::to_string(info.param);
                         });

// The same message received by a session for another peer finds no user:
// its engine identifier is a different one there.
TEST_F(Received, AnotherPeersMessageFindsNoUser) {
    const std::string engine = Unhex("80001f8880aabbccddeeff00");
    UnopenedSession user("127.0.0.41:161", "peerbound", engine + PeerSuffix("127.0.0.41", 161));
    user.Keys(false, "auth passphrase", usmNoPrivProtocol, nullptr);
    ASSERT_EQ(usm_create_user_from_session(&user.s), SNMPERR_SUCCESS);
    netsnmp_pdu* pdu = nullptr;
    ASSERT_EQ(Receive(user, &user.s, engine, engine, &pdu), SNMPERR_SUCCESS);
    snmp_free_pdu(pdu);

    struct Case {
        const char* peer;
        int result;
    } cases[] = {
        {"127.0.0.42:161", SNMPERR_USM_UNKNOWNSECURITYNAME},
        {"127.0.0.41:162", SNMPERR_USM_UNKNOWNSECURITYNAME},
    };
    for (const Case& c : cases) {
        UnopenedSession other(c.peer, "peerbound", engine);
        EXPECT_EQ(Receive(user, &other.s, engine, engine, nullptr), c.result) << c.peer;
    }
}

// Engine identifiers a caller gives are qualified once, whatever their last
// octets happen to be; a session opened from an open session's copy keeps
// them as they are.
struct GivenCase {
    const char* name;
    std::string given;
};
void PrintTo(const GivenCase& c, std::ostream* os) { *os << c.name; }

class GivenIdentifiers : public ::testing::TestWithParam<GivenCase> {
protected:
    void SetUp() override { StartSnmpLibrary(kApp, nullptr); }
    void TearDown() override { StopSnmpLibrary(kApp); }
};

TEST_P(GivenIdentifiers, AreQualifiedOnce) {
    const std::string suffix = PeerSuffix("127.0.0.47", 161);
    const std::string& given = GetParam().given;
    netsnmp_session d;
    snmp_sess_init(&d);
    std::string peer = "127.0.0.47:161", user = "given", engine = given;
    d.peername = peer.data();
    d.version = SNMP_VERSION_3;
    d.securityName = user.data();
    d.securityNameLen = user.size();
    d.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    d.securityEngineID = reinterpret_cast<u_char*>(engine.data());
    d.securityEngineIDLen = engine.size();
    void* first = snmp_sess_open(&d);
    ASSERT_NE(first, nullptr);
    netsnmp_session* open = snmp_sess_session(first);
    EXPECT_EQ(Hex(open->securityEngineID, open->securityEngineIDLen), Hex(given + suffix));
    void* second = snmp_sess_open(open);
    ASSERT_NE(second, nullptr);
    netsnmp_session* again = snmp_sess_session(second);
    EXPECT_EQ(Hex(again->securityEngineID, again->securityEngineIDLen), Hex(given + suffix));
    snmp_sess_close(second);
    snmp_sess_close(first);
}

INSTANTIATE_TEST_SUITE_P(
    , GivenIdentifiers,
    ::testing::Values(GivenCase{"WithoutSuffix", Unhex("8000000001")},
                      GivenCase{"EndingLikeTheSuffix", Unhex("8000000001") + PeerSuffix("127.0.0.47", 161)},
                      GivenCase{"OnlyTheSuffix", PeerSuffix("127.0.0.47", 161)}),
    [](const ::testing::TestParamInfo<GivenCase>& info) { return std::string(info.param.name); });

}  // namespace
