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

// What the echo adds to a GET that got no answer at all.  Each reason is one
// sentence of cause and one of advice, short enough to read at a glance.
const Words<EchoSeen> kEchoWords[] = {
    {EchoSeen::HostUnreachable,
     "The echo to {} came back \"host unreachable\": the device is down or not on its network. Check the "
     "address, and that the device is powered and connected."},
    {EchoSeen::NetworkUnreachable,
     "The echo to {} came back \"network unreachable\": no route leads there. Check the address and the "
     "routing to the device."},
    {EchoSeen::Prohibited,
     "The echo to {} came back \"administratively prohibited\": a firewall on the way refuses it. Check the "
     "filters between this machine and the device."},
    {EchoSeen::OtherError,
     "The echo to {} came back with an ICMP error. Check the address and the route to the device."},
};

const Words<ReportSeen> kReportWords[] = {
    {ReportSeen::UnknownUserName,
     "The agent does not know the user {} (unknown user name). Check the user name, or create the user on the "
     "device."},
    {ReportSeen::WrongDigest,
     "The agent rejected the digest of user {} (wrong digest): the authentication protocol or passphrase is "
     "wrong. Check both against the device's user."},
    {ReportSeen::DecryptionError,
     "The agent could not decrypt the request of user {} (decryption error): the privacy protocol or "
     "passphrase is wrong. Check both against the device's user."},
    {ReportSeen::UnsupportedSecurityLevel,
     "The agent does not have the user {} at this security level (unsupported security level). Choose the "
     "protocols the device's user is set up with, NoPriv or NoAuth where it has none."},
    {ReportSeen::NotInTimeWindow,
     "The agent kept reporting the request outside its time window (not in time window). Try again; if it "
     "persists, check that only one agent answers at this address."},
    {ReportSeen::UnknownEngineId,
     "The agent did not accept the request's engine ID (unknown engine ID): engine discovery failed. Try "
     "again; check that only one agent answers at this address."},
};

const char* VersionName(int32_t version) {
    switch (version) {
    case 0: return "SNMPv1";
    case 1: return "SNMPv2c";
    default: return "SNMPv3";
    }
}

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

    if (seen.proxyUsed) {
        // The proxy finds the device in the community: a wrong form is the
        // likeliest cause, and nothing on the wire tells it apart.
        return "The local SNMP proxy (127.0.0.1, port " + std::to_string(seen.port) + ") sent nothing back for " +
               Quoted(seen.pingTarget) + ": the community must read TARGET/COMMUNITY. Check the device before "
               "the '/', the community after it, and that the device answers SNMP.";
    }
    if (seen.echo == EchoSeen::NotTried) {
        return "The SNMP request was not answered (no echo was sent): the device is down, a firewall drops SNMP, "
               "or the community or user is wrong. Check the address, then the settings.";
    }
    if (seen.echo != EchoSeen::Answered) {
        // Neither ICMP nor SNMP said anything: the device may be down, or
        // filter both.
        std::string text = "Neither the echo nor the SNMP request was answered";
        if (seen.echo == EchoSeen::NotSent) text = "No echo could be sent and the SNMP request was not answered";
        return text + ": the device is down or unreachable, or a firewall drops both. Check the address, that "
                      "the device is up, and the filters on the way.";
    }

    if (seen.version != 2) {
        return std::string("The device answers echoes, not SNMP: the community is wrong, the agent does not "
                           "speak ") + VersionName(seen.version) +
               " or does not accept requests from this machine, or a filter drops SNMP (SNMP cannot tell "
               "which). Check the community and version, then the agent's access rules.";
    }
    if (!seen.engineKnown) {
        return "The device answers echoes, but no SNMPv3 agent answered engine discovery: none runs, it does not "
               "speak SNMPv3, or it refuses this machine. Check the agent and its access rules.";
    }
    if (seen.privacyUsed) {
        return "The agent answered engine discovery, then nothing for the request, not even a report: the "
               "authentication or the privacy settings are wrong (agents drop a wrong digest or what they cannot "
               "decrypt silently). Check the protocols and passphrases.";
    }
    if (seen.authUsed) {
        return "The agent answered engine discovery, then nothing for the request, not even a report: the "
               "authentication protocol or passphrase is wrong (agents drop a wrong digest silently), or its "
               "access rules refuse the user. Check both.";
    }
    return "The agent answered engine discovery, then nothing for the request, not even a report. Check the user "
           "name and the agent's access rules.";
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
                           ": the request reached it. Check what the agent lets this community or user read.";
        // authorizationError: the agent's access rules refused the request,
        // perhaps only for want of authentication or privacy.
        constexpr int32_t kAuthorizationError = 16;
        if (seen.version == 2 && seen.errorStatus == kAuthorizationError && !seen.privacyUsed) {
            const std::string user = Quoted(seen.userName);
            if (seen.authUsed)
                text += " The request was authenticated but not encrypted: if the user " + user +
                        " has privacy, poll with its privacy protocol and passphrase.";
            else
                text += " The request carried neither digest nor encryption: if the user " + user +
                        " has authentication, poll with its protocols and passphrases.";
        }
        return text;
    }
    case GetSeen::Report:
        return ReportReason(seen);
    case GetSeen::PortUnreachable:
        if (seen.proxyUsed) {
            return "Nothing listens on the local SNMP proxy's port " + std::to_string(seen.port) +
                   " at 127.0.0.1 (ICMP port unreachable). Check that the proxy runs, and its port in the "
                   "SNMPProxyPort setting of Harlund/Ostvale.conf.";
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

std::string AnswerNote(const PollObservation& seen) {
    if (seen.get != GetSeen::Answered || !seen.valueMissing) return "";
    return "The agent answered without a value for sysDescr.0 (noSuchObject or the like), hence the empty line: "
           "its access rules hide the object from this community or user, or it lacks it. Check the agent's "
           "views.";
}
