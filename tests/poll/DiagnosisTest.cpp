// SPDX-License-Identifier: BSD-3-Clause
// The deeper diagnosis's choice of requests, against an agent model that
// answers as an SNMPv3 agent's security model does (unknown user, level,
// digest, then decryption).  The same diagnosis against real agents is in
// the command-line tests.
#include "Diagnosis.h"
#include "SnmpProtocols.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The user as the agent has it: protocols, and whether the passphrases
// the poll gives are the agent's.
struct AgentUser {
    AuthProtocolChoice auth;
    PrivProtocolChoice priv;
    bool authPassRight = true;
    bool privPassRight = true;
};

struct ModelAgent {
    AgentUser user;
    int requests = 0;

    ProbeSeen operator()(const SnmpSessionSettings& s, double) {
        ++requests;
        ProbeSeen seen;
        const int level = s.authProtocol == AuthNoAuth ? 1 : s.privProtocol == PrivNoPriv ? 2 : 3;
        const int userLevel = user.auth == AuthNoAuth ? 1 : user.priv == PrivNoPriv ? 2 : 3;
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
    AuthProtocolChoice pollAuth;
    PrivProtocolChoice pollPriv;
    std::vector<const char*> findings;  // each appears in some finding
};

void PrintTo(const DiagnosisCase& c, std::ostream* os) { *os << c.name; }

const DiagnosisCase kCases[] = {
    {"Sha1UserPolledWithMd5", {AuthSHA1, PrivNoPriv}, AuthMD5, PrivNoPriv, {"expects SHA1 for user \"ops\""}},
    {"Sha256PrivUserPolledWithMd5", {AuthSHA256, PrivAES}, AuthMD5, PrivAES,
     {"expects SHA256", "the given privacy settings (AES) work too"}},
    {"WrongAuthPassphrase", {AuthSHA1, PrivNoPriv, false}, AuthSHA1, PrivNoPriv, {"authentication passphrase", "is wrong"}},
    {"Aes256UserPolledWithAes", {AuthSHA1, PrivAES256}, AuthSHA1, PrivAES, {"Authentication is right", "expects AES256"}},
    {"WrongPrivPassphrase", {AuthSHA1, PrivDES, true, false}, AuthSHA1, PrivDES,
     {"Authentication is right", "privacy passphrase", "is wrong"}},
    {"BothProtocolsWrong", {AuthSHA512, Priv3DES}, AuthMD5, PrivDES, {"expects SHA512", "expects 3DES"}},
};

class Diagnosis : public ::testing::TestWithParam<DiagnosisCase> {};

// What the poll saw first, as the agent model answers the poll's request.
PollObservation FirstPoll(ModelAgent& agent, const SnmpSessionSettings& s) {
    PollObservation seen;
    seen.version = SnmpV3;
    seen.userName = s.userName;
    seen.echo = EchoSeen::Answered;
    seen.engineKnown = true;
    seen.privacyUsed = s.privProtocol != PrivNoPriv;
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
    ModelAgent agent{{AuthSHA512, PrivAES256, false, false}};
    SnmpSessionSettings s;
    s.version = SnmpV3;
    s.userName = "ops";
    s.authProtocol = AuthMD5;
    s.privProtocol = PrivDES;
    const PollObservation seen = FirstPoll(agent, s);
    DiagnosisLimits limits;
    limits.maxRequests = 3;
    const auto findings = Diagnose(s, seen, std::ref(agent), limits);
    EXPECT_EQ(agent.requests, 3);
    ASSERT_FALSE(findings.empty());
    EXPECT_NE(findings.back().find("stopped at its limit"), std::string::npos);
}

TEST(DiagnosisBounds, SendsNothingForFailuresItCannotPinDown) {
    ModelAgent agent{{AuthSHA1, PrivNoPriv}};
    SnmpSessionSettings s;
    s.version = SnmpV2c;
    PollObservation seen;
    seen.version = SnmpV2c;
    EXPECT_TRUE(Diagnose(s, seen, std::ref(agent)).empty());
    s.version = SnmpV3;
    s.authProtocol = AuthSHA1;
    seen.version = SnmpV3;
    seen.get = GetSeen::Report;
    seen.report = ReportSeen::UnknownUserName;
    EXPECT_TRUE(Diagnose(s, seen, std::ref(agent)).empty());
    EXPECT_EQ(agent.requests, 0);
}

}  // namespace
