// SPDX-License-Identifier: BSD-3-Clause
// The deeper diagnosis's choice of requests, against an agent model that
// answers as an SNMPv3 agent's security model does (unknown user, level,
// digest, then decryption), against a hostile one whose reports carry no
// digest, and with a stand-in engine discovery for SNMPv1/v2c.  The same
// diagnosis against real agents is in the command-line tests.
#include "Diagnosis.h"
#include "SnmpProtocols.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <ostream>

namespace {

// The user as the agent has it: protocols, and whether the passphrases
// the poll gives are the agent's.
struct AgentUser {
    AuthProtocolChoice auth;
    PrivProtocolChoice priv;
    bool authPassRight = true;
    bool privPassRight = true;
    bool dropsWrongDigest = false;  // silent instead of a wrongDigest report
    bool reportsLowerLevel = false; // a request below the user's level gets an unauthenticated
                                    // unsupportedSecLevel report, not an error status
};

// Stands in for the agent in every Diagnosis case: Diagnose calls it once per request, and it
// answers from the security level of the request and the user it holds, with no network.
struct ModelAgent {
    AgentUser user;
    // Counts the calls made through this object, so tests can bound how many requests Diagnose
    // sends.
    int requests = 0;

    // The timeout argument is ignored; the answer depends only on the settings and the user.
    ProbeSeen operator()(const SnmpSessionSettings& s, double) {
        ++requests;
        ProbeSeen seen;
        // Levels are 1 for noAuth, 2 for authNoPriv and 3 for authPriv. For example, AuthSHA1 with
        // PrivNoPriv gives level 2. The user's level is worked out the same way.
        const int level = s.authProtocol == AuthNoAuth ? 1 : s.privProtocol == PrivNoPriv ? 2 : 3;
        const int userLevel = user.auth == AuthNoAuth ? 1 : user.priv == PrivNoPriv ? 2 : 3;
        // The level check comes before any digest check, so a privacy-less user polled with
        // privacy gets UnsupportedSecurityLevel even when the hash is right.
        // AuthNoPrivUserPolledWithAuth-style cases depend on this order.
        if (level > userLevel) {
            seen.get = GetSeen::Report;
            seen.report = ReportSeen::UnsupportedSecurityLevel;
        } else if (level >= 2 && (s.authProtocol != user.auth || !user.authPassRight)) {
            // With dropsWrongDigest set, seen is returned as constructed, with neither get nor
            // report assigned.
            if (!user.dropsWrongDigest) {
                seen.get = GetSeen::Report;
                seen.report = ReportSeen::WrongDigest;
            }
        } else if (level == 3 && (s.privProtocol != user.priv || !user.privPassRight)) {
            seen.get = GetSeen::NoAnswer;  // what it cannot decrypt, it drops
        } else if (level < userLevel && user.reportsLowerLevel) {
            // Reached only when protocols and passphrases match but the request asks for less than
            // the user has. An example is a SHA1/AES user polled with SHA1 and no privacy.
            seen.get = GetSeen::Report;
            seen.report = ReportSeen::UnsupportedSecurityLevel;
        } else if (level < userLevel) {
            seen.get = GetSeen::ErrorStatus;  // the access rules ask for more
        } else {
            seen.get = GetSeen::Answered;
        }
        return seen;
    }
};

// One mismatch scenario: the user as the agent holds it, the protocols the poll used, and
// fragments the findings must contain.
struct DiagnosisCase {
    const char* name;
    AgentUser agent;
    AuthProtocolChoice pollAuth;
    PrivProtocolChoice pollPriv;
    std::vector<const char*> findings;  // each appears in some finding
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const DiagnosisCase& c, std::ostream* os) { *os << c.name; }

// Positional initialisers fill AgentUser in field order, so {AuthSHA1, PrivNoPriv, false, true,
// true} means a wrong auth passphrase and a silently dropped wrong digest. In BothProtocolsWrong,
// the first poll with MD5/DES is level 3 against a level-3 SHA512/3DES user. It therefore gets a
// WrongDigest report before decryption is ever tried.
const DiagnosisCase kCases[] = {
    {"Sha1UserPolledWithMd5", {AuthSHA1, PrivNoPriv}, AuthMD5, PrivNoPriv, {"expects SHA1 for user \"ops\""}},
    {"Sha256PrivUserPolledWithMd5", {AuthSHA256, PrivAES}, AuthMD5, PrivAES,
     {"expects SHA256", "the given privacy settings (AES) work too"}},
    {"WrongAuthPassphrase", {AuthSHA1, PrivNoPriv, false}, AuthSHA1, PrivNoPriv, {"authentication passphrase", "is wrong"}},
    {"Aes256UserPolledWithAes", {AuthSHA1, PrivAES256}, AuthSHA1, PrivAES, {"Authentication is right", "expects AES256"}},
    {"WrongPrivPassphrase", {AuthSHA1, PrivDES, true, false}, AuthSHA1, PrivDES,
     {"Authentication is right", "privacy passphrase", "is wrong"}},
    {"BothProtocolsWrong", {AuthSHA512, Priv3DES}, AuthMD5, PrivDES, {"expects SHA512", "expects 3DES"}},
    // Agents that drop a wrong digest without a report.
    {"SilentSha1UserPolledWithMd5", {AuthSHA1, PrivNoPriv, true, true, true}, AuthMD5, PrivNoPriv,
     {"expects SHA1 for user \"ops\"", "was answered"}},
    {"SilentSha256PrivUserPolledWithMd5", {AuthSHA256, PrivAES, true, true, true}, AuthMD5, PrivAES,
     {"did not take the request with MD5", "expects SHA256", "the given privacy settings (AES) work too"}},
    {"SilentPrivUserReportingLowerLevels", {AuthSHA1, PrivAES, true, true, true, true}, AuthMD5, PrivAES,
     {"expects SHA1 for user \"ops\": a request with SHA1, AES and the given passphrases was answered"}},
    {"PrivUserPolledWithoutPrivacy", {AuthSHA1, PrivAES, true, true, true, true}, AuthSHA1, PrivNoPriv,
     {"may be set up with privacy"}},
    {"SilentWrongAuthPassphrase", {AuthSHA1, PrivNoPriv, false, true, true}, AuthSHA1, PrivNoPriv,
     {"authentication passphrase of user \"ops\" is wrong, or the agent's access rules"}},
    // Users with fewer protocols than the poll chose.
    {"AuthNoPrivUserPolledWithPrivacy", {AuthSHA1, PrivNoPriv}, AuthSHA1, PrivAES, {"has no privacy", "NoPriv"}},
    {"NoAuthUserPolledWithPrivacy", {AuthNoAuth, PrivNoPriv}, AuthMD5, PrivDES, {"has no authentication", "NoAuth"}},
    {"NoAuthUserPolledWithAuth", {AuthNoAuth, PrivNoPriv}, AuthSHA1, PrivNoPriv, {"has no authentication"}},
    {"AuthNoPrivUserPolledWithOtherHashAndPrivacy", {AuthSHA256, PrivNoPriv}, AuthMD5, PrivDES,
     {"expects SHA256", "has no privacy"}},
};

class Diagnosis : public ::testing::TestWithParam<DiagnosisCase> {};

// What the poll saw first, as the agent model answers the poll's request.
PollObservation FirstPoll(ModelAgent& agent, const SnmpSessionSettings& s) {
    // Builds the observation a real poll would have recorded before diagnosis: echo answered,
    // engine known, and the first GET's outcome taken from the model.
    PollObservation seen;
    seen.version = SnmpV3;
    seen.userName = s.userName;
    seen.echo = EchoSeen::Answered;
    seen.engineKnown = true;
    seen.authUsed = s.authProtocol != AuthNoAuth;
    // Privacy counts as used only alongside authentication, matching how the model derives level
    // 3.
    seen.privacyUsed = seen.authUsed && s.privProtocol != PrivNoPriv;
    // The 3.0 timeout is passed only to fit the probe signature; the model does not read it.
    const ProbeSeen first = agent(s, 3.0);
    seen.get = first.get;
    seen.report = first.report;
    // Resets the counter so that later checks count only the requests Diagnose itself sends, not
    // the poll's own.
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

    // std::ref keeps the probe bound to this agent rather than a copy, so agent.requests reflects
    // Diagnose's calls. Without it the bound check below would always see 0.
    const auto findings = Diagnose(s, seen, std::ref(agent));
    std::string all;
    for (const auto& f : findings) all += f + "\n";
    // Findings are joined with newlines, so each expected fragment may sit in any finding but
    // cannot span two.
    for (const char* part : c.findings) EXPECT_NE(all.find(part), std::string::npos) << part << " in:\n" << all;
    // Holds every mismatch case within twelve diagnosis requests.
    EXPECT_LE(agent.requests, 12);
}

INSTANTIATE_TEST_SUITE_P(Mismatches, Diagnosis, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiagnosisCase>& info) { return info.param.name; });

TEST(DiagnosisBounds, StopsAtTheRequestLimitAndSaysSo) {
    // Both passphrases are wrong and both protocols differ from MD5/DES, so no variation can
    // succeed. The diagnosis runs until the limit cuts it off.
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
    // Exactly three requests: the limit is reached, not undershot, and the last finding reports
    // the stop.
    EXPECT_EQ(agent.requests, 3);
    ASSERT_FALSE(findings.empty());
    EXPECT_NE(findings.back().find("stopped at its limit"), std::string::npos);
}

TEST(DiagnosisBounds, SendsNothingForFailuresItCannotPinDown) {
    // Three observations in turn, each expected to yield no findings and, checked at the end, no
    // requests.
    ModelAgent agent{{AuthSHA1, PrivNoPriv}};
    SnmpSessionSettings s;
    s.version = SnmpV3;
    s.userName = "ops";
    s.authProtocol = AuthSHA1;
    PollObservation seen;
    seen.version = SnmpV3;
    seen.authUsed = true;
    seen.get = GetSeen::Report;
    seen.report = ReportSeen::UnknownUserName;
    // An UnknownUserName report leaves no protocol to vary, so Diagnose returns nothing.
    EXPECT_TRUE(Diagnose(s, seen, std::ref(agent)).empty());
    // Silence before any engine answered: nothing to vary.
    seen.get = GetSeen::NoAnswer;
    seen.report = ReportSeen::None;
    // engineKnown is left at its default here, standing for silence before any engine answered.
    EXPECT_FALSE(CanDiagnose(seen));
    EXPECT_TRUE(Diagnose(s, seen, std::ref(agent)).empty());
    // Without authentication there is no passphrase to try other protocols with.
    seen.engineKnown = true;
    seen.authUsed = false;
    s.authProtocol = AuthNoAuth;
    EXPECT_TRUE(Diagnose(s, seen, std::ref(agent)).empty());
    // Covers all three Diagnose calls above, since the counter is never reset in this test.
    EXPECT_EQ(agent.requests, 0);
}

TEST(DiagnosisBounds, CancelStopsBeforeTheNextRequest) {
    ModelAgent model{{AuthSHA512, PrivAES256, false, false}};
    std::atomic<bool> cancel{false};
    int requests = 0;
    // Counts its own requests separately from model.requests. On the second call it raises the
    // flag, as if the user cancelled mid-diagnosis.
    const GetProbe probe = [&](const SnmpSessionSettings& s, double timeout) {
        if (++requests == 2) cancel = true;  // the user presses Escape meanwhile
        return model(s, timeout);
    };
    SnmpSessionSettings s;
    s.version = SnmpV3;
    s.userName = "ops";
    s.authProtocol = AuthMD5;
    s.privProtocol = PrivDES;
    const PollObservation seen = FirstPoll(model, s);
    DiagnosisLimits limits;
    limits.cancel = &cancel;
    const auto findings = Diagnose(s, seen, probe, limits);
    // Two requests means the flag is checked before each new request, and the one already in
    // flight still completes.
    EXPECT_EQ(requests, 2);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.back(), "The diagnosis was cancelled.");
}

// An agent whose every answer after the poll is a report without a digest:
// whatever it claims, no protocol may be named on it.
struct HostileCase {
    const char* name;
    ProbeSeen poll;      // what the poll itself saw
    bool privacy;        // the poll used privacy
    ReportSeen probes;   // the report every diagnosis request gets
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Crosses every first-poll outcome with every report kind the probes return, giving 5 × 3 = 15
// cases.
std::vector<HostileCase> HostileCases() {
    const struct {
        const char* name;
        ProbeSeen seen;
        bool privacy;
    } polls[] = {
        {"WrongDigest", {GetSeen::Report, ReportSeen::WrongDigest, false}, false},
        {"DecryptionError", {GetSeen::Report, ReportSeen::DecryptionError, false}, true},
        {"SilentWithPrivacy", {GetSeen::NoAnswer, ReportSeen::None, false}, true},
        {"SilentWithoutPrivacy", {GetSeen::NoAnswer, ReportSeen::None, false}, false},
        {"UnsupportedLevel", {GetSeen::Report, ReportSeen::UnsupportedSecurityLevel, false}, true},
    };
    const struct {
        const char* name;
        ReportSeen kind;
    } reports[] = {{"NotInTimeWindow", ReportSeen::NotInTimeWindow},
                   {"UnsupportedLevel", ReportSeen::UnsupportedSecurityLevel},
                   {"DecryptionError", ReportSeen::DecryptionError}};
    // Static so that the name pointers stored in each case outlive this function.
    static std::vector<std::string> names;
    std::vector<HostileCase> cases;
    // Reserved for exactly one call's 15 names, so push_back never reallocates. A reallocation
    // could leave earlier c_str() pointers dangling.
    names.reserve(std::size(polls) * std::size(reports));
    for (const auto& p : polls)
        for (const auto& r : reports) {
            names.push_back(std::string(p.name) + "Then" + r.name);
            cases.push_back({names.back().c_str(), p.seen, p.privacy, r.kind});
        }
    return cases;
}

class HostileDiagnosis : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDiagnosis, NamesNoProtocolOnUnauthenticatedReports) {
    const HostileCase& c = GetParam();
    int requests = 0;
    // Answers every diagnosis request with the same report, never setting reportAuthenticated.
    const GetProbe hostile = [&](const SnmpSessionSettings&, double) {
        ++requests;
        ProbeSeen seen;
        seen.get = GetSeen::Report;
        seen.report = c.probes;
        return seen;
    };
    SnmpSessionSettings s;
    s.version = SnmpV3;
    s.userName = "ops";
    s.authProtocol = AuthSHA1;
    s.privProtocol = c.privacy ? PrivAES : PrivNoPriv;
    PollObservation seen;
    seen.version = SnmpV3;
    seen.userName = "ops";
    // The poll always authenticated with SHA1, so only privacy and the first outcome vary between
    // cases.
    seen.authUsed = true;
    seen.privacyUsed = c.privacy;
    seen.engineKnown = true;
    seen.get = c.poll.get;
    seen.report = c.poll.report;

    const auto findings = Diagnose(s, seen, hostile);
    ASSERT_FALSE(findings.empty());
    // The diagnosis must actually probe; an empty run would pass the phrase check trivially.
    EXPECT_GT(requests, 0);
    // None of these phrases may appear, since each would name a protocol or passphrase as right or
    // wrong on unauthenticated evidence.
    for (const std::string& f : findings)
        for (const char* claim : {"expects", "is right", "is wrong", "has no", "work too"})
            EXPECT_EQ(f.find(claim), std::string::npos) << claim << " in: " << f;
    // The closing finding must admit the limit of what such reports can prove.
    EXPECT_NE(findings.back().find("cannot tell more"), std::string::npos) << findings.back();
}

INSTANTIATE_TEST_SUITE_P(Reports, HostileDiagnosis, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// The same kind of report with its digest checked is proof, and names the
// protocol it came for.
TEST(HostileDiagnosisContrast, AnAuthenticatedReportNamesTheProtocol) {
    // Only a SHA256 request gets an authenticated report, here NotInTimeWindow. Every other hash
    // gets an unauthenticated WrongDigest.
    const GetProbe agent = [](const SnmpSessionSettings& s, double) {
        ProbeSeen seen;
        seen.get = GetSeen::Report;
        seen.report = s.authProtocol == AuthSHA256 ? ReportSeen::NotInTimeWindow : ReportSeen::WrongDigest;
        seen.reportAuthenticated = s.authProtocol == AuthSHA256;
        return seen;
    };
    SnmpSessionSettings s;
    s.version = SnmpV3;
    s.userName = "ops";
    s.authProtocol = AuthMD5;
    PollObservation seen;
    seen.version = SnmpV3;
    seen.authUsed = true;
    seen.get = GetSeen::Report;
    seen.report = ReportSeen::WrongDigest;
    const auto findings = Diagnose(s, seen, agent);
    ASSERT_FALSE(findings.empty());
    // The first finding both names the hash and cites the authenticated report as its ground.
    EXPECT_NE(findings.front().find("expects SHA256"), std::string::npos) << findings.front();
    EXPECT_NE(findings.front().find("authenticated report"), std::string::npos) << findings.front();
}

// SNMPv1/v2c silence: one engine discovery, and nothing else.
struct EngineCase {
    const char* name;
    PollObservation seen;
    EngineSeen engine;
    int discoveries;      // how many the diagnosis sends
    const char* finding;  // in the one finding, or null: none
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

// A v1/v2c poll that the echo reached but that got no GET answer. proxyUsed marks a request sent
// through a proxy.
PollObservation SilentV2c(bool proxy, GetSeen get = GetSeen::NoAnswer) {
    PollObservation seen;
    seen.version = SnmpV2c;
    seen.echo = EchoSeen::Answered;
    seen.get = get;
    seen.proxyUsed = proxy;
    return seen;
}

// Only direct, silent polls send a discovery. A proxied poll or a port-unreachable GET sends none
// and yields no finding, whatever the engine probe would return. In AgentAnswers, the finding
// quotes the engine string the probe gave back.
const EngineCase kEngineCases[] = {
    {"AgentAnswers", SilentV2c(false), {true, "80001f8880"}, 1,
     "An SNMP agent answers here: an SNMPv3 engine discovery got engine 80001f8880. The community, the version or "
     "its access rules are wrong."},
    {"NothingAnswers", SilentV2c(false), {false, ""}, 1, "nothing answers SNMP on this port"},
    {"ThroughTheProxy", SilentV2c(true), {true, "80"}, 0, nullptr},
    {"PortRefused", SilentV2c(false, GetSeen::PortUnreachable), {true, "80"}, 0, nullptr},
};

class EngineDiagnosis : public ::testing::TestWithParam<EngineCase> {};

TEST_P(EngineDiagnosis, OneCredentialFreeDiscovery) {
    const EngineCase& c = GetParam();
    int discoveries = 0, gets = 0;
    std::string address;
    uint32_t port = 0;
    // Records where the discovery was aimed, so tests can check it went to the session's own peer
    // and port.
    const EngineProbe engine = [&](const std::string& a, uint32_t p, double) {
        ++discoveries;
        address = a;
        port = p;
        return c.engine;
    };
    // Must never be called: silence under SNMPv1/v2c is diagnosed without credentials.
    const GetProbe get = [&](const SnmpSessionSettings&, double) {
        ++gets;
        return ProbeSeen();
    };
    SnmpSessionSettings s;
    s.version = SnmpV2c;
    s.community = "public";
    s.peerAddress = "127.0.0.5";
    s.port = 161;
    const auto findings = Diagnose(s, c.seen, get, DiagnosisLimits(), engine);
    EXPECT_EQ(discoveries, c.discoveries);
    EXPECT_EQ(gets, 0);
    // For cases with no finding, no discovery is sent either, so address and port keep their
    // initial values and are not checked.
    if (c.finding == nullptr) {
        EXPECT_TRUE(findings.empty());
        return;
    }
    EXPECT_EQ(address, "127.0.0.5");
    EXPECT_EQ(port, 161u);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find(c.finding), std::string::npos) << findings[0];
}

INSTANTIATE_TEST_SUITE_P(V2cSilence, EngineDiagnosis, ::testing::ValuesIn(kEngineCases),
                         [](const ::testing::TestParamInfo<EngineCase>& info) { return info.param.name; });

}  // namespace
