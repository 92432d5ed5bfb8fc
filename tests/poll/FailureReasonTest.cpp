// SPDX-License-Identifier: BSD-3-Clause
// The reason a failed poll gives, from what the poll saw: one row a case.
#include "FailureReason.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct ReasonCase {
    const char* name;
    PollObservation seen;
    std::vector<const char*> says;     // each must appear in the reason
    std::vector<const char*> never;    // none may appear
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

PollObservation V2c(EchoSeen echo, GetSeen get) {
    PollObservation s;
    s.version = 1;
    s.deviceAddress = s.pingTarget = "127.0.0.5";
    s.echo = echo;
    s.get = get;
    return s;
}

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

PollObservation ErrorStatus(int32_t status, int32_t index) {
    PollObservation s = V2c(EchoSeen::Answered, GetSeen::ErrorStatus);
    s.errorStatus = status;
    s.errorIndex = index;
    return s;
}

const ReasonCase kCases[] = {
    {"Answered", V2c(EchoSeen::Answered, GetSeen::Answered), {}, {"."}},
    {"UnknownUser", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::UnknownUserName, true, false),
     {"unknown user name", "\"ops\""}, {"passphrase"}},
    {"WrongDigest", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::WrongDigest, true, true),
     {"wrong digest", "authentication protocol", "authentication passphrase"}, {"privacy"}},
    {"DecryptionError", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::DecryptionError, true, true),
     {"decryption error", "privacy protocol", "privacy passphrase"}, {"authentication"}},
    {"UnsupportedLevel",
     V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::UnsupportedSecurityLevel, true, false),
     {"unsupported security level", "\"ops\""}, {}},
    {"NotInTimeWindow", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::NotInTimeWindow, true, false),
     {"not in time window"}, {}},
    {"UnknownEngine", V3(EchoSeen::Answered, GetSeen::Report, ReportSeen::UnknownEngineId, false, false),
     {"unknown engine ID", "discovery"}, {}},
    {"PortRefused", V2c(EchoSeen::Answered, GetSeen::PortUnreachable),
     {"nothing listens on UDP port 161 at 127.0.0.5", "port unreachable"}, {"community", "proxy"}},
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
     {"community is wrong", "does not accept requests from this machine", "cannot tell which"}, {"privacy"}},
    {"V3NoDiscovery", V3(EchoSeen::Answered, GetSeen::NoAnswer, ReportSeen::None, false, true),
     {"engine discovery"}, {"privacy settings"}},
    {"V3SilentAfterDiscoveryWithPrivacy", V3(EchoSeen::Answered, GetSeen::NoAnswer, ReportSeen::None, true, true),
     {"not even a report", "privacy settings"}, {"community"}},
    {"V3SilentAfterDiscoveryNoPrivacy", V3(EchoSeen::Answered, GetSeen::NoAnswer, ReportSeen::None, true, false),
     {"not even a report"}, {"privacy"}},
    {"ErrorStatusNamed", ErrorStatus(2, 1), {"noSuchName", "error index 1"}, {}},
    {"ErrorStatusAuthorization", ErrorStatus(16, 0), {"authorizationError", "error index 0"}, {}},
    {"V3AuthorizationWithoutPrivacy", [] {
         PollObservation s = V3(EchoSeen::Answered, GetSeen::ErrorStatus, ReportSeen::None, true, false);
         s.errorStatus = 16;
         return s;
     }(),
     {"authorizationError", "not encrypted", "privacy protocol", "\"ops\""}, {}},
    {"V3AuthorizationWithPrivacy", [] {
         PollObservation s = V3(EchoSeen::Answered, GetSeen::ErrorStatus, ReportSeen::None, true, true);
         s.errorStatus = 16;
         return s;
     }(),
     {"authorizationError"}, {"not encrypted"}},
    {"NotOpened", V2c(EchoSeen::Answered, GetSeen::NotOpened), {"could not be opened", "nothing was sent"}, {}},
};

class FailureReasonCases : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReasonCases, SaysWhatWasSeenAndNoMore) {
    const ReasonCase& c = GetParam();
    const std::string reason = FailureReason(c.seen);
    if (c.says.empty()) {
        EXPECT_EQ(reason, "");
        return;
    }
    for (const char* part : c.says) EXPECT_NE(reason.find(part), std::string::npos) << part << " in: " << reason;
    for (const char* part : c.never) EXPECT_EQ(reason.find(part), std::string::npos) << part << " in: " << reason;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << "one paragraph";
}

INSTANTIATE_TEST_SUITE_P(Seen, FailureReasonCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

}  // namespace
