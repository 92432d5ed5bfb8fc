// SPDX-License-Identifier: BSD-3-Clause
// The echo probe: its attempts and time-outs (with a facility of the test's
// own), the real ICMP sockets on loopback and in network namespaces of the
// test's own, and the rules that tell our replies from other ICMP traffic.
#include "EchoMatch.h"
#include "EchoProbe.h"
#include "FakeEcho.h"
#include "FreshNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip6.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <functional>
#include <map>
#include <thread>

namespace {

using Kind = EchoResult::Kind;
using Clock = std::chrono::steady_clock;

// Turns dotted IPv4 text into the 32-bit address in network byte order, as sockets and iphdr
// fields hold it. The return of inet_pton is not checked, so callers pass only well-formed
// dotted-quad text.
uint32_t Address(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// An IPv4 or IPv6 address of the test's own.
IpAddress Ip(const char* text) {
    IpAddress a;
    // A parse failure is recorded as a non-fatal expectation that names the text, and the test
    // goes on with whatever ParseIpAddress left in a default IpAddress.
    EXPECT_TRUE(ParseIpAddress(text, a)) << text;
    return a;
}

// Uses steady_clock, so changes to the wall clock cannot shorten or stretch a measured wait.
// duration_cast truncates, so 999.9 ms reads as 999.
long MillisecondsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Built with sizeof rather than strlen, so every byte of kEchoRequestData is kept, its final zero
// included. PayloadIsThe43BytesWithTheirZero checks that it is 43 bytes long and ends in that
// zero.
const std::string kPayload(kEchoRequestData, sizeof kEchoRequestData);

// ping_group_range values that permit or refuse ping sockets to everyone.
const char* const kPingSocketsAllowed = "0 2147483647";
// ping_group_range is a "low high" pair of group IDs. "1 0" has its low bound above its high
// bound, so no group falls inside it, while "0 2147483647" covers every group.
const char* const kPingSocketsRefused = "1 0";

// "key value" lines, as the namespace tests below report what they saw.
std::map<std::string, long> Figures(const std::string& text) {
    // Reads whitespace-separated key and number pairs until an extraction fails, so text such as
    // "SKIP", which has no number, yields an empty map. A key that appears twice keeps its later
    // value.
    std::map<std::string, long> figures;
    std::istringstream in(text);
    std::string key;
    long value;
    while (in >> key >> value) figures[key] = value;
    return figures;
}

// ---- The attempts, with a facility of the test's own ------------------------

struct AttemptCase {
    // Fields in order: the case name; the kinds FakeEcho gives back, one per echo sent; whether
    // ProbeEcho should report an answer; and the time-out in ms the probe should pass to each
    // echo, one entry per echo actually sent.
    const char* name;
    std::vector<Kind> results;
    bool answered;
    std::vector<long> timeouts;
};
// gtest calls this to print a parameter, so a failing case shows its name instead of a dump of its
// bytes.
void PrintTo(const AttemptCase& c, std::ostream* os) { *os << c.name; }

class ProbeAttempts : public ::testing::TestWithParam<AttemptCase> {};

// Each case drives ProbeEcho through a FakeEcho that replays c.results. The number of recorded
// time-outs is the number of echoes sent. For example, AnsweredAtTheThirdEcho sends three echoes
// with time-outs of 1000, 2000 and 3000 ms, and its third result, Answered, ends the probe.
TEST_P(ProbeAttempts, StopAtTheFirstAnswerAfterAtMostThree) {
    const AttemptCase& c = GetParam();
    FakeEcho echo(c.results);
    EchoResult last;
    EXPECT_EQ(ProbeEcho(echo, "127.0.0.10", &last), c.answered);
    EXPECT_EQ(echo.Timeouts(), c.timeouts);
    // Each attempt goes to the same target, so there is one destination per recorded time-out.
    EXPECT_EQ(echo.Destinations(), std::vector<std::string>(c.timeouts.size(), "127.0.0.10"));
    // Each echo FakeEcho recorded carries the 43-byte payload unchanged.
    for (const FakeEcho::Sent& sent : echo.echoes) EXPECT_EQ(sent.payload, kPayload);
    // The last result is the result of the last echo sent, results[timeouts.size() - 1], when the
    // list reaches that far; otherwise it is TimedOut. For Silent, results is empty and three
    // time-outs were recorded, so the expected kind is TimedOut.
    EXPECT_EQ(last.kind, c.results.size() >= c.timeouts.size() && !c.timeouts.empty()
                             ? c.results[c.timeouts.size() - 1]
                             : Kind::TimedOut);
}

// The empty first argument gives the suite no prefix, and the lambda names each instance after its
// case. NotSentThenAnswered shows that an echo that was never sent still uses up an attempt and
// its 1000 ms slot, so the answer comes on the second attempt, at 2000 ms.
INSTANTIATE_TEST_SUITE_P(
    , ProbeAttempts,
    ::testing::Values(
        AttemptCase{"AnsweredAtOnce", {Kind::Answered}, true, {1000}},
        AttemptCase{"AnsweredAtTheThirdEcho", {Kind::IcmpError, Kind::TimedOut, Kind::Answered}, true,
                    {1000, 2000, 3000}},
        AttemptCase{"Silent", {}, false, {1000, 2000, 3000}},
        AttemptCase{"UnreachableEveryTime", {Kind::IcmpError, Kind::IcmpError, Kind::IcmpError}, false,
                    {1000, 2000, 3000}},
        AttemptCase{"NotSentThenAnswered", {Kind::NotSent, Kind::Answered}, true, {1000, 2000}}),
    [](const auto& info) { return std::string(info.param.name); });

// The payload's length and last byte are fixed, because the raw-socket counters and forgers below
// match on exactly these 43 bytes.
TEST(ProbeEcho, PayloadIsThe43BytesWithTheirZero) {
    EXPECT_EQ(kPayload.size(), 43u);
    EXPECT_EQ(kPayload.back(), '\0');
}

// No address: it would otherwise turn into the broadcast address.
class ProbeTargetRefused : public ::testing::TestWithParam<const char*> {};

// For each text ProbeEcho must return false before sending anything. It reports NotSent with
// EINVAL as the send error, which ReasonOf, as tested below, maps to no reply.
TEST_P(ProbeTargetRefused, SendsNothing) {
    FakeEcho echo = FakeEcho::AnswerAll();
    EchoResult last;
    EXPECT_FALSE(ProbeEcho(echo, GetParam(), &last));
    EXPECT_TRUE(echo.echoes.empty());
    EXPECT_EQ(last.kind, Kind::NotSent);
    EXPECT_EQ(last.sendError, EINVAL);
}

// The refused forms cover a name, empty text, a suffix after a slash, five dotted parts, a
// bracketed address, an IPv6 prefix length, an empty or unknown zone, trailing text after a zone,
// and two "::" in one address.
INSTANTIATE_TEST_SUITE_P(, ProbeTargetRefused,
                         ::testing::Values("nohost", "", "127.0.0.10/public", "10.1.2.3.4", "[::1]", "::1/128",
                                           "fe80::1%", "fe80::1%nosuchlink0", "::1%lo junk", "2001:db8::1::2"));

// A target is read as inet_aton reads an address: the short forms count.
struct ShortFormCase {
    // text is the target as given to ProbeEcho; address is the form FakeEcho::Destinations reports
    // for it.
    const char* text;
    const char* address;
};
class ProbeTargetShortForms : public ::testing::TestWithParam<ShortFormCase> {};

// AnswerAll answers the first echo, so exactly one echo is recorded and its destination can be
// compared on its own.
TEST_P(ProbeTargetShortForms, AreTheAddressTheyName) {
    FakeEcho echo = FakeEcho::AnswerAll();
    EXPECT_TRUE(ProbeEcho(echo, GetParam().text));
    ASSERT_EQ(echo.echoes.size(), 1u);
    EXPECT_EQ(echo.Destinations(), std::vector<std::string>{GetParam().address});
}

INSTANTIATE_TEST_SUITE_P(, ProbeTargetShortForms,
                         ::testing::Values(ShortFormCase{"127.1", "127.0.0.1"}, ShortFormCase{"10.1", "10.0.0.1"},
                                           ShortFormCase{"127.0.0.10", "127.0.0.10"}, ShortFormCase{"::1", "::1"},
                                           ShortFormCase{"2001:DB8:0::7", "2001:db8::7"},
                                           ShortFormCase{"fe80::1%lo", "fe80::1%lo"},
                                           ShortFormCase{"fe80::1%1", "fe80::1%lo"}));

// FakeEcho::Nothing stands for a facility that cannot send at all. No echo is recorded, and the
// last result says NoFacility rather than TimedOut.
TEST(ProbeEcho, WithoutFacilityTriesOnce) {
    FakeEcho echo = FakeEcho::Nothing();
    EchoResult last;
    EXPECT_FALSE(ProbeEcho(echo, "127.0.0.10", &last));
    EXPECT_TRUE(echo.echoes.empty());
    EXPECT_EQ(last.kind, Kind::NoFacility);
}

// ---- Why an echo went unanswered --------------------------------------------

struct ReasonCase {
    // result is the EchoResult handed to ReasonOf; reason is what ReasonOf must name it.
    const char* name;
    EchoResult result;
    EchoReason reason;
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

// Builds an EchoResult of the given kind. It fills the ICMP type and code and the send error even
// for kinds that do not use them, all zero by default, so each case sets only what it tests.
EchoResult Result(Kind kind, uint8_t type = 0, uint8_t code = 0, int sendError = 0) {
    EchoResult r;
    r.kind = kind;
    r.icmp = IcmpError{type, code};
    r.sendError = sendError;
    return r;
}

// An ICMPv6 error (RFC 4443 types and codes).
EchoResult Icmp6Result(uint8_t type, uint8_t code) {
    // Marking the error as ICMPv6 makes ReasonOf read the same type and code numbers by the ICMPv6
    // tables rather than the ICMP ones.
    EchoResult r = Result(Kind::IcmpError, type, code);
    r.icmp.v6 = true;
    return r;
}

class EchoReasons : public ::testing::TestWithParam<ReasonCase> {};

// The table maps each kind of result to a reason. Only IcmpError results depend on type, code and
// the v6 flag, and only NotSent results depend on the send error.
TEST_P(EchoReasons, NameWhatHappened) { EXPECT_EQ(ReasonOf(GetParam().result), GetParam().reason); }

// Two ICMP codes, host prohibited and filtered, both become AdministrativelyProhibited, while port
// unreachable and time exceeded fall to OtherIcmpError. A send refused with ENETUNREACH or
// EHOSTUNREACH counts like the matching ICMP error, but EPERM counts only as no reply.
INSTANTIATE_TEST_SUITE_P(
    , EchoReasons,
    ::testing::Values(
        ReasonCase{"Answered", Result(Kind::Answered), EchoReason::Answered},
        ReasonCase{"TimedOut", Result(Kind::TimedOut), EchoReason::NoReply},
        ReasonCase{"NoFacility", Result(Kind::NoFacility), EchoReason::NoFacility},
        ReasonCase{"NetUnreachable", Result(Kind::IcmpError, ICMP_DEST_UNREACH, ICMP_NET_UNREACH),
                   EchoReason::NetworkUnreachable},
        ReasonCase{"HostUnreachable", Result(Kind::IcmpError, ICMP_DEST_UNREACH, ICMP_HOST_UNREACH),
                   EchoReason::HostUnreachable},
        ReasonCase{"HostProhibited", Result(Kind::IcmpError, ICMP_DEST_UNREACH, ICMP_HOST_ANO),
                   EchoReason::AdministrativelyProhibited},
        ReasonCase{"Filtered", Result(Kind::IcmpError, ICMP_DEST_UNREACH, ICMP_PKT_FILTERED),
                   EchoReason::AdministrativelyProhibited},
        ReasonCase{"PortUnreachable", Result(Kind::IcmpError, ICMP_DEST_UNREACH, ICMP_PORT_UNREACH),
                   EchoReason::OtherIcmpError},
        ReasonCase{"TimeExceeded", Result(Kind::IcmpError, ICMP_TIME_EXCEEDED, 0), EchoReason::OtherIcmpError},
        ReasonCase{"NoRouteToNetwork", Result(Kind::NotSent, 0, 0, ENETUNREACH), EchoReason::NetworkUnreachable},
        ReasonCase{"NoRouteToHost", Result(Kind::NotSent, 0, 0, EHOSTUNREACH), EchoReason::HostUnreachable},
        ReasonCase{"SendRefused", Result(Kind::NotSent, 0, 0, EPERM), EchoReason::NoReply},
        // ICMPv6 types and codes are not ICMP's: type 3 is time exceeded,
        // type 1 code 1 a prohibition.
        ReasonCase{"V6NoRoute", Icmp6Result(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_NOROUTE),
                   EchoReason::NetworkUnreachable},
        ReasonCase{"V6Prohibited", Icmp6Result(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_ADMIN),
                   EchoReason::AdministrativelyProhibited},
        ReasonCase{"V6BeyondScope", Icmp6Result(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_BEYONDSCOPE),
                   EchoReason::OtherIcmpError},
        ReasonCase{"V6AddressUnreachable", Icmp6Result(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_ADDR),
                   EchoReason::HostUnreachable},
        ReasonCase{"V6PortUnreachable", Icmp6Result(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_NOPORT),
                   EchoReason::OtherIcmpError},
        ReasonCase{"V6SourcePolicyFailed", Icmp6Result(ICMP6_DST_UNREACH, 5), EchoReason::AdministrativelyProhibited},
        ReasonCase{"V6RejectRoute", Icmp6Result(ICMP6_DST_UNREACH, 6), EchoReason::AdministrativelyProhibited},
        ReasonCase{"V6PacketTooBig", Icmp6Result(ICMP6_PACKET_TOO_BIG, 0), EchoReason::OtherIcmpError},
        ReasonCase{"V6TimeExceeded", Icmp6Result(ICMP6_TIME_EXCEEDED, 1), EchoReason::OtherIcmpError},
        ReasonCase{"V6ParameterProblem", Icmp6Result(ICMP6_PARAM_PROB, 0), EchoReason::OtherIcmpError}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Real ICMP sockets -----------------------------------------------------

TEST(IcmpEchoSocket, LoopbackAnswersTheFirstEcho) {
    // The real facility here needs only the test's own privileges, as its assertion message says.
    // Its SocketKind with no argument is the one asked of the IPv4 socket.
    IcmpEchoSocket echo;
    ASSERT_NE(echo.SocketKind(), IcmpEchoSocket::Kind::None)
        << "tests run as root, so at least a raw ICMP socket is permitted";
    // Staying under 1000 ms means the answer came within the first attempt, whose time-out is 1000
    // ms in the cases above.
    const auto start = Clock::now();
    EchoResult last;
    EXPECT_TRUE(ProbeEcho(echo, "127.0.0.10", &last));
    EXPECT_EQ(last.from, Ip("127.0.0.10"));
    EXPECT_LT(MillisecondsSince(start), 1000);
}

// Counts the echo requests with our payload that reach `destination`, as a
// raw socket of the namespace sees them.
int CountEchoRequests(int rawSocket, uint32_t destination) {
    // Drains the socket without blocking: poll with a zero time-out returns as soon as nothing is
    // queued, and the count so far is returned. Only echoes queued after the socket was opened can
    // be counted.
    int count = 0;
    uint8_t packet[2048];
    while (true) {
        pollfd p{rawSocket, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) return count;
        const ssize_t n = recv(rawSocket, packet, sizeof packet, 0);
        // Reads shorter than an IPv4 header, failed reads among them, are skipped rather than
        // parsed.
        if (n < static_cast<ssize_t>(sizeof(iphdr))) continue;
        iphdr ip;
        memcpy(&ip, packet, sizeof ip);
        // A raw IPv4 socket delivers the IP header too, whose length is ihl words of 4 bytes. With
        // ihl 5 the ICMP message starts at byte 20.
        const size_t ipLength = ip.ihl * 4u;
        // Counts an echo request only if the packet is exactly header + 8-byte ICMP header +
        // 43-byte payload (71 bytes with a 20-byte IP header), is addressed to the destination,
        // and carries our payload, so replies and other traffic are left out.
        if (static_cast<size_t>(n) == ipLength + sizeof(icmphdr) + kPayload.size() && ip.daddr == destination &&
            packet[ipLength] == ICMP_ECHO &&
            memcmp(packet + ipLength + sizeof(icmphdr), kPayload.data(), kPayload.size()) == 0)
            ++count;
    }
}

struct SocketKindCase {
    // pingGroupRange is written to ping_group_range before the socket is made; kind is the socket
    // kind IcmpEchoSocket must then choose.
    const char* name;
    const char* pingGroupRange;
    IcmpEchoSocket::Kind kind;
};
void PrintTo(const SocketKindCase& c, std::ostream* os) { *os << c.name; }

// Order matters: the Refusal6 and ForgedReply cases pick entries by index, 0 for ping sockets and
// 1 for raw sockets.
const SocketKindCase kSocketKinds[] = {
    {"PingSocket", kPingSocketsAllowed, IcmpEchoSocket::Kind::PingSocket},
    {"RawSocket", kPingSocketsRefused, IcmpEchoSocket::Kind::RawSocket},
};

class EachSocketKind : public ::testing::TestWithParam<SocketKindCase> {};

// The namespace's loopback answers at once; once it ignores echoes, the
// probe sends exactly three and gives up after about 6 s.
TEST_P(EachSocketKind, AnswersAtOnceAndGivesUpAfterThreeEchoes) {
    // The lambda does the probing inside InFreshNetwork and reports what it saw as "key value"
    // lines. The outer test checks them, and skips when no result comes back.
    const SocketKindCase& c = GetParam();
    auto result = InFreshNetwork([&c] {
        // The range is set before echo is constructed, so the socket kind reported below follows
        // from the case's range.
        if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", c.pingGroupRange)) return std::string("SKIP");
        std::ostringstream out;
        IcmpEchoSocket echo;
        out << "kind " << static_cast<int>(echo.SocketKind()) << "\n";
        // The loopback of the namespace answers at this point, so the first probe is answered.
        out << "answered " << ProbeEcho(echo, "127.0.0.10") << "\n";

        // From here the namespace's kernel ignores IPv4 echo requests. The counter socket is
        // opened after the first probe, so it sees only the silent probe's echoes.
        if (!WriteSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) return std::string("SKIP");
        const int counter = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        const auto start = Clock::now();
        EchoResult last;
        // A different host of 127/8 than the first probe, so CountEchoRequests, filtering on
        // destination, counts only this probe's echoes.
        const bool silentAnswered = ProbeEcho(echo, "127.0.0.20", &last);
        out << "silent " << silentAnswered << "\n";
        out << "elapsed " << MillisecondsSince(start) << "\n";
        out << "echoes " << CountEchoRequests(counter, Address("127.0.0.20")) << "\n";
        out << "last " << static_cast<int>(last.kind) << "\n";
        close(counter);
        return out.str();
    });
    if (!result) GTEST_SKIP() << "network namespaces are not available";
    std::istringstream in(*result);
    std::string key;
    long kind = -1, answered = -1, silent = -1, elapsed = -1, echoes = -1, last = -1;
    in >> key >> kind >> key >> answered >> key >> silent >> key >> elapsed >> key >> echoes >> key >> last;
    EXPECT_EQ(kind, static_cast<long>(c.kind)) << *result;
    EXPECT_EQ(answered, 1) << *result;
    EXPECT_EQ(silent, 0) << *result;
    // Exactly three echoes show the probe neither stopped early nor tried a fourth time.
    EXPECT_EQ(echoes, 3) << *result;
    EXPECT_EQ(last, static_cast<long>(Kind::TimedOut)) << *result;
    // Three silent attempts wait 1000 + 2000 + 3000 = 6000 ms. 5900 allows for timer slack, and
    // 9000 bounds any extra wait.
    EXPECT_GE(elapsed, 5900) << *result;
    EXPECT_LT(elapsed, 9000) << *result;
}

// Counts the ICMPv6 echo requests with our payload that a raw ICMPv6 socket
// of the namespace has seen.
int CountEcho6Requests(int rawSocket) {
    // A raw ICMPv6 socket delivers the message without its IPv6 header, so byte 0 is the ICMPv6
    // type, and our echo request is exactly 8 + 43 = 51 bytes. There is no destination filter,
    // since every echo here goes to ::1.
    int count = 0;
    uint8_t message[2048];
    while (true) {
        pollfd p{rawSocket, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) return count;
        const ssize_t n = recv(rawSocket, message, sizeof message, 0);
        if (n == static_cast<ssize_t>(sizeof(icmp6_hdr) + kPayload.size()) && message[0] == ICMP6_ECHO_REQUEST &&
            memcmp(message + sizeof(icmp6_hdr), kPayload.data(), kPayload.size()) == 0)
            ++count;
    }
}

// The same over ICMPv6 on ::1: the ICMPv6 socket is opened by the first
// echo to an IPv6 destination, of the same kind as the IPv4 one would be.
TEST_P(EachSocketKind, V6AnswersAtOnceAndGivesUpAfterThreeEchoes) {
    // Unlike the IPv4 test, values are read by key through Figures, so the order of the lines does
    // not matter.
    const SocketKindCase& c = GetParam();
    auto result = InFreshNetwork([&c] {
        if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", c.pingGroupRange)) return std::string("SKIP");
        std::ostringstream out;
        IcmpEchoSocket echo;
        // No IPv6 socket exists yet: it is opened by the first echo to an IPv6 destination, so
        // None is expected here.
        out << "before " << static_cast<int>(echo.SocketKind(AF_INET6)) << "\n";
        const auto start = Clock::now();
        EchoResult first;
        out << "answered " << ProbeEcho(echo, "::1", &first) << "\n";
        out << "answerMs " << MillisecondsSince(start) << "\n";
        // The reply must come from ::1 itself, compared as an IPv6 address.
        out << "fromLoopback " << (first.from == IpAddress::V6(in6addr_loopback)) << "\n";
        // The IPv6 socket opened by that echo must be of the same kind as the case's IPv4 kind.
        out << "kind " << static_cast<int>(echo.SocketKind(AF_INET6)) << "\n";

        // Makes the namespace's kernel ignore ICMPv6 echo requests; the counter opened next sees
        // only the silent probe.
        if (!WriteSysctl("/proc/sys/net/ipv6/icmp/echo_ignore_all", "1")) return std::string("SKIP");
        const int counter = socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
        const auto silentStart = Clock::now();
        EchoResult last;
        out << "silent " << ProbeEcho(echo, "::1", &last) << "\n";
        out << "elapsed " << MillisecondsSince(silentStart) << "\n";
        out << "echoes " << CountEcho6Requests(counter) << "\n";
        out << "last " << static_cast<int>(last.kind) << "\n";
        close(counter);
        return out.str();
    });
    if (!result) GTEST_SKIP() << "network namespaces are not available";
    // A key missing from the output reads as 0 through the map's operator[].
    std::map<std::string, long> seen = Figures(*result);
    EXPECT_EQ(seen["before"], static_cast<long>(IcmpEchoSocket::Kind::None)) << *result;
    EXPECT_EQ(seen["answered"], 1) << *result;
    EXPECT_LT(seen["answerMs"], 1000) << *result;
    EXPECT_EQ(seen["fromLoopback"], 1) << *result;
    EXPECT_EQ(seen["kind"], static_cast<long>(c.kind)) << *result;
    EXPECT_EQ(seen["silent"], 0) << *result;
    EXPECT_EQ(seen["echoes"], 3) << *result;
    EXPECT_EQ(seen["last"], static_cast<long>(Kind::TimedOut)) << *result;
    EXPECT_GE(seen["elapsed"], 5900) << *result;
    EXPECT_LT(seen["elapsed"], 9000) << *result;
}

// A second namespace of the test's own, linked to the calling one by a veth
// pair, that routes for it and answers echoes to 198.51.100.0/24 with "host
// unreachable", and over IPv6 those to 2001:db8:1::/64 with "no route" and
// to 2001:db8:2::/64 with "administratively prohibited".  Nothing leaves the
// two namespaces.
class UnreachableRouter {
public:
    // The handshake runs in this order. The child leaves for a new network namespace and reports
    // 'y' or 'n'. The parent then creates the veth pair, moves vb into the child's namespace by
    // pid, and sends 'g'. The child sets up vb, its routes and forwarding, and reports the
    // outcome. The parent returns true only on that final 'y'.
    bool Start() {
        // toParent carries the child's status bytes up; toRouter carries the go byte down, and
        // later its end of file tells the child to stop.
        if (pipe(toParent) != 0 || pipe(toRouter) != 0) return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            // Each side closes the ends it does not use. The child must drop its copy of
            // toRouter's write end, or the parent's close would never bring it end of file.
            close(toParent[0]);
            close(toRouter[1]);
            char c = 'n';
            if (unshare(CLONE_NEWNET) == 0) c = 'y';
            // Reports whether unshare worked, and exits at once if it did not or the parent cannot
            // be told.
            if (write(toParent[1], &c, 1) != 1 || c != 'y') _exit(1);
            // Waits for the go byte, because vb exists in this namespace only after the parent's
            // ip link add has run.
            if (read(toRouter[0], &c, 1) != 1) _exit(1);
            // The unreachable and prohibit routes make this namespace's kernel answer traffic for
            // those prefixes with ICMP errors. nodad makes the IPv6 addresses usable at once
            // instead of after duplicate address detection. Forwarding makes it route for the
            // calling namespace.
            const bool ok = system("ip link set lo up && ip addr add 192.0.2.2/24 dev vb && "
                                   "ip -6 addr add 2001:db8:ff::2/64 dev vb nodad && ip link set vb up && "
                                   "ip route add unreachable 198.51.100.0/24 && "
                                   "ip -6 route add unreachable 2001:db8:1::/64 && "
                                   "ip -6 route add prohibit 2001:db8:2::/64") == 0 &&
                            WriteSysctl("/proc/sys/net/ipv4/ip_forward", "1") &&
                            WriteSysctl("/proc/sys/net/ipv6/conf/all/forwarding", "1");
            c = ok ? 'y' : 'n';
            if (write(toParent[1], &c, 1) != 1) _exit(1);
            // Blocks until the parent closes its end of toRouter, which the destructor does, or a
            // read fails.
            while (read(toRouter[0], &c, 1) > 0) {
            }
            // _exit leaves without running the exit handlers and static destructors inherited from
            // the test process.
            _exit(0);
        }
        close(toParent[1]);
        close(toRouter[0]);
        char c = 'n';
        // Waits for the child's unshare result; 'n' or a closed pipe means no router.
        if (read(toParent[0], &c, 1) != 1 || c != 'y') return false;
        // "netns <pid>" puts the peer end vb into the child's namespace. The three routes send the
        // test prefixes through the router's address on the link.
        const std::string link = "ip link add va type veth peer name vb netns " + std::to_string(pid) +
                                 " && ip addr add 192.0.2.1/24 dev va && "
                                 "ip -6 addr add 2001:db8:ff::1/64 dev va nodad && ip link set va up && "
                                 "ip route add 198.51.100.0/24 via 192.0.2.2 && "
                                 "ip -6 route add 2001:db8:1::/64 via 2001:db8:ff::2 && "
                                 "ip -6 route add 2001:db8:2::/64 via 2001:db8:ff::2";
        // On any false return the child may still be waiting on toRouter, and the destructor
        // closes that pipe and reaps it.
        if (system(link.c_str()) != 0) return false;
        c = 'g';
        if (write(toRouter[1], &c, 1) != 1) return false;
        // Waits for the child's outcome, so a true return means both ends of the link and the
        // router's routes are set up.
        return read(toParent[0], &c, 1) == 1 && c == 'y';
    }
    ~UnreachableRouter() {
        // This close must come before waitpid: the child waits for end of file on this pipe, so
        // waiting first would block for ever.
        if (toRouter[1] >= 0) close(toRouter[1]);  // the router ends, and its namespace with it
        if (toParent[0] >= 0) close(toParent[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }

private:
    // Pipe descriptors, -1 until created, so the destructor closes only those that were opened.
    int toParent[2] = {-1, -1};
    int toRouter[2] = {-1, -1};
    // The router's pid, which is also the namespace named in ip link add; -1 until fork succeeds.
    pid_t pid = -1;
};

// An unreachable answer ends an attempt at once, says who sent it and why,
// and counts as unanswered.  (The router's kernel sends about one such
// answer a second, so later attempts of the probe may wait out their time.)
TEST_P(EachSocketKind, UnreachableAnswerEndsTheAttempt) {
    const SocketKindCase& c = GetParam();
    auto result = InFreshNetwork([&c] {
        if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", c.pingGroupRange)) return std::string("SKIP");
        UnreachableRouter router;
        if (!router.Start()) return std::string("SKIP");
        std::ostringstream out;
        IcmpEchoSocket echo;
        auto start = Clock::now();
        // A single attempt straight through Echo with a 3000 ms wait, so the test times the
        // attempt itself and not the probe.
        const EchoResult r = echo.Echo(Ip("198.51.100.7"), kPayload, std::chrono::milliseconds(3000));
        // The error is packed as type << 8 | code; destination unreachable with host unreachable
        // gives 3 << 8 | 1 = 0x0301.
        out << "kind " << static_cast<int>(r.kind) << "\nerror " << (r.icmp.type << 8 | r.icmp.code) << "\nfrom "
            << (r.from == Ip("192.0.2.2")) << "\nsend " << MillisecondsSince(start) << "\n";
        start = Clock::now();
        out << "answered " << ProbeEcho(echo, "198.51.100.7") << "\n";
        out << "probe " << MillisecondsSince(start) << "\n";
        return out.str();
    });
    if (!result) GTEST_SKIP() << "network namespaces or veth links are not available";
    std::istringstream in(*result);
    std::string key;
    long kind = -1, error = -1, fromRouter = -1, sendMs = -1, answered = -1, probeMs = -1;
    in >> key >> kind >> key >> error >> key >> fromRouter >> key >> sendMs >> key >> answered >> key >> probeMs;
    EXPECT_EQ(kind, static_cast<long>(Kind::IcmpError)) << *result;
    EXPECT_EQ(error, ICMP_DEST_UNREACH << 8 | ICMP_HOST_UNREACH) << *result;
    EXPECT_EQ(fromRouter, 1) << *result;
    // Ending under 3000 ms shows the ICMP error ended the wait early, not the time-out.
    EXPECT_LT(sendMs, 3000) << *result;  // the attempt's whole wait
    EXPECT_EQ(answered, 0) << *result;
    // Under 6000 ms even though later attempts may wait out their time, since at least one attempt
    // ended early on an error.
    EXPECT_LT(probeMs, 1000 + 2000 + 3000) << *result;  // a silent target takes 6 s
}

struct Refusal6Case {
    // socket is one of kSocketKinds; destination lies in a prefix the router refuses; reason is
    // what ReasonOf must make of the error.
    const char* name;
    SocketKindCase socket;
    const char* destination;
    // For example 0x0100 is type 1, code 0, and 0x0101 is type 1, code 1.
    uint16_t error;  // ICMPv6 type << 8 | code
    EchoReason reason;
};
void PrintTo(const Refusal6Case& c, std::ostream* os) { *os << c.name; }

class Refusal6 : public ::testing::TestWithParam<Refusal6Case> {};

// An ICMPv6 error about our echo ends the attempt at once, says who sent
// it and why; the probe's attempts end on such errors likewise.
TEST_P(Refusal6, EndsTheAttemptWithItsReason) {
    // Same layout as UnreachableAnswerEndsTheAttempt, but over IPv6. ReasonOf is applied to both
    // the single attempt and the probe's last result.
    const Refusal6Case& c = GetParam();
    auto result = InFreshNetwork([&c] {
        if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", c.socket.pingGroupRange)) return std::string("SKIP");
        UnreachableRouter router;
        if (!router.Start()) return std::string("SKIP");
        std::ostringstream out;
        IcmpEchoSocket echo;
        IpAddress destination;
        // The destination is parsed from the case's text, and the probe below is given that same
        // text.
        ParseIpAddress(c.destination, destination);
        IpAddress routerAddress;
        ParseIpAddress("2001:db8:ff::2", routerAddress);
        // The router answers echoes itself once the link carries packets
        // and each side has found the other.
        out << "routerAnswered " << (echo.Echo(routerAddress, kPayload, std::chrono::milliseconds(3000)).kind ==
                                     Kind::Answered)
            << "\n";
        // Timing starts after the router has answered, so the limit of 1000 ms below measures only
        // the refusal.
        auto start = Clock::now();
        const EchoResult r = echo.Echo(destination, kPayload, std::chrono::milliseconds(3000));
        // The IPv6 socket kind is read after the echoes, when the first IPv6 echo has opened it.
        out << "kind " << static_cast<int>(r.kind) << "\nsocket " << static_cast<int>(echo.SocketKind(AF_INET6))
            << "\nerror " << (r.icmp.type << 8 | r.icmp.code) << "\nv6 " << r.icmp.v6 << "\nreason "
            << static_cast<int>(ReasonOf(r)) << "\nfromRouter " << (r.from == routerAddress) << "\nsend "
            << MillisecondsSince(start) << "\n";
        start = Clock::now();
        EchoResult last;
        // The probe gets the destination as text, so this also runs through ProbeEcho's address
        // parsing.
        out << "answered " << ProbeEcho(echo, c.destination, &last) << "\n";
        out << "probe " << MillisecondsSince(start) << "\n";
        out << "lastReason " << static_cast<int>(ReasonOf(last)) << "\n";
        return out.str();
    });
    if (!result) GTEST_SKIP() << "network namespaces or veth links are not available";
    std::map<std::string, long> seen = Figures(*result);
    EXPECT_EQ(seen["routerAnswered"], 1) << *result;
    EXPECT_EQ(seen["kind"], static_cast<long>(Kind::IcmpError)) << *result;
    EXPECT_EQ(seen["socket"], static_cast<long>(c.socket.kind)) << *result;
    EXPECT_EQ(seen["error"], c.error) << *result;
    EXPECT_EQ(seen["v6"], 1) << *result;
    EXPECT_EQ(seen["reason"], static_cast<long>(c.reason)) << *result;
    EXPECT_EQ(seen["fromRouter"], 1) << *result;
    EXPECT_LT(seen["send"], 1000) << *result;
    EXPECT_EQ(seen["answered"], 0) << *result;
    // Under 5000 ms, against the 6000 ms a silent target takes over three attempts.
    EXPECT_LT(seen["probe"], 5000) << *result;  // a silent target takes 6 s
}

INSTANTIATE_TEST_SUITE_P(
    , Refusal6,
    ::testing::Values(Refusal6Case{"PingSocketNoRoute", kSocketKinds[0], "2001:db8:1::7", 0x0100,
                                   EchoReason::NetworkUnreachable},
                      Refusal6Case{"RawSocketNoRoute", kSocketKinds[1], "2001:db8:1::7", 0x0100,
                                   EchoReason::NetworkUnreachable},
                      Refusal6Case{"PingSocketProhibited", kSocketKinds[0], "2001:db8:2::7", 0x0101,
                                   EchoReason::AdministrativelyProhibited},
                      Refusal6Case{"RawSocketProhibited", kSocketKinds[1], "2001:db8:2::7", 0x0101,
                                   EchoReason::AdministrativelyProhibited}),
    [](const auto& info) { return std::string(info.param.name); });

// A host of the namespace's loopback that does not answer echoes itself;
// instead a raw socket bound to its address answers the first echo request
// to it with an echo reply of its own making, whose checksum is right or
// spoilt.
void ForgeOneReply(const char* host, bool rightChecksum, std::atomic<int>& ready) {
    // A raw ICMP socket bound to host sees ICMP sent to that address, with the IP header included,
    // and sends its forged reply from that address.
    const int s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = Address(host);
    // ready tells the waiting test thread the outcome: 1 when bound, -1 when the socket or bind
    // failed, in which case the test reports SKIP.
    ready = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0 ? 1 : -1;
    if (ready < 0) return;
    uint8_t packet[2048];
    // Gives up after 3 s. Each poll waits at most 100 ms, so the deadline is checked often.
    for (auto end = Clock::now() + std::chrono::seconds(3); Clock::now() < end;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        const ssize_t n = recv(s, packet, sizeof packet, 0);
        // ParseRawIcmpPacket rejects packets that are short, not ICMP or badly checksummed. A
        // failed recv is passed on as a length of 0.
        const std::optional<RawIcmpPacket> request = ParseRawIcmpPacket(packet, n > 0 ? static_cast<size_t>(n) : 0);
        iphdr ip;
        memcpy(&ip, packet, sizeof ip);
        // Other ICMP on the loopback, such as the reply sent below, is skipped: only an echo
        // request to the bound host is answered.
        if (!request || request->icmp[0] != ICMP_ECHO || ip.daddr != self.sin_addr.s_addr) continue;
        // The reply copies the request's ICMP bytes, so identifier, sequence and payload match the
        // echo sent, and only the type changes.
        std::string reply(reinterpret_cast<const char*>(request->icmp), request->length);
        reply[0] = ICMP_ECHOREPLY;
        // The checksum field is zeroed before the sum, so the request's old checksum does not
        // count in it.
        reply[2] = reply[3] = 0;
        // XOR with 0x5a5a changes the sum when a spoilt checksum is wanted; the right one is kept
        // otherwise.
        const uint16_t sum = InternetChecksum(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()) ^
                             (rightChecksum ? 0 : 0x5a5a);
        // Written high byte first, the same way Checksummed stores it.
        reply[2] = static_cast<char>(sum >> 8);
        reply[3] = static_cast<char>(sum & 0xff);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // Sent back to the request's source address.
        to.sin_addr.s_addr = ip.saddr;
        sendto(s, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        break;
    }
    close(s);
}

// The same over ICMPv6 on ::1 (which then does not answer echoes itself):
// the reply goes out with an IPv6 header of our own making, so that its
// checksum is ours too and not the kernel's.
void ForgeOneReply6(bool rightChecksum, std::atomic<int>& ready) {
    // in sees ICMPv6 messages without their IPv6 header. out sends whole packets whose IPv6 header
    // this code writes.
    const int in = socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    const int out = socket(AF_INET6, SOCK_RAW, IPPROTO_RAW);  // the IPv6 header included
    // Both sockets are needed. ready stays 1 unless a socket failed here or the send below fails,
    // and the loop runs only while it is 1.
    ready = in >= 0 && out >= 0 ? 1 : -1;
    uint8_t message[2048];
    for (auto end = Clock::now() + std::chrono::seconds(3); ready > 0 && Clock::now() < end;) {
        pollfd p{in, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        const ssize_t n = recv(in, message, sizeof message, 0);
        // Only an echo request of exactly 8 + 43 = 51 bytes, the size ours have, is answered.
        if (n != static_cast<ssize_t>(sizeof(icmp6_hdr) + kPayload.size()) || message[0] != ICMP6_ECHO_REQUEST)
            continue;
        std::string reply(reinterpret_cast<const char*>(message), static_cast<size_t>(n));
        // Type set to echo reply; identifier, sequence and payload stay as copied from the
        // request.
        reply[0] = static_cast<char>(ICMP6_ECHO_REPLY);
        reply[2] = reply[3] = 0;
        // The checksum covers a pseudo-header: source, destination, length
        // and next header.
        ip6_hdr ip{};
        // The version sits in the top four bits of ip6_vfc; the traffic class and flow label stay
        // zero.
        ip.ip6_vfc = 6 << 4;
        // The payload length is the length of the ICMPv6 message alone, not counting the 40-byte
        // header.
        ip.ip6_plen = htons(static_cast<uint16_t>(reply.size()));
        ip.ip6_nxt = IPPROTO_ICMPV6;
        ip.ip6_hlim = 64;
        ip.ip6_src = in6addr_loopback;
        ip.ip6_dst = in6addr_loopback;
        // ip6_src and ip6_dst lie next to each other in ip6_hdr, so 32 bytes from ip6_src take
        // both addresses.
        std::string pseudo(reinterpret_cast<const char*>(&ip.ip6_src), 32);
        // The pseudo-header holds the length as 32 bits in network order, then three zero bytes
        // and the next-header value, followed by the message, whose checksum field is still zero.
        const uint32_t length = htonl(static_cast<uint32_t>(reply.size()));
        pseudo += std::string(reinterpret_cast<const char*>(&length), 4) + std::string(3, '\0') +
                  static_cast<char>(IPPROTO_ICMPV6) + reply;
        const uint16_t sum = InternetChecksum(reinterpret_cast<const uint8_t*>(pseudo.data()), pseudo.size()) ^
                             (rightChecksum ? 0 : 0x5a5a);
        reply[2] = static_cast<char>(sum >> 8);
        reply[3] = static_cast<char>(sum & 0xff);
        const std::string packet = std::string(reinterpret_cast<const char*>(&ip), sizeof ip) + reply;
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_addr = in6addr_loopback;
        // A failed send sets ready to -1, so the test reports SKIP instead of a time-out it did
        // not cause.
        if (sendto(out, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) ready = -1;
        break;
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
}

struct ChecksumCase {
    // The socket kind the facility must choose, whether the forged checksum is right, the kind
    // Echo must return, and whether the exchange is over IPv6.
    const char* name;
    SocketKindCase socket;
    bool rightChecksum;
    Kind expected;
    bool v6 = false;
};
void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }

class ForgedReply : public ::testing::TestWithParam<ChecksumCase> {};

// The kernel drops a bad checksum before a ping socket sees the message; a
// raw ICMP socket gets it anyway, and the facility must drop it itself; a
// raw ICMPv6 socket has the kernel check it before the message is queued.
TEST_P(ForgedReply, CountsOnlyWithARightChecksum) {
    // Both kernels ignore echo requests, so the forger's reply is the only one. The result is
    // either "result <kind>", "SKIP", or a kind line that makes the comparison fail and shows the
    // kind in its message.
    const ChecksumCase& c = GetParam();
    auto result = InFreshNetwork([&c] {
        if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", c.socket.pingGroupRange) ||
            !WriteSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1") ||
            !WriteSysctl("/proc/sys/net/ipv6/icmp/echo_ignore_all", "1"))
            return std::string("SKIP");
        IcmpEchoSocket echo;
        // A socket of an unexpected kind is reported instead of tested, since the case would test
        // the other kind.
        if (echo.SocketKind() != c.socket.kind) return "kind " + std::to_string(static_cast<int>(echo.SocketKind()));
        std::atomic<int> ready{0};
        // The forger must be listening before the echo goes out, so the loop below waits until it
        // sets ready to 1 or -1.
        std::thread forger = c.v6 ? std::thread(ForgeOneReply6, c.rightChecksum, std::ref(ready))
                                  : std::thread(ForgeOneReply, "127.0.0.20", c.rightChecksum, std::ref(ready));
        while (ready == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const IpAddress destination = c.v6 ? IpAddress::V6(in6addr_loopback) : Ip("127.0.0.20");
        // One attempt of 1000 ms. A right checksum must give Answered; a spoilt one must be
        // dropped and give TimedOut.
        const EchoResult r = echo.Echo(destination, kPayload, std::chrono::milliseconds(1000));
        // Joining before ready is read catches a send failure the forger reported after the echo.
        forger.join();
        // The IPv6 socket is opened by the echo itself, so its kind can be checked only now.
        if (c.v6 && echo.SocketKind(AF_INET6) != c.socket.kind)
            return "kind6 " + std::to_string(static_cast<int>(echo.SocketKind(AF_INET6)));
        return ready < 0 ? std::string("SKIP") : "result " + std::to_string(static_cast<int>(r.kind));
    });
    if (!result) GTEST_SKIP() << "network namespaces are not available";
    EXPECT_EQ(*result, "result " + std::to_string(static_cast<int>(c.expected)));
}

// The suite is instantiated with both socket kinds; each is named PingSocket or RawSocket.
INSTANTIATE_TEST_SUITE_P(, EachSocketKind, ::testing::ValuesIn(kSocketKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pairing of family and socket kind is tried, right and spoilt; only the right checksum is
// ever answered.
INSTANTIATE_TEST_SUITE_P(
    , ForgedReply,
    ::testing::Values(ChecksumCase{"RawSocketRightChecksum", kSocketKinds[1], true, Kind::Answered},
                      ChecksumCase{"RawSocketBadChecksum", kSocketKinds[1], false, Kind::TimedOut},
                      ChecksumCase{"PingSocketRightChecksum", kSocketKinds[0], true, Kind::Answered},
                      ChecksumCase{"PingSocketBadChecksum", kSocketKinds[0], false, Kind::TimedOut},
                      ChecksumCase{"V6RawSocketRightChecksum", kSocketKinds[1], true, Kind::Answered, true},
                      ChecksumCase{"V6RawSocketBadChecksum", kSocketKinds[1], false, Kind::TimedOut, true},
                      ChecksumCase{"V6PingSocketRightChecksum", kSocketKinds[0], true, Kind::Answered, true},
                      ChecksumCase{"V6PingSocketBadChecksum", kSocketKinds[0], false, Kind::TimedOut, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither a ping socket (group outside the range) nor a raw socket (no
// CAP_NET_RAW): there is no facility and the probe is unanswered.
TEST(IcmpEchoSocket, NoSocketKindLeavesNoFacility) {
    // Both paths are closed here: the ping range admits no group, and CAP_NET_RAW is dropped from
    // this process before the socket is made.
    auto result = InFreshNetwork([] {
        if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", kPingSocketsRefused)) return std::string("SKIP");
        // Version 3 of the capability interface uses two data structs of 32 bits each. CAP_NET_RAW
        // is below 32, so its bit sits in data[0].
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) return std::string("SKIP");
        // Dropping the capability from permitted as well as effective means it cannot be raised
        // again.
        data[0].effective &= ~(1u << CAP_NET_RAW);
        data[0].permitted &= ~(1u << CAP_NET_RAW);
        if (syscall(SYS_capset, &header, data) != 0) return std::string("SKIP");
        IcmpEchoSocket echo;
        EchoResult last;
        const bool answered = ProbeEcho(echo, "127.0.0.1", &last);
        std::ostringstream out;
        // The kind, the answer flag and the last kind are written with no separators; the expected
        // string is built the same way.
        out << static_cast<int>(echo.SocketKind()) << answered << static_cast<int>(last.kind);
        return out.str();
    });
    if (!result) GTEST_SKIP() << "network namespaces are not available";
    EXPECT_EQ(*result, std::to_string(static_cast<int>(IcmpEchoSocket::Kind::None)) + "0" +
                           std::to_string(static_cast<int>(Kind::NoFacility)));
}

// ---- Which ICMP messages are ours ------------------------------------------

std::string IcmpHeader(uint8_t type, uint8_t code, uint16_t id, uint16_t seq) {
    // Identifier and sequence go in network byte order; the checksum stays zero, which Checksummed
    // fills in where it is needed.
    icmphdr h{};
    h.type = type;
    h.code = code;
    h.un.echo.id = htons(id);
    h.un.echo.sequence = htons(seq);
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

// `icmp` with its checksum filled in.
std::string Checksummed(std::string icmp) {
    // Zeroes the checksum field first, so an old value in bytes 2 and 3 does not enter the sum.
    icmp[2] = icmp[3] = 0;
    const uint16_t sum = InternetChecksum(reinterpret_cast<const uint8_t*>(icmp.data()), icmp.size());
    icmp[2] = static_cast<char>(sum >> 8);
    icmp[3] = static_cast<char>(sum & 0xff);
    return icmp;
}

std::string IpHeader(const char* from, const char* to, uint8_t protocol = IPPROTO_ICMP, uint8_t ihl = 5) {
    // Only the version, header length, protocol and addresses are set; the total length and
    // checksum stay zero. ihl counts 4-byte words, so 5 gives 20 bytes, while 15 claims 60 bytes
    // that the following data does not have.
    iphdr h{};
    h.version = 4;
    h.ihl = ihl;
    h.protocol = protocol;
    h.saddr = Address(from);
    h.daddr = Address(to);
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

const char* const kDevice = "127.0.0.10";
// The target kDevice, identifier 0x1234 and sequence 2. The cases below change each of these in
// turn to show that any difference makes a message unrelated.
const EchoExpectation kExpected{IpAddress::V4(Address(kDevice)), 0x1234, 2};
// Our echo request as it would be quoted back inside an ICMP error.
const std::string kOurEcho = IcmpHeader(ICMP_ECHO, 0, 0x1234, 2);

// The same for ICMPv6, whose messages carry no checksum of their own here:
// it covers a pseudo-header, and the kernel checks it.
std::string Icmp6Header(uint8_t type, uint8_t code, uint16_t id, uint16_t seq) {
    // Identifier and sequence in network order, checksum left zero.
    icmp6_hdr h{};
    h.icmp6_type = type;
    h.icmp6_code = code;
    h.icmp6_id = htons(id);
    h.icmp6_seq = htons(seq);
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

std::string Ip6Header(const char* from, const char* to, uint8_t next = IPPROTO_ICMPV6) {
    ip6_hdr h{};
    h.ip6_vfc = 6 << 4;
    h.ip6_nxt = next;
    h.ip6_hlim = 64;
    // The payload length is fixed at 8 + 43 bytes, whatever the case puts after the header.
    h.ip6_plen = htons(sizeof(icmp6_hdr) + kPayload.size());
    h.ip6_src = Ip(from).v6;
    h.ip6_dst = Ip(to).v6;
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

const char* const kDevice6 = "2001:db8::10";
// The IPv6 counterpart of kExpected, with the same identifier and sequence.
const EchoExpectation kExpected6{Ip(kDevice6), 0x1234, 2};
const std::string kOurEcho6 = Icmp6Header(ICMP6_ECHO_REQUEST, 0, 0x1234, 2);
// A link-local device on the link with index 1.
const EchoExpectation kExpectedLinkLocal{Ip("fe80::10%1"), 0x1234, 2};

struct MatchCase {
    // source is the sender as the socket reported it; icmp is the message as received; error is
    // the expected type << 8 | code when the match is Refused; expected defaults to the IPv4
    // target.
    const char* name;
    const char* source;
    std::string icmp;
    EchoMatch match;
    uint16_t error;  // type << 8 | code, for Refused
    EchoExpectation expected = kExpected;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MatchEcho : public ::testing::TestWithParam<MatchCase> {};

// MatchEchoMessage sees only the sender and the ICMP bytes, so these cases cover what it decides
// from them alone.
TEST_P(MatchEcho, TellsOurRepliesFromTheRest) {
    const MatchCase& c = GetParam();
    IcmpError error;
    EXPECT_EQ(MatchEchoMessage(c.expected, Ip(c.source), reinterpret_cast<const uint8_t*>(c.icmp.data()),
                               c.icmp.size(), &error),
              c.match);
    // The error is filled in only for a Refused match, and its v6 flag must follow the family of
    // the expected target.
    if (c.match == EchoMatch::Refused) {
        EXPECT_EQ(error.type << 8 | error.code, c.error);
        EXPECT_EQ(error.v6, c.expected.destination.IsV6());
    }
}

// A reply matches only from the target with our identifier and sequence. A looped-back request, or
// a message shorter than 8 bytes, is unrelated. An error counts when it quotes an ICMP echo
// request to the target carrying our identifier and sequence, whoever sent it. A quote of 6 bytes,
// a header length beyond the data, an IPv4-mapped sender or an IPv4 quote inside ICMPv6 all make
// it unrelated.
INSTANTIATE_TEST_SUITE_P(
    , MatchEcho,
    ::testing::Values(
        MatchCase{"OurReply", kDevice, IcmpHeader(ICMP_ECHOREPLY, 0, 0x1234, 2) + kPayload, EchoMatch::Answered, 0},
        MatchCase{"ReplyFromAnotherHost", "127.0.0.11", IcmpHeader(ICMP_ECHOREPLY, 0, 0x1234, 2),
                  EchoMatch::Unrelated, 0},
        MatchCase{"ReplyToAnotherProber", kDevice, IcmpHeader(ICMP_ECHOREPLY, 0, 0x4321, 2), EchoMatch::Unrelated,
                  0},
        MatchCase{"LateReplyToAnEarlierEcho", kDevice, IcmpHeader(ICMP_ECHOREPLY, 0, 0x1234, 1),
                  EchoMatch::Unrelated, 0},
        MatchCase{"OurOwnRequestLoopedBack", kDevice, kOurEcho + kPayload, EchoMatch::Unrelated, 0},
        MatchCase{"ReplyCutShort", kDevice, IcmpHeader(ICMP_ECHOREPLY, 0, 0x1234, 2).substr(0, 7),
                  EchoMatch::Unrelated, 0},
        MatchCase{"HostUnreachableAboutOurEcho", "127.0.0.1",
                  IcmpHeader(ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0) + IpHeader("127.0.0.1", kDevice) + kOurEcho,
                  EchoMatch::Refused, 0x0301},
        MatchCase{"TimeExceededAboutOurEcho", "127.0.0.99",
                  IcmpHeader(ICMP_TIME_EXCEEDED, 0, 0, 0) + IpHeader("127.0.0.1", kDevice) + kOurEcho,
                  EchoMatch::Refused, 0x0b00},
        MatchCase{"UnreachableAboutAnotherProbersEcho", "127.0.0.1",
                  IcmpHeader(ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0) + IpHeader("127.0.0.1", kDevice) +
                      IcmpHeader(ICMP_ECHO, 0, 0x4321, 2),
                  EchoMatch::Unrelated, 0},
        MatchCase{"UnreachableAboutAnEchoToAnotherHost", "127.0.0.1",
                  IcmpHeader(ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0) + IpHeader("127.0.0.1", "127.0.0.11") +
                      kOurEcho,
                  EchoMatch::Unrelated, 0},
        MatchCase{"UnreachableAboutAUdpDatagram", "127.0.0.1",
                  IcmpHeader(ICMP_DEST_UNREACH, ICMP_PORT_UNREACH, 0, 0) +
                      IpHeader("127.0.0.1", kDevice, IPPROTO_UDP) + kOurEcho,
                  EchoMatch::Unrelated, 0},
        MatchCase{"UnreachableQuotingTooLittle", "127.0.0.1",
                  IcmpHeader(ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0) + IpHeader("127.0.0.1", kDevice) +
                      kOurEcho.substr(0, 6),
                  EchoMatch::Unrelated, 0},
        MatchCase{"UnreachableWithABadHeaderLength", "127.0.0.1",
                  IcmpHeader(ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0) +
                      IpHeader("127.0.0.1", kDevice, IPPROTO_ICMP, 15) + kOurEcho,
                  EchoMatch::Unrelated, 0},
        MatchCase{"ReplyFromTheDeviceOverIpv6", "::ffff:127.0.0.10", IcmpHeader(ICMP_ECHOREPLY, 0, 0x1234, 2),
                  EchoMatch::Unrelated, 0},
        // ICMPv6
        MatchCase{"V6OurReply", kDevice6, Icmp6Header(ICMP6_ECHO_REPLY, 0, 0x1234, 2) + kPayload, EchoMatch::Answered,
                  0, kExpected6},
        MatchCase{"V6ReplyFromAnotherHost", "2001:db8::11", Icmp6Header(ICMP6_ECHO_REPLY, 0, 0x1234, 2),
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6ReplyToAnotherProber", kDevice6, Icmp6Header(ICMP6_ECHO_REPLY, 0, 0x4321, 2),
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6LateReplyToAnEarlierEcho", kDevice6, Icmp6Header(ICMP6_ECHO_REPLY, 0, 0x1234, 1),
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6ReplyFromAnIpv4Source", "127.0.0.10", Icmp6Header(ICMP6_ECHO_REPLY, 0, 0x1234, 2),
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6IcmpEchoReplyType", kDevice6, IcmpHeader(ICMP_ECHOREPLY, 0, 0x1234, 2), EchoMatch::Unrelated, 0,
                  kExpected6},
        MatchCase{"V6OurOwnRequestLoopedBack", kDevice6, kOurEcho6 + kPayload, EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6ReplyCutShort", kDevice6, Icmp6Header(ICMP6_ECHO_REPLY, 0, 0x1234, 2).substr(0, 7),
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6LinkLocalReplyOnItsLink", "fe80::10%1", Icmp6Header(ICMP6_ECHO_REPLY, 0, 0x1234, 2),
                  EchoMatch::Answered, 0, kExpectedLinkLocal},
        MatchCase{"V6LinkLocalReplyOnAnotherLink", "fe80::10%2", Icmp6Header(ICMP6_ECHO_REPLY, 0, 0x1234, 2),
                  EchoMatch::Unrelated, 0, kExpectedLinkLocal},
        MatchCase{"V6NoRouteAboutOurEcho", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_NOROUTE, 0, 0) + Ip6Header("2001:db8::1", kDevice6) +
                      kOurEcho6 + kPayload,
                  EchoMatch::Refused, 0x0100, kExpected6},
        MatchCase{"V6AddressUnreachableQuotingTheHeadersOnly", kDevice6,
                  Icmp6Header(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_ADDR, 0, 0) + Ip6Header("2001:db8::1", kDevice6) +
                      kOurEcho6,
                  EchoMatch::Refused, 0x0103, kExpected6},
        MatchCase{"V6PacketTooBigAboutOurEcho", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_PACKET_TOO_BIG, 0, 0, 1280) + Ip6Header("2001:db8::1", kDevice6) + kOurEcho6,
                  EchoMatch::Refused, 0x0200, kExpected6},
        MatchCase{"V6TimeExceededAboutOurEcho", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_TIME_EXCEEDED, 0, 0, 0) + Ip6Header("2001:db8::1", kDevice6) + kOurEcho6,
                  EchoMatch::Refused, 0x0300, kExpected6},
        MatchCase{"V6ParameterProblemAboutOurEcho", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_PARAM_PROB, 1, 0, 40) + Ip6Header("2001:db8::1", kDevice6) + kOurEcho6,
                  EchoMatch::Refused, 0x0401, kExpected6},
        MatchCase{"V6UnreachableAboutAnotherProbersEcho", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_DST_UNREACH, 0, 0, 0) + Ip6Header("2001:db8::1", kDevice6) +
                      Icmp6Header(ICMP6_ECHO_REQUEST, 0, 0x4321, 2),
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6UnreachableAboutAnEchoToAnotherHost", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_DST_UNREACH, 0, 0, 0) + Ip6Header("2001:db8::1", "2001:db8::11") + kOurEcho6,
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6UnreachableAboutAnEchoReply", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_DST_UNREACH, 0, 0, 0) + Ip6Header("2001:db8::1", kDevice6) +
                      Icmp6Header(ICMP6_ECHO_REPLY, 0, 0x1234, 2),
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6UnreachableAboutAUdpDatagram", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_NOPORT, 0, 0) +
                      Ip6Header("2001:db8::1", kDevice6, IPPROTO_UDP) + kOurEcho6,
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6UnreachableQuotingTooLittle", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_DST_UNREACH, 0, 0, 0) + Ip6Header("2001:db8::1", kDevice6) + kOurEcho6.substr(0, 6),
                  EchoMatch::Unrelated, 0, kExpected6},
        MatchCase{"V6UnreachableQuotingAnIpv4Packet", "2001:db8:ff::2",
                  Icmp6Header(ICMP6_DST_UNREACH, 0, 0, 0) + IpHeader("127.0.0.1", kDevice) + kOurEcho6 +
                      std::string(40, '\0'),
                  EchoMatch::Unrelated, 0, kExpected6}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What a raw socket delivers ---------------------------------------------

struct RawCase {
    // packet is a whole IPv4 packet as a raw socket delivers it; accepted says whether
    // ParseRawIcmpPacket must return the message.
    const char* name;
    std::string packet;
    bool accepted;
};
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

// A reply with a right checksum, which all the cases below change or cut.
const std::string kGoodReply = Checksummed(IcmpHeader(ICMP_ECHOREPLY, 0, 0x1234, 2) + kPayload);

std::string Spoilt(std::string icmp, size_t at) {
    // Flips the lowest bit of one byte. For example, at 2 it changes the checksum, at 5 the
    // identifier, and at 20 the payload, which begins at byte 8.
    icmp[at] = static_cast<char>(icmp[at] ^ 0x01);
    return icmp;
}

class RawPacket : public ::testing::TestWithParam<RawCase> {};

// An accepted packet gives the source from its IP header and a pointer into the buffer just past
// the 20-byte header, with the rest of the bytes as its length, and the message then matches as
// our reply.
TEST_P(RawPacket, GivesTheMessageOnlyWhenWholeAndChecksummed) {
    const RawCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.packet.data());
    const std::optional<RawIcmpPacket> message = ParseRawIcmpPacket(bytes, c.packet.size());
    ASSERT_EQ(message.has_value(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(message->source, Address(kDevice));
        EXPECT_EQ(message->icmp, bytes + sizeof(iphdr));
        EXPECT_EQ(message->length, c.packet.size() - sizeof(iphdr));
        EXPECT_EQ(MatchEchoMessage(kExpected, IpAddress::V4(message->source), message->icmp, message->length),
                  EchoMatch::Answered);
    }
}

// OddLength adds a byte and checksums again, so a message of odd length must still pass. Changing
// any byte without fixing the checksum is refused. The two header cases are refused because the
// protocol is UDP or the claimed 60-byte header runs past the packet, and NoIpHeader because 12
// bytes cannot hold a 20-byte header.
INSTANTIATE_TEST_SUITE_P(
    , RawPacket,
    ::testing::Values(
        RawCase{"OurReply", IpHeader(kDevice, "127.0.0.1") + kGoodReply, true},
        RawCase{"OddLength", IpHeader(kDevice, "127.0.0.1") + Checksummed(kGoodReply + "x"), true},
        RawCase{"ChecksumSpoilt", IpHeader(kDevice, "127.0.0.1") + Spoilt(kGoodReply, 2), false},
        RawCase{"PayloadAltered", IpHeader(kDevice, "127.0.0.1") + Spoilt(kGoodReply, 20), false},
        RawCase{"IdentifierAltered", IpHeader(kDevice, "127.0.0.1") + Spoilt(kGoodReply, 5), false},
        RawCase{"CutShort", IpHeader(kDevice, "127.0.0.1") + kGoodReply.substr(0, 7), false},
        RawCase{"NotIcmp", IpHeader(kDevice, "127.0.0.1", IPPROTO_UDP) + kGoodReply, false},
        RawCase{"HeaderLongerThanThePacket", IpHeader(kDevice, "127.0.0.1", IPPROTO_ICMP, 15) + kGoodReply.substr(0, 8),
                false},
        RawCase{"NoIpHeader", kGoodReply.substr(0, 12), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
