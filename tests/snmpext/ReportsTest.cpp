// SPDX-License-Identifier: BSD-3-Clause
// Reports in reply to a request: whatever reports a peer sends, a
// synchronous request ends within its time-outs.  A small UDP responder on
// 127.0.0.45 answers every GET with usmStatsNotInTimeWindows reports.  The
// request runs in a child process, so a request that never ends fails the
// test instead of hanging it.
#include "Library.h"
#include "Peers.h"
#include "SnmpSession.h"
#include "UdpPeer.h"
#include "V3Message.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const char* const kApp = "BrenvikReportsTest";
const char* const kAddress = "127.0.0.45";
const std::string kEngine = Unhex("80001f8880feedface00000001");
constexpr long kTimeoutUs = 500000;

// A report whose only variable is usmStatsNotInTimeWindows.0 = 1.
std::string ReportPdu(long requestId) {
    return ber::Pdu(ber::kReport, requestId, {ber::VarBind("1.3.6.1.6.3.15.1.1.2.0", ber::Unsigned(ber::kCounter, 1))});
}

// The request ID of a v1/v2c GET, or the msgID and request ID of an
// unencrypted SNMPv3 one.
bool ReadRequest(const std::string& data, long& version, long& msgId, long& requestId) {
    ber::Element pdu;
    if (!ber::FindPdu(data, version, pdu) || pdu.tag != ber::kGetRequest || !ber::RequestIdOf(data, pdu, requestId))
        return false;
    v3::Message m;
    if (version == 3 && !v3::Parse(data, m)) return false;
    msgId = m.msgId;
    return true;
}

std::string Report(long version, long msgId, long requestId) {
    if (version == 3) return v3::Build(msgId, 0, kEngine, 1, 100, "", "", ber::ScopedPdu(kEngine, ReportPdu(requestId)));
    return ber::CommunityMessage(version, "public", ReportPdu(requestId));
}

// Answers each request with `perRequest` reports, as long as it runs.
class ReportingPeer {
public:
    bool Bind() { return socket.Bind(kAddress, 0); }
    void Start(int perRequest) {
        thread = std::thread([this, perRequest] {
            std::string data;
            sockaddr_in from{};
            while (!stop) {
                if (!socket.Receive(data, from, 100)) continue;
                long version = 0, msgId = 0, requestId = 0;
                if (!ReadRequest(data, version, msgId, requestId)) continue;
                ++requests;
                for (int i = 0; i < perRequest; ++i) socket.SendTo(Report(version, msgId, requestId), from);
            }
        });
    }
    ~ReportingPeer() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    uint16_t Port() const { return socket.Port(); }
    int Requests() const { return requests; }

private:
    UdpPeer socket;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
};

struct Case {
    const char* name;
    long version;    // SNMP_VERSION_*
    int retries;
    int perRequest;  // reports sent for each request received
};

class Reports : public ::testing::TestWithParam<Case> {};

// In a child process: one GET for sysDescr.0; exit status 0 when it ended
// without a response (as it must), 1 when it got one, 2 on set-up failure.
int RunGet(const Case& c, uint16_t port) {
    StartSnmpLibrary(kApp, nullptr);
    netsnmp_session d;
    snmp_sess_init(&d);
    std::string peer = std::string(kAddress) + ":" + std::to_string(port);
    std::string community = "public", user = "reported", engine = kEngine;
    d.peername = peer.data();
    d.version = c.version;
    d.retries = c.retries;
    d.timeout = kTimeoutUs;
    if (c.version == SNMP_VERSION_3) {
        d.securityName = user.data();
        d.securityNameLen = user.size();
        d.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        d.securityEngineID = reinterpret_cast<u_char*>(engine.data());  // known: no discovery
        d.securityEngineIDLen = engine.size();
    } else {
        d.community = reinterpret_cast<u_char*>(community.data());
        d.community_len = community.size();
    }
    void* handle = snmp_sess_open(&d);
    if (handle == nullptr) return 2;
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    const oid sysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    snmp_add_null_var(pdu, sysDescr, 9);
    netsnmp_pdu* response = nullptr;
    const int status = snmp_sess_synch_response(handle, pdu, &response);
    const int rc = (status == STAT_SUCCESS || response != nullptr) ? 1 : 0;
    if (response != nullptr) snmp_free_pdu(response);
    snmp_sess_close(handle);
    return rc;
}

TEST_P(Reports, RequestEndsWithinItsTimeOuts) {
    const Case& c = GetParam();
    ReportingPeer reporter;
    ASSERT_TRUE(reporter.Bind());

    // The child is forked while this process has no other thread: it
    // inherits no lock that another thread holds.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(RunGet(c, reporter.Port()));
    reporter.Start(c.perRequest);

    // Every try may wait its whole time-out; one second more is plenty.
    const auto limit = std::chrono::microseconds(kTimeoutUs * (c.retries + 1)) + std::chrono::seconds(1);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - start < limit * 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto took = std::chrono::steady_clock::now() - start;
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the request did not end (" << reporter.Requests() << " requests seen)";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a response, 2: the session did not open";
    EXPECT_LT(took, limit);
    EXPECT_GE(reporter.Requests(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    NotInTimeWindow, Reports,
    ::testing::Values(Case{"v2c_two_at_once", SNMP_VERSION_2c, 0, 2},
                      Case{"v2c_one_per_try", SNMP_VERSION_2c, 0, 1},
                      Case{"v2c_retries2_one_per_try", SNMP_VERSION_2c, 2, 1},
                      Case{"v2c_retries1_five_at_once", SNMP_VERSION_2c, 1, 5},
                      Case{"v1_two_at_once", SNMP_VERSION_1, 0, 2},
                      Case{"v3_one_per_try", SNMP_VERSION_3, 0, 1},
                      Case{"v3_retries1_one_per_try", SNMP_VERSION_3, 1, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
