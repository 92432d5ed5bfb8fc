// SPDX-License-Identifier: BSD-3-Clause
// The reason a failed poll gives, from what the poll saw: one row a case.
#include "FailureReason.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// One observation and the phrases expected in its reason; an empty says list means the reason
// itself must be empty.
struct ReasonCase {
    const char* name;
    PollObservation seen;
    std::vector<const char*> says;     // each must appear in the reason
    std::vector<const char*> never;    // none may appear
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

// Builds a direct SNMPv2c poll, with version field 1 and the device and echo target at the same
// address; the other helpers start from it.
PollObservation V2c(EchoSeen echo, GetSeen get) {
    PollObservation s;
    s.version = 1;
    s.deviceAddress = s.pingTarget = "127.0.0.5";
    s.echo = echo;
    s.get = get;
    return s;
}

// Starts from the v2c case and sets version 2, the user "ops" and the report, engine and privacy
// values; authUsed is left alone, so the level tests set it afterwards.
PollObservation V3(EchoSeen echo, GetSeen get, ReportSeen report, bool engineKnown, bool privacy) {
    PollObservation s = V2c(echo, get);
    s.version = 2;
    s.userName = "ops";
    s.report = report;
    s.engineKnown = engineKnown;
    s.privacyUsed = privacy;
    return s;
}

PollObservation Proxy(GetSeen get) {
    PollObservation s = V2c(EchoSeen::Answered, get);
    s.deviceAddress = "127.0.0.1";
    s.pingTarget = "192.0.2.7";
    s.proxyUsed = true;
    s.port = 4747;
    return s;
}

// An answered echo and a get that came back with an error status; the cases expect codes 2 and 16
// to be named noSuchName and authorizationError, with the error index quoted.
PollObservation ErrorStatus(int32_t status, int32_t index) {
    PollObservation s = V2c(EchoSeen::Answered, GetSeen::ErrorStatus);
    s.errorStatus = status;
    s.errorIndex = index;
    return s;
}

// Each row becomes a test named by its first field; says and never are substring checks, so a
// short fragment like "rout" matches routing or router.
const ReasonCase kCases[] = {
    {"Answered", V2c(EchoSeen::Answered, GetSeen::Answered), {}, {"."}},
    {"UnknownUser", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::UnknownUserName, true, false),
     {"unknown user name", "\"ops\""}, {"passphrase"}},
    {"WrongDigest", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::WrongDigest, true, true),
     {"wrong digest", "authentication protocol or passphrase"}, {"privacy"}},
    {"DecryptionError", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::DecryptionError, true, true),
     {"decryption error", "privacy protocol or passphrase"}, {"authentication"}},
    {"UnsupportedLevel",
     V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::UnsupportedSecurityLevel, true, false),
     {"unsupported security level", "\"ops\""}, {}},
    {"NotInTimeWindow", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::NotInTimeWindow, true, false),
     {"not in time window"}, {}},
    {"UnknownEngine", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::UnknownEngineId, false, false),
     {"unknown engine ID", "discovery"}, {}},
    {"PortRefused", V2c(EchoSeen::Answered, GetSeen::PortUnreachable),
     {"nothing listens on UDP port 161 at 127.0.0.5", "port unreachable"}, {"community", "proxy"}},
    {"PortRefusedByARouter", [] {
         PollObservation s = V2c(EchoSeen::Answered, GetSeen::PortUnreachable);
         s.icmpSender = "10.9.0.1";
         return s;
     }(),
     {"10.9.0.1", "UDP port 161 at 127.0.0.5", "ICMP port unreachable from 10.9.0.1", "not from the device"},
     {"nothing listens", "community"}},
    {"ProxyPortRefused", Proxy(GetSeen::PortUnreachable),
     {"proxy", "4747", "SNMPProxyPort", "Harlund/Ostvale.conf"}, {"community"}},
    {"EchoHostUnreachable", V2c(EchoSeen::HostUnreachable, GetSeen::NoAnswer),
     {"host unreachable", "127.0.0.5"}, {"community"}},
    {"EchoNetworkUnreachable", V2c(EchoSeen::NetworkUnreachable, GetSeen::NoAnswer),
     {"network unreachable", "rout"}, {"community"}},
    {"EchoProhibited", V2c(EchoSeen::Prohibited, GetSeen::NoAnswer),
     {"administratively prohibited", "firewall"}, {"community"}},
    {"NothingAnswered", V2c(EchoSeen::NoReply, GetSeen::NoAnswer),
     {"Neither the echo nor the SNMP request", "down"}, {"community"}},
    {"ProxyEchoGoesToTarget", [] {
         PollObservation s = Proxy(GetSeen::NoAnswer);
         s.echo = EchoSeen::HostUnreachable;
         return s;
     }(),
     {"192.0.2.7"}, {}},
    {"NoEchoAsked", V2c(EchoSeen::NotTried, GetSeen::NoAnswer), {"no echo was sent", "community"}, {"Neither"}},
    {"CommunityOrSource", V2c(EchoSeen::Answered, GetSeen::NoAnswer),
     {"SNMPv2c is not", "community or version is wrong", "access rules", "filter", "refuse this machine",
      "cannot tell which"},
     {"privacy"}},
    {"ProxySilent", Proxy(GetSeen::NoAnswer), {"local SNMP proxy", "4747", "TARGET/COMMUNITY", "\"192.0.2.7\""}, {}},
    {"V3NoDiscovery", V3(EchoSeen::Answered, GetSeen::NoAnswer, ReportSeen::None, false, true),
     {"engine discovery"}, {"privacy settings"}},
    {"V3SilentAfterDiscoveryWithPrivacy", V3(EchoSeen::Answered, GetSeen::NoAnswer, ReportSeen::None, true, true),
     {"not even a report", "privacy setting"}, {"community"}},
    {"V3SilentAfterDiscoveryNoPrivacy", V3(EchoSeen::Answered, GetSeen::NoAnswer, ReportSeen::None, true, false),
     {"not even a report"}, {"privacy"}},
    {"ErrorStatusNamed", ErrorStatus(2, 1), {"noSuchName", "error index 1"}, {}},
    {"ErrorStatusAuthorization", ErrorStatus(16, 0), {"authorizationError", "error index 0"}, {}},
    {"NotOpened", V2c(EchoSeen::Answered, GetSeen::NotOpened), {"could not be opened", "nothing was sent"}, {}},
};

class FailureReasonCases : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReasonCases, SaysWhatWasSeenAndNoMore) {
    const ReasonCase& c = GetParam();
    const std::string reason = FailureReason(c.seen);
    // A case expecting no phrases checks that the reason is empty, as a successful poll gives
    // none.
    if (c.says.empty()) {
        EXPECT_EQ(reason, "");
        return;
    }
    for (const char* part : c.says) EXPECT_NE(reason.find(part), std::string::npos) << part << " in: " << reason;
    for (const char* part : c.never) EXPECT_EQ(reason.find(part), std::string::npos) << part << " in: " << reason;
    // Every reason must be a single paragraph, with no carriage return or line feed anywhere in
    // it.
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << "one paragraph";
}

INSTANTIATE_TEST_SUITE_P(Seen, FailureReasonCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// The same answer at each SNMPv3 security level: the reason says
// "authenticated" only when the request carried a digest.
struct LevelCase {
    const char* name;
    bool auth, privacy;
    const char* says;   // for the authorizationError answer
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

// says is null for AuthPriv, where only the error name and the absence of "not encrypted" are
// checked.
const LevelCase kLevels[] = {
    {"NoAuth", false, false, "neither digest nor encryption"},
    {"AuthNoPriv", true, false, "authenticated but not encrypted"},
    {"AuthPriv", true, true, nullptr},
};

class FailureReasonLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FailureReasonLevels, AuthenticatedOnlyWhenAuthenticationWasUsed) {
    const LevelCase& c = GetParam();
    // V3 sets privacy but not authUsed, so authUsed is set from the case before each reason is
    // built; 16 is the status that the case list expects to be named authorizationError.
    PollObservation s = V3(EchoSeen::Answered, GetSeen::ErrorStatus, ReportSeen::None, true, c.privacy);
    s.authUsed = c.auth;
    s.errorStatus = 16;
    const std::string refused = FailureReason(s);
    EXPECT_NE(refused.find("authorizationError"), std::string::npos) << refused;
    if (c.says != nullptr) {
        EXPECT_NE(refused.find(c.says), std::string::npos) << refused;
    }
    if (!c.auth) {
        EXPECT_EQ(refused.find("authenticated"), std::string::npos) << refused;
    }
    if (c.privacy) {
        EXPECT_EQ(refused.find("not encrypted"), std::string::npos) << refused;
    }

    // Whatever the level, the reason for a report answer must never say "authenticated"; that word
    // is kept for the error-status answer above.
    for (ReportSeen report : {ReportSeen::UnsupportedSecurityLevel, ReportSeen::NotInTimeWindow,
                              ReportSeen::UnknownUserName, ReportSeen::UnknownEngineId}) {
        PollObservation r = V3(EchoSeen::Answered, GetSeen::Report, report, true, c.privacy);
        r.authUsed = c.auth;
        EXPECT_EQ(FailureReason(r).find("authenticated"), std::string::npos) << FailureReason(r);
    }
    // For a device that is silent after discovery, the reason must mention a digest exactly when
    // authentication was used and privacy exactly when encryption was, and it must never say
    // "authenticated".
    PollObservation silent = V3(EchoSeen::Answered, GetSeen::NoAnswer, ReportSeen::None, true, c.privacy);
    silent.authUsed = c.auth;
    const std::string quiet = FailureReason(silent);
    EXPECT_EQ(quiet.find("authenticated"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("digest") != std::string::npos, c.auth) << quiet;
    EXPECT_EQ(quiet.find("privacy") != std::string::npos, c.privacy) << quiet;
}

INSTANTIATE_TEST_SUITE_P(Levels, FailureReasonLevels, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

// A missing value is a note, not a failure: the answered poll still has an empty reason, and the
// note mentions noSuchObject and an empty line while the get was answered.
TEST(AnswerNote, ExplainsOnlyAMissingValue) {
    PollObservation s = V2c(EchoSeen::Answered, GetSeen::Answered);
    EXPECT_EQ(AnswerNote(s), "");
    s.valueMissing = true;
    EXPECT_EQ(FailureReason(s), "") << "the poll still succeeded";
    const std::string note = AnswerNote(s);
    EXPECT_NE(note.find("noSuchObject"), std::string::npos) << note;
    EXPECT_NE(note.find("empty line"), std::string::npos) << note;
    // Once the get reports an error status, the note is empty, even with valueMissing still set.
    s.get = GetSeen::ErrorStatus;
    EXPECT_EQ(AnswerNote(s), "");
}

}  // namespace
