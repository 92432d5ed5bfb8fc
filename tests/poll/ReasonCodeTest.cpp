// SPDX-License-Identifier: BSD-3-Clause
// Reason codes: every observation the poll can make gets one, one code for
// each distinct reason, and the manual page lists every code.
#include "ReasonCode.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Every combination of what a poll can see, with its subjects (addresses,
// user, port, error status) fixed, so that a reason's words depend only on
// its kind.
std::vector<PollObservation> EveryObservation() {
    const EchoSeen echoes[] = {EchoSeen::Answered,   EchoSeen::NoReply,    EchoSeen::HostUnreachable,
                               EchoSeen::NetworkUnreachable, EchoSeen::Prohibited, EchoSeen::OtherError,
                               EchoSeen::NotSent,    EchoSeen::NotTried};
    const GetSeen gets[] = {GetSeen::Answered,        GetSeen::ErrorStatus, GetSeen::Report,
                            GetSeen::PortUnreachable, GetSeen::NoAnswer,    GetSeen::NotOpened};
    const ReportSeen reports[] = {ReportSeen::None,        ReportSeen::UnknownUserName,
                                  ReportSeen::WrongDigest, ReportSeen::DecryptionError,
                                  ReportSeen::UnsupportedSecurityLevel, ReportSeen::NotInTimeWindow,
                                  ReportSeen::UnknownEngineId, ReportSeen::Other};
    std::vector<PollObservation> all;
    for (int32_t version : {0, 1, 2})
        for (EchoSeen echo : echoes)
            for (GetSeen get : gets)
                for (ReportSeen report : reports)
                    for (int flags = 0; flags < 16; ++flags) {
                        if (get != GetSeen::Report && report != ReportSeen::None) continue;
                        if (get == GetSeen::Report && (report == ReportSeen::None || version != 2)) continue;
                        PollObservation s;
                        s.version = version;
                        s.deviceAddress = s.pingTarget = "127.0.0.5";
                        s.userName = version == 2 ? "ops" : "";
                        s.echo = echo;
                        s.get = get;
                        s.report = report;
                        s.proxyUsed = (flags & 1) != 0 && version != 2;
                        s.port = s.proxyUsed ? 4747 : 161;
                        s.engineKnown = (flags & 2) != 0 && version == 2;
                        s.authUsed = (flags & 8) != 0 && version == 2;
                        s.privacyUsed = (flags & 4) != 0 && s.authUsed;
                        s.errorStatus = get == GetSeen::ErrorStatus ? 5 : 0;  // genErr
                        s.errorIndex = get == GetSeen::ErrorStatus ? 1 : 0;
                        all.push_back(s);
                        // The same error from a router on the way.
                        if (get == GetSeen::PortUnreachable) {
                            s.icmpSender = "10.9.0.1";
                            all.push_back(s);
                        }
                    }
    return all;
}

// A failed poll always has a code from the set, an answered one none; one
// code stands for one reason and one reason has one code.
TEST(ReasonCodes, OneCodeForEachReason) {
    const std::vector<const char*>& known = ReasonCodes();
    const std::set<std::string> set(known.begin(), known.end());
    EXPECT_EQ(set.size(), known.size()) << "a code is listed twice";
    std::map<std::string, std::set<std::string>> reasonsOf, codesOf;
    for (const PollObservation& s : EveryObservation()) {
        const char* code = ReasonCode(s);
        // The version is named as it is; the reason is the same.
        const std::string reason =
            std::regex_replace(FailureReason(s), std::regex("SNMPv1|SNMPv2c"), "SNMP version");
        if (s.get == GetSeen::Answered) {
            EXPECT_EQ(code, nullptr);
            continue;
        }
        ASSERT_NE(code, nullptr) << reason;
        EXPECT_EQ(set.count(code), 1u) << code;
        reasonsOf[code].insert(reason);
        codesOf[reason].insert(code);
    }
    for (const auto& [code, reasons] : reasonsOf) EXPECT_EQ(reasons.size(), 1u) << code << " has several reasons";
    for (const auto& [reason, codes] : codesOf) EXPECT_EQ(codes.size(), 1u) << reason;
    EXPECT_EQ(reasonsOf.size(), set.size()) << "a listed code is never given";
}

// The manual page names every code, each as a tagged paragraph of its own.
TEST(ReasonCodes, ManualPageListsEveryCode) {
    std::ifstream in(FixturesDir() + "/../../man/brenvik-poll.1");
    ASSERT_TRUE(in) << "no manual page";
    std::stringstream page;
    page << in.rdbuf();
    for (const char* code : ReasonCodes())
        EXPECT_NE(page.str().find(std::string(".TP\n.B ") + code + "\n"), std::string::npos) << code;
}

}  // namespace
