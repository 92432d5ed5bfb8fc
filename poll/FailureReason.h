// SPDX-License-Identifier: BSD-3-Clause
// Why a poll failed, in plain words with what to check.
//
// A poll records what it saw (the echo's outcome, what came back for the
// GET) in a `PollObservation`; `FailureReason` turns that into one short
// paragraph.  It is a pure function of what was seen, so the dialog and the
// command line say the same words, and it never claims more than the poll
// saw: where SNMP cannot tell two causes apart, the reason names both.
#pragma once

#include <cstdint>
#include <string>

// How the echo probe ended.
enum class EchoSeen {
    Answered,             // an echo reply that is ours came back
    NoReply,              // every attempt timed out
    HostUnreachable,      // ICMP destination unreachable: host (or its code family)
    NetworkUnreachable,   // ICMP destination unreachable: network
    Prohibited,           // ICMP destination unreachable: administratively prohibited
    OtherError,           // another ICMP error quoting our echo (time exceeded, ...)
    NotSent,              // no ICMP socket could be had, or the target was no address
    NotPermitted,         // no ICMP socket: the system lets this user open none
    NotTried,             // the user asked for no echo
};

// What came back for the GET.
enum class GetSeen {
    Answered,             // a response without error status
    ErrorStatus,          // a response with a non-zero error status
    Report,               // an SNMPv3 report instead of a response
    PortUnreachable,      // ICMP port unreachable: nothing listens on that UDP port
    NoAnswer,             // nothing usable before the time-out
    NotOpened,            // the session could not be opened (nothing was sent)
};

// The SNMPv3 report that ended the request (RFC 3414 usmStats counters).
enum class ReportSeen {
    None,
    UnknownUserName,           // usmStatsUnknownUserNames
    WrongDigest,               // usmStatsWrongDigests
    DecryptionError,           // usmStatsDecryptionErrors
    UnsupportedSecurityLevel,  // usmStatsUnsupportedSecLevels
    NotInTimeWindow,           // usmStatsNotInTimeWindows
    UnknownEngineId,           // usmStatsUnknownEngineIDs
    Other,                     // any other report
};

struct PollObservation {
    int32_t version = 0;          // 0 SNMPv1, 1 SNMPv2c, 2 SNMPv3
    std::string deviceAddress;    // as the user gave it
    std::string pingTarget;       // where the echoes went
    bool proxyUsed = false;
    uint32_t port = 161;          // where the GET went
    std::string userName;         // SNMPv3
    bool authUsed = false;        // SNMPv3 at authNoPriv or authPriv
    bool privacyUsed = false;     // SNMPv3 at authPriv
    EchoSeen echo = EchoSeen::NotSent;
    GetSeen get = GetSeen::NoAnswer;
    ReportSeen report = ReportSeen::None;
    bool reportAuthenticated = false;  // the report carried a digest that was checked
    bool engineKnown = false;     // SNMPv3: the agent's engine was discovered
    int32_t errorStatus = 0;      // with GetSeen::ErrorStatus
    int32_t errorIndex = 0;
    bool valueMissing = false;    // answered, but the value is noSuchObject, noSuchInstance or endOfMibView
    // With GetSeen::PortUnreachable: the host that sent the ICMP error when
    // it was not the device (a router or firewall on the way); empty when
    // the device sent it.
    std::string icmpSender;
};

// The kind of report a usmStats counter names (1.3.6.1.6.3.15.1.1.N.0,
// RFC 3414); Other for any other name, None for an empty one.
ReportSeen ReportKindOf(const std::string& reportOid);

// The reason a poll with this observation failed; empty when the GET was
// answered without error status.
std::string FailureReason(const PollObservation& seen);

// What an answered poll's status lines leave unexplained (a value the agent
// does not have, shown as an empty line); empty when there is nothing.
std::string AnswerNote(const PollObservation& seen);
