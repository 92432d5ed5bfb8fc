// The deeper diagnosis's choice of requests, against an agent model that
// answers as an SNMPv3 agent's security model does (unknown user, level,
// digest, then decryption).  The same diagnosis against real agents is in
// the command-line tests.
#include "Diagnosis.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The user as the agent has it: protocols, and whether the passphrases
// the poll gives are the agent's.
struct AgentUser {
    int32_t auth;
    int32_t priv;
    bool authPassRight = true;
    bool privPassRight = true;
};

struct ModelAgent {
    AgentUser user;
    int requests = 0;

    ProbeSeen operator()(const SnmpSessionSettings& s, double) {
        ++requests;
        ProbeSeen seen;
        const int level = s.authProtocol == 0 ? 1 : s.privProtocol == 0 ? 2 : 3;
        const int userLevel = user.auth == 0 ? 1 : user.priv == 0 ? 2 : 3;
        if (level > userLevel) {
            seen.get = GetSeen::Report;
            seen.report = ReportSeen::UnsupportedSecurityLevel;
        } else if (level >= 2 && (s.authProtocol != user.auth || !user.authPassRight)) {
            seen.get = GetSeen::Report;
            seen.report = ReportSeen::WrongDigest;
        } else if (level == 3 && (s.privProtocol != user.priv || !user.privPassRight)) {
            seen.get = GetSeen::NoAnswer;  // what it cannot decrypt, it drops
        } else if (level < userLevel) {
            seen.get = GetSeen::ErrorStatus;  // the access rules ask for more
        } else {
            seen.get = GetSeen::Answered;
        }
        return seen;
    }
};

struct DiagnosisCase {
    const char* name;
    AgentUser agent;
    int32_t pollAuth;
    int32_t pollPriv;
    std::vector<const char*> findings;  // each appears in some finding
};

void PrintTo(const DiagnosisCase& c, std::ostream* os) { *os << c.name; }

// Protocol choices by name.
constexpr int32_t kMD5 = 1, kSHA1 = 2, kSHA256 = 4, kSHA512 = 6;
constexpr int32_t kNoPriv = 0, kDES = 1, kAES = 2, k3DES = 3, kAES256 = 5;

const DiagnosisCase kCases[] = {
    {"Sha1UserPolledWithMd5", {kSHA1, kNoPriv}, kMD5, kNoPriv, {"expects SHA1 for user \"ops\""}},
    {"Sha256PrivUserPolledWithMd5", {kSHA256, kAES}, kMD5, kAES,
     {"expects SHA256", "the given privacy settings (AES) work too"}},
    {"WrongAuthPassphrase", {kSHA1, kNoPriv, false}, kSHA1, kNoPriv, {"authentication passphrase", "is wrong"}},
    {"Aes256UserPolledWithAes", {kSHA1, kAES256}, kSHA1, kAES, {"Authentication is right", "expects AES256"}},
    {"WrongPrivPassphrase", {kSHA1, kDES, true, false}, kSHA1, kDES,
     {"Authentication is right", "privacy passphrase", "is wrong"}},
    {"BothProtocolsWrong", {kSHA512, k3DES}, kMD5, kDES, {"expects SHA512", "expects 3DES"}},
};

class Diagnosis : public ::testing::TestWithParam<DiagnosisCase> {};

// What the poll saw first, as the agent model answers the poll's request.
PollObservation FirstPoll(ModelAgent& agent, const SnmpSessionSettings& s) {
    PollObservation seen;
    seen.version = SnmpV3;
    seen.userName = s.userName;
    seen.echo = EchoSeen::Answered;
    seen.engineKnown = true;
    seen.privacyUsed = s.privProtocol != 0;
    const ProbeSeen first = agent(s, 3.0);
    seen.get = first.get;
    seen.report = first.report;
    agent.requests = 0;
    return seen;
}

TEST_P(Diagnosis, NamesWhatTheAgentExpectsWithinItsBounds) {
    const DiagnosisCase& c = GetParam();
    ModelAgent agent{c.agent};
    SnmpSessionSettings s;
    s.version = SnmpV3;
    s.userName = "ops";
    s.authProtocol = c.pollAuth;
    s.privProtocol = c.pollPriv;
    const PollObservation seen = FirstPoll(agent, s);

    const auto findings = Diagnose(s, seen, std::ref(agent));
    std::string all;
    for (const auto& f : findings) all += f + "\n";
    for (const char* part : c.findings) EXPECT_NE(all.find(part), std::string::npos) << part << " in:\n" << all;
    EXPECT_LE(agent.requests, 12);
}

INSTANTIATE_TEST_SUITE_P(Mismatches, Diagnosis, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiagnosisCase>& info) { return info.param.name; });

TEST(DiagnosisBounds, StopsAtTheRequestLimitAndSaysSo) {
    ModelAgent agent{{kSHA512, kAES256, false, false}};
    SnmpSessionSettings s;
    s.version = SnmpV3;
    s.userName = "ops";
    s.authProtocol = kMD5;
    s.privProtocol = kDES;
    const PollObservation seen = FirstPoll(agent, s);
    DiagnosisLimits limits;
    limits.maxRequests = 3;
    const auto findings = Diagnose(s, seen, std::ref(agent), limits);
    EXPECT_EQ(agent.requests, 3);
    ASSERT_FALSE(findings.empty());
    EXPECT_NE(findings.back().find("stopped at its limit"), std::string::npos);
}

TEST(DiagnosisBounds, SendsNothingForFailuresItCannotPinDown) {
    ModelAgent agent{{kSHA1, kNoPriv}};
    SnmpSessionSettings s;
    s.version = SnmpV2c;
    PollObservation seen;
    seen.version = SnmpV2c;
    EXPECT_TRUE(Diagnose(s, seen, std::ref(agent)).empty());
    s.version = SnmpV3;
    s.authProtocol = kSHA1;
    seen.version = SnmpV3;
    seen.get = GetSeen::Report;
    seen.report = ReportSeen::UnknownUserName;
    EXPECT_TRUE(Diagnose(s, seen, std::ref(agent)).empty());
    EXPECT_EQ(agent.requests, 0);
}

}  // namespace
