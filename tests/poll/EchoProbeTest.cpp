// The echo probe: its attempts and time-outs (with a facility of the test's
// own), the real ICMP sockets on loopback and in network namespaces of the
// test's own, and the rule that tells our replies from other ICMP traffic.
#include "FakeEcho.h"
#include "FreshNetwork.h"
#include "IcmpFunctions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>

namespace {

uint32_t Address(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

const std::string kPayload(kEchoRequestData, sizeof kEchoRequestData);

// ---- The attempts, with a facility of the test's own ------------------------

TEST(ProbeEcho, AttemptsAndTimeouts) {
    const uint32_t unreachable = 3u << 8 | 1;
    struct Case {
        const char* name;
        std::vector<uint32_t> replies;
        bool answered;
        std::vector<uint32_t> timeouts;
    } cases[] = {
        {"answered at once", {kIcmpSuccess}, true, {1000}},
        {"answered at the third echo", {unreachable, unreachable, kIcmpSuccess}, true, {1000, 2000, 3000}},
        {"silent", {}, false, {1000, 2000, 3000}},
        {"unreachable every time", {unreachable, unreachable, unreachable}, false, {1000, 2000, 3000}},
        {"unreachable, then answered", {unreachable, kIcmpSuccess}, true, {1000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEcho::Reset(c.replies);
        IcmpFunctions f;
        FakeEcho::Load(f);
        EXPECT_EQ(ProbeEcho(f, "127.0.0.10"), c.answered);
        EXPECT_EQ(FakeEcho::timeouts, c.timeouts);
        EXPECT_EQ(FakeEcho::destinations, std::vector<uint32_t>(c.timeouts.size(), Address("127.0.0.10")));
        EXPECT_EQ(FakeEcho::payloads, std::vector<std::string>(c.timeouts.size(), kPayload));
        EXPECT_EQ(FakeEcho::opened, 1);
        EXPECT_EQ(FakeEcho::closed, 1);
    }
    EXPECT_EQ(kPayload.size(), 43u);
    EXPECT_EQ(kPayload.back(), '\0');
}

TEST(ProbeEcho, SendsNothingWithoutFacilityHandleOrAddress) {
    struct Case {
        const char* name;
        bool withSend;
        bool failCreate;
        const char* target;
        int opened;
    } cases[] = {
        {"send operation missing", false, false, "127.0.0.10", 0},
        {"no handle", true, true, "127.0.0.10", 0},
        // Not dotted IPv4: it would otherwise turn into the broadcast address.
        {"host name", true, false, "nohost", 0},
        {"empty target", true, false, "", 0},
        {"target with a path", true, false, "127.0.0.10/public", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEcho::AnswerAll();
        FakeEcho::failCreate = c.failCreate;
        IcmpFunctions f;
        FakeEcho::Load(f);
        if (!c.withSend) f.send = nullptr;
        EXPECT_FALSE(ProbeEcho(f, c.target));
        EXPECT_TRUE(FakeEcho::timeouts.empty());
        EXPECT_EQ(FakeEcho::opened, c.opened);
        EXPECT_EQ(FakeEcho::closed, 0);
    }
}

// ---- Real ICMP sockets -----------------------------------------------------

TEST(ProbeEcho, LoopbackAnswersTheFirstEcho) {
    IcmpFunctions f;
    f.Load();
    ASSERT_TRUE(f.Usable()) << "tests run as root, so at least a raw ICMP socket is permitted";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ProbeEcho(f, "127.0.0.10"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    f.Release();
    EXPECT_EQ(f.facility, IcmpFunctions::Facility::None);
}

// Counts the echo requests with our payload that reach `destination`, as a
// raw socket of the namespace sees them.
int CountEchoRequests(int rawSocket, uint32_t destination) {
    int count = 0;
    unsigned char packet[2048];
    while (true) {
        pollfd p{rawSocket, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) return count;
        const ssize_t n = recv(rawSocket, packet, sizeof packet, 0);
        if (n < 20) continue;
        const size_t ip = static_cast<size_t>(packet[0] & 0x0f) * 4;
        uint32_t to;
        memcpy(&to, packet + 16, 4);
        if (static_cast<size_t>(n) == ip + 8 + kPayload.size() && to == destination && packet[ip] == 8 &&
            memcmp(packet + ip + 8, kPayload.data(), kPayload.size()) == 0)
            ++count;
    }
}

// With either socket kind: the namespace's loopback answers at once; once it
// ignores echoes, the probe sends exactly three and gives up after about 6 s.
TEST(ProbeEcho, BothSocketKindsInANamespace) {
    struct Case {
        const char* pingGroupRange;
        IcmpFunctions::Facility facility;
    } cases[] = {
        {"0 2147483647", IcmpFunctions::Facility::PingSocket},
        {"1 0", IcmpFunctions::Facility::RawSocket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pingGroupRange);
        auto result = InFreshNetwork([&c] {
            if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", c.pingGroupRange)) return std::string("SKIP");
            std::ostringstream out;
            IcmpFunctions f;
            f.Load();
            out << "facility " << static_cast<int>(f.facility) << "\n";
            out << "answered " << ProbeEcho(f, "127.0.0.10") << "\n";

            if (!WriteSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) return std::string("SKIP");
            const int counter = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            const auto start = std::chrono::steady_clock::now();
            const bool silentAnswered = ProbeEcho(f, "127.0.0.20");
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            out << "silent " << silentAnswered << "\n";
            out << "elapsed " << elapsed << "\n";
            out << "echoes " << CountEchoRequests(counter, Address("127.0.0.20")) << "\n";
            close(counter);
            return out.str();
        });
        if (!result) GTEST_SKIP() << "network namespaces are not available";
        std::istringstream in(*result);
        std::string key;
        long facility = -1, answered = -1, silent = -1, elapsed = -1, echoes = -1;
        in >> key >> facility >> key >> answered >> key >> silent >> key >> elapsed >> key >> echoes;
        EXPECT_EQ(facility, static_cast<long>(c.facility)) << *result;
        EXPECT_EQ(answered, 1) << *result;
        EXPECT_EQ(silent, 0) << *result;
        EXPECT_EQ(echoes, 3) << *result;
        EXPECT_GE(elapsed, 5900) << *result;
        EXPECT_LT(elapsed, 9000) << *result;
    }
}

// Neither a ping socket (group outside the range) nor a raw socket (no
// CAP_NET_RAW): the operations stay missing and the probe is unanswered.
TEST(ProbeEcho, NoSocketKindLeavesTheFacilityMissing) {
    auto result = InFreshNetwork([] {
        if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", "1 0")) return std::string("SKIP");
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) return std::string("SKIP");
        data[0].effective &= ~(1u << CAP_NET_RAW);
        data[0].permitted &= ~(1u << CAP_NET_RAW);
        if (syscall(SYS_capset, &header, data) != 0) return std::string("SKIP");
        IcmpFunctions f;
        f.Load();
        std::ostringstream out;
        out << f.Usable() << (f.create == nullptr) << (f.send == nullptr) << (f.close == nullptr)
            << static_cast<int>(f.facility) << ProbeEcho(f, "127.0.0.1");
        return out.str();
    });
    if (!result) GTEST_SKIP() << "network namespaces are not available";
    EXPECT_EQ(*result, "011100");
}

// A second namespace of the test's own, linked to the calling one by a veth
// pair, that routes for it and answers echoes to 198.51.100.0/24 with "host
// unreachable".  Nothing leaves the two namespaces.
class UnreachableRouter {
public:
    bool Start() {
        if (pipe(toParent) != 0 || pipe(toRouter) != 0) return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            close(toParent[0]);
            close(toRouter[1]);
            char c = 'n';
            if (unshare(CLONE_NEWNET) == 0) c = 'y';
            if (write(toParent[1], &c, 1) != 1 || c != 'y') _exit(1);
            if (read(toRouter[0], &c, 1) != 1) _exit(1);
            const bool ok = system("ip link set lo up && ip addr add 192.0.2.2/24 dev vb && ip link set vb up && "
                                   "ip route add unreachable 198.51.100.0/24") == 0 &&
                            WriteSysctl("/proc/sys/net/ipv4/ip_forward", "1");
            c = ok ? 'y' : 'n';
            if (write(toParent[1], &c, 1) != 1) _exit(1);
            while (read(toRouter[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(toParent[1]);
        close(toRouter[0]);
        char c = 'n';
        if (read(toParent[0], &c, 1) != 1 || c != 'y') return false;
        const std::string link = "ip link add va type veth peer name vb netns " + std::to_string(pid) +
                                 " && ip addr add 192.0.2.1/24 dev va && ip link set va up && "
                                 "ip route add 198.51.100.0/24 via 192.0.2.2";
        if (system(link.c_str()) != 0) return false;
        c = 'g';
        if (write(toRouter[1], &c, 1) != 1) return false;
        return read(toParent[0], &c, 1) == 1 && c == 'y';
    }
    ~UnreachableRouter() {
        if (toRouter[1] >= 0) close(toRouter[1]);  // the router ends, and its namespace with it
        if (toParent[0] >= 0) close(toParent[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }

private:
    int toParent[2] = {-1, -1};
    int toRouter[2] = {-1, -1};
    pid_t pid = -1;
};

// An unreachable answer ends an attempt at once and counts as unanswered,
// with either socket kind.  (The router's kernel sends about one such answer
// a second, so later attempts of the probe may wait out their time.)
TEST(ProbeEcho, UnreachableAnswersAreUnanswered) {
    for (const char* range : {"0 2147483647", "1 0"}) {
        SCOPED_TRACE(range);
        auto result = InFreshNetwork([range] {
            if (!WriteSysctl("/proc/sys/net/ipv4/ping_group_range", range)) return std::string("SKIP");
            UnreachableRouter router;
            if (!router.Start()) return std::string("SKIP");
            std::ostringstream out;
            IcmpFunctions f;
            f.Load();
            IcmpHandle handle = f.create();
            uint8_t reply[kEchoReplyBufferSize];
            auto start = std::chrono::steady_clock::now();
            const uint32_t count = f.send(handle, Address("198.51.100.7"), kEchoRequestData, kEchoRequestSize,
                                          reply, sizeof reply, 3000);
            IcmpEchoReply record{};
            memcpy(&record, reply, sizeof record);
            const auto sendTime = std::chrono::steady_clock::now() - start;
            f.close(handle);
            out << "count " << count << "\nstatus " << record.status << "\nfrom "
                << (record.address == Address("192.0.2.2")) << "\nsend "
                << std::chrono::duration_cast<std::chrono::milliseconds>(sendTime).count() << "\n";
            start = std::chrono::steady_clock::now();
            out << "answered " << ProbeEcho(f, "198.51.100.7") << "\n";
            out << "probe "
                << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count()
                << "\n";
            return out.str();
        });
        if (!result) GTEST_SKIP() << "network namespaces or veth links are not available";
        std::istringstream in(*result);
        std::string key;
        long count = -1, status = -1, fromRouter = -1, sendMs = -1, answered = -1, probeMs = -1;
        in >> key >> count >> key >> status >> key >> fromRouter >> key >> sendMs >> key >> answered >> key >> probeMs;
        EXPECT_EQ(count, 1) << *result;
        EXPECT_EQ(status, 3 << 8 | 1) << *result;  // host unreachable
        EXPECT_EQ(fromRouter, 1) << *result;
        EXPECT_LT(sendMs, 1000) << *result;
        EXPECT_EQ(answered, 0) << *result;
        EXPECT_LT(probeMs, 5000) << *result;  // a silent target takes 6 s
    }
}

// ---- Which ICMP messages are ours ------------------------------------------

std::string IcmpHeader(uint8_t type, uint8_t code, uint16_t id, uint16_t seq) {
    return std::string{static_cast<char>(type), static_cast<char>(code), 0, 0, static_cast<char>(id >> 8),
                       static_cast<char>(id & 0xff), static_cast<char>(seq >> 8), static_cast<char>(seq & 0xff)};
}

std::string IpHeader(const char* from, const char* to, uint8_t protocol = 1, uint8_t ihl = 5) {
    std::string h(20, '\0');
    h[0] = static_cast<char>(0x40 | ihl);
    h[9] = static_cast<char>(protocol);
    uint32_t s = Address(from), d = Address(to);
    memcpy(&h[12], &s, 4);
    memcpy(&h[16], &d, 4);
    return h;
}

TEST(MatchEchoMessage, TellsOurRepliesFromTheRest) {
    const EchoExpectation expected{Address("127.0.0.10"), 0x1234, 2};
    const std::string ourEcho = IcmpHeader(8, 0, 0x1234, 2);
    const char* const device = "127.0.0.10";
    struct Case {
        const char* name;
        const char* source;
        std::string icmp;
        EchoMatch match;
        uint32_t status;
    } cases[] = {
        {"our reply", device, IcmpHeader(0, 0, 0x1234, 2) + kPayload, EchoMatch::Answered, 0},
        {"reply from another host", "127.0.0.11", IcmpHeader(0, 0, 0x1234, 2), EchoMatch::Unrelated, 0},
        {"reply to another prober", device, IcmpHeader(0, 0, 0x4321, 2), EchoMatch::Unrelated, 0},
        {"late reply to an earlier echo", device, IcmpHeader(0, 0, 0x1234, 1), EchoMatch::Unrelated, 0},
        {"our own request, looped back", device, ourEcho + kPayload, EchoMatch::Unrelated, 0},
        {"reply cut short", device, IcmpHeader(0, 0, 0x1234, 2).substr(0, 7), EchoMatch::Unrelated, 0},
        {"host unreachable about our echo", "127.0.0.1",
         IcmpHeader(3, 1, 0, 0) + IpHeader("127.0.0.1", device) + ourEcho, EchoMatch::Refused, 0x0301},
        {"time exceeded about our echo", "127.0.0.99",
         IcmpHeader(11, 0, 0, 0) + IpHeader("127.0.0.1", device) + ourEcho, EchoMatch::Refused, 0x0b00},
        {"unreachable about another prober's echo", "127.0.0.1",
         IcmpHeader(3, 1, 0, 0) + IpHeader("127.0.0.1", device) + IcmpHeader(8, 0, 0x4321, 2),
         EchoMatch::Unrelated, 0},
        {"unreachable about an echo to another host", "127.0.0.1",
         IcmpHeader(3, 1, 0, 0) + IpHeader("127.0.0.1", "127.0.0.11") + ourEcho, EchoMatch::Unrelated, 0},
        {"unreachable about a UDP datagram", "127.0.0.1",
         IcmpHeader(3, 3, 0, 0) + IpHeader("127.0.0.1", device, 17) + ourEcho, EchoMatch::Unrelated, 0},
        {"unreachable quoting too little", "127.0.0.1",
         IcmpHeader(3, 1, 0, 0) + IpHeader("127.0.0.1", device) + ourEcho.substr(0, 6), EchoMatch::Unrelated, 0},
        {"unreachable with a bad header length", "127.0.0.1",
         IcmpHeader(3, 1, 0, 0) + IpHeader("127.0.0.1", device, 1, 15) + ourEcho, EchoMatch::Unrelated, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t status = 0;
        EXPECT_EQ(MatchEchoMessage(expected, Address(c.source), reinterpret_cast<const uint8_t*>(c.icmp.data()),
                                   c.icmp.size(), status),
                  c.match);
        if (c.match == EchoMatch::Refused) {
            EXPECT_EQ(status, c.status);
        }
    }
}

}  // namespace
