// SPDX-License-Identifier: BSD-3-Clause
#include "FailureReason.h"

#include "SnmpValues.h"

#include <optional>

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A reason for one kind of outcome; "{}" stands where the outcome's subject
// (the echo's target, the quoted user name) goes.
template <typename Kind>
struct Words {
    Kind kind;
    const char* text;
};

// The words of `kind` in `table` with `subject` in place, or nothing when
// the table has no row for it.
template <typename Kind, size_t N>
std::optional<std::string> Compose(const Words<Kind> (&table)[N], Kind kind, const std::string& subject) {
    for (const Words<Kind>& row : table) {
        if (row.kind != kind) continue;
        std::string text = row.text;
        if (const size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, subject);
        return text;
    }
    return std::nullopt;
}

// What the echo adds to a GET that got no answer at all.
const Words<EchoSeen> kEchoWords[] = {
    {EchoSeen::HostUnreachable,
     "The echo to {} came back \"host unreachable\": the device is down or not on the network it should be on. "
     "Check the address, and that the device is powered and connected."},
    {EchoSeen::NetworkUnreachable,
     "The echo to {} came back \"network unreachable\": no route leads to that address. Check the address and "
     "the routing between this machine and the device."},
    {EchoSeen::Prohibited,
     "The echo to {} came back \"administratively prohibited\": a firewall or access list on the way refuses "
     "traffic to that address. Check the filters between this machine and the device."},
    {EchoSeen::OtherError,
     "The echo to {} came back with an ICMP error. Check the address and the route to the device."},
};

const Words<ReportSeen> kReportWords[] = {
    {ReportSeen::UnknownUserName,
     "The agent does not know the user {} (unknown user name). Check the user name, or create the user on the "
     "device."},
    {ReportSeen::WrongDigest,
     "The agent knows the user {} but rejected the request's digest (wrong digest): the authentication protocol "
     "or the authentication passphrase is wrong. Check both against the device's user."},
    {ReportSeen::DecryptionError,
     "The agent could not decrypt the request of user {} (decryption error): the privacy protocol or the privacy "
     "passphrase is wrong. Check both against the device's user."},
    {ReportSeen::UnsupportedSecurityLevel,
     "The agent knows the user {} but not at this security level (unsupported security level): the user needs "
     "another choice of authentication and privacy. Check which protocols the device's user is set up with."},
    {ReportSeen::NotInTimeWindow,
     "The agent kept reporting that the request was outside its time window (not in time window), even after "
     "the engine time was taken over. Try again; if it persists, check whether another device answers from the "
     "same address or the agent's engine time is unstable."},
    {ReportSeen::UnknownEngineId,
     "The agent did not accept the engine ID the request carried (unknown engine ID): engine discovery failed. "
     "Try again; check that only one agent answers at this address."},
};

std::string EchoPart(const PollObservation& seen) {
    const std::string target = seen.pingTarget.empty() ? seen.deviceAddress : seen.pingTarget;
    return Compose(kEchoWords, seen.echo, target).value_or("");
}

std::string ReportReason(const PollObservation& seen) {
    return Compose(kReportWords, seen.report, Quoted(seen.userName))
        .value_or("The agent answered with an SNMPv3 report instead of a response. Check the user's settings on "
                  "the device.");
}

std::string NoAnswerReason(const PollObservation& seen) {
    const std::string echo = EchoPart(seen);
    if (!echo.empty()) return echo;

    if (seen.echo == EchoSeen::NotTried) {
        return "The SNMP request was not answered (no echo was sent): the device is down or unreachable, a "
               "firewall drops the request, the community or user is wrong, or the agent does not accept "
               "requests from this machine's address. Check the address, then the settings.";
    }
    if (seen.echo != EchoSeen::Answered) {
        // Neither ICMP nor SNMP said anything: the device may be down, or
        // filter both.
        std::string text = "Neither the echo nor the SNMP request was answered";
        if (seen.echo == EchoSeen::NotSent) text = "No echo could be sent and the SNMP request was not answered";
        return text + ": the device is down or unreachable, or a firewall drops both. Check the address, "
                      "that the device is up, and the filters on the way.";
    }

    if (seen.version != 2) {
        return "The device answers echoes, but not this SNMP request: the community is wrong, or the agent "
               "does not accept requests from this machine's address (SNMP cannot tell which). Check both on "
               "the device.";
    }
    if (!seen.engineKnown) {
        return "The device answers echoes, but no SNMPv3 agent answered engine discovery: the agent may not "
               "run, may not speak SNMPv3, or may not accept requests from this machine's address. Check the "
               "agent and its access rules.";
    }
    if (seen.privacyUsed) {
        return "The agent answered engine discovery, then sent nothing for the request, not even a report: "
               "most likely the privacy settings are wrong (an agent drops what it cannot decrypt). Check the "
               "privacy protocol and passphrase.";
    }
    return "The agent answered engine discovery, then sent nothing for the request, not even a report. Check "
           "the user's settings and the agent's access rules.";
}

}  // namespace

ReportSeen ReportKindOf(const std::string& reportOid) {
    if (reportOid.empty()) return ReportSeen::None;
    static const std::string kUsmStats = "1.3.6.1.6.3.15.1.1.";
    static const struct {
        const char* counter;
        ReportSeen kind;
    } kCounters[] = {
        {"1.0", ReportSeen::UnsupportedSecurityLevel}, {"2.0", ReportSeen::NotInTimeWindow},
        {"3.0", ReportSeen::UnknownUserName},          {"4.0", ReportSeen::UnknownEngineId},
        {"5.0", ReportSeen::WrongDigest},              {"6.0", ReportSeen::DecryptionError},
    };
    if (reportOid.compare(0, kUsmStats.size(), kUsmStats) == 0) {
        const std::string counter = reportOid.substr(kUsmStats.size());
        for (const auto& c : kCounters)
            if (counter == c.counter) return c.kind;
    }
    return ReportSeen::Other;
}

std::string FailureReason(const PollObservation& seen) {
    switch (seen.get) {
    case GetSeen::Answered:
        return "";
    case GetSeen::ErrorStatus: {
        char name[kErrorStatusNameSize];
        std::string text = std::string("The agent answered with the error status ") +
                           ErrorStatusName(name, seen.errorStatus) + " at error index " +
                           std::to_string(seen.errorIndex) +
                           ". The request reached the agent; check what the agent allows this community or user "
                           "to read.";
        // authorizationError: the agent's access rules refused the request.
        // An authenticated request without privacy may be refused only for
        // want of it.
        constexpr int32_t kAuthorizationError = 16;
        if (seen.version == 2 && seen.errorStatus == kAuthorizationError && !seen.privacyUsed)
            text += " The request was authenticated but not encrypted: if the device's user " +
                    Quoted(seen.userName) + " is set up with privacy, poll with its privacy protocol and "
                    "passphrase.";
        return text;
    }
    case GetSeen::Report:
        return ReportReason(seen);
    case GetSeen::PortUnreachable:
        if (seen.proxyUsed) {
            return "Nothing listens on the local SNMP proxy's port " + std::to_string(seen.port) +
                   " at 127.0.0.1 (ICMP port unreachable). Check that the proxy runs, and the SNMPProxyPort "
                   "setting in Harlund/Ostvale.conf that names its port.";
        }
        return "The device refused the request: nothing listens on UDP port " + std::to_string(seen.port) +
               " at " + seen.deviceAddress +
               " (ICMP port unreachable). Check that an SNMP agent runs there, and on which port.";
    case GetSeen::NotOpened:
        return "The SNMP session could not be opened, so nothing was sent. Check the address and the port.";
    case GetSeen::NoAnswer:
        return NoAnswerReason(seen);
    }
    return "";
}
