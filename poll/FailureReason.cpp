// SPDX-License-Identifier: BSD-3-Clause
#include "FailureReason.h"

#include "SnmpValues.h"

#include <optional>

namespace {

// Wraps the text in double quotes as it stands, with nothing inside escaped, so an empty user name
// shows as "".
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A reason for one kind of outcome; "{}" stands where the outcome's subject
// (the echo's target, the quoted user name) goes.
template <typename Kind>
struct Words {
    // The outcome a row answers for; Compose compares it with the kind it is asked about.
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
        // Only the first "{}" is replaced, so a "{}" inside the subject is never expanded. A row
        // without "{}", such as NotInTimeWindow, ignores the subject entirely.
        if (const size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, subject);
        return text;
    }
    return std::nullopt;
}

// What the echo adds to a GET that got no answer at all.  Each reason is a
// sentence of cause and one of advice, short enough for the dialog's pane
// to show whole.
const Words<EchoSeen> kEchoWords[] = {
    {EchoSeen::HostUnreachable,
     "The echo to {} came back \"host unreachable\": the device is down or off its network. Check the address "
     "and the device."},
    {EchoSeen::NetworkUnreachable,
     "The echo to {} came back \"network unreachable\": no route leads there. Check the address and the "
     "routing."},
    {EchoSeen::Prohibited,
     "The echo to {} came back \"administratively prohibited\": a firewall refuses it. Check the filters on "
     "the way."},
    {EchoSeen::OtherError,
     "The echo to {} came back with an ICMP error. Check the address and the route to the device."},
};

const Words<ReportSeen> kReportWords[] = {
    {ReportSeen::UnknownUserName,
     "The agent does not know the user {} (unknown user name). Check the user name on the device."},
    {ReportSeen::WrongDigest,
     "The agent rejected the digest of user {} (wrong digest). Check the authentication protocol or passphrase."},
    {ReportSeen::DecryptionError,
     "The agent could not decrypt the request of user {} (decryption error). Check the privacy protocol or "
     "passphrase."},
    {ReportSeen::UnsupportedSecurityLevel,
     "The agent refuses this security level for user {} (unsupported security level). Choose the protocols the "
     "user is set up with: privacy, NoPriv or NoAuth."},
    {ReportSeen::NotInTimeWindow,
     "The agent kept finding the request outside its time window (not in time window). Try again; check that "
     "one agent answers here."},
    {ReportSeen::UnknownEngineId,
     "The agent refused the request's engine ID (unknown engine ID): discovery failed. Try again; check that "
     "one agent answers here."},
};

// Maps the version field as the rest of this file reads it: 0 and 1 are SNMPv1 and SNMPv2c, and
// every other value, 2 included, is named SNMPv3.
const char* VersionName(int32_t version) {
    switch (version) {
    case 0: return "SNMPv1";
    case 1: return "SNMPv2c";
    default: return "SNMPv3";
    }
}

// Why no echo went out when the system lets this user open no ICMP
// socket, and the two ways to allow one.
const char* const kNoEchoPermission =
    "No echo could be sent: this user may open no ICMP socket (its group is outside net.ipv4.ping_group_range, "
    "and the program lacks CAP_NET_RAW). To allow echoes, widen net.ipv4.ping_group_range with sysctl, or give "
    "the program CAP_NET_RAW with setcap cap_net_raw+ep.";

// The target named is pingTarget, or deviceAddress when no ping target was set. Echo kinds with no
// row in kEchoWords, such as Answered or NotSent, give the empty string, which NoAnswerReason
// takes to mean there is no ICMP error to report.
std::string EchoPart(const PollObservation& seen) {
    const std::string target = seen.pingTarget.empty() ? seen.deviceAddress : seen.pingTarget;
    return Compose(kEchoWords, seen.echo, target).value_or("");
}

// A report OID that is not a known usmStats counter (ReportSeen::Other or None) has no row, so it
// gets the general sentence.
std::string ReportReason(const PollObservation& seen) {
    return Compose(kReportWords, seen.report, Quoted(seen.userName))
        .value_or("The agent sent an SNMPv3 report instead of a response. Check the user's settings on the device.");
}

// The checks run from the most specific evidence to the least. An ICMP error about the echo comes
// first, ahead of even the proxy case. The SNMP version and user settings are only weighed once
// the echo is known to be answered.
std::string NoAnswerReason(const PollObservation& seen) {
    const std::string echo = EchoPart(seen);
    if (!echo.empty()) return echo;

    if (seen.proxyUsed) {
        // The proxy finds the device in the community: a wrong form is the
        // likeliest cause, and nothing on the wire tells it apart.
        return "The local SNMP proxy (port " + std::to_string(seen.port) + ") sent nothing back for " +
               Quoted(seen.pingTarget) + ". Check the community's TARGET/COMMUNITY form and the device.";
    }
    // The wording differs from the NotSent case further down: NotTried means no echo was attempted
    // at all.
    if (seen.echo == EchoSeen::NotTried) {
        return "The SNMP request was not answered (no echo was sent). Check the address, the community or user, "
               "and the filters on the way.";
    }
    // Here an echo was attempted but not answered, whether it timed out, could not be sent, or the
    // user lacks permission to send it.
    if (seen.echo != EchoSeen::Answered) {
        // Neither ICMP nor SNMP said anything: the device may be down, or
        // filter both.
        if (seen.echo == EchoSeen::NotPermitted)
            return std::string("The SNMP request was not answered: check the address and the filters on the way. ") +
                   kNoEchoPermission;
        std::string text = "Neither the echo nor the SNMP request was answered";
        if (seen.echo == EchoSeen::NotSent) text = "No echo could be sent and the SNMP request was not answered";
        return text + ": the device is down or unreachable. Check the address and the filters on the way.";
    }

    // From here the echo was answered, so the silence is SNMP's own. Only SNMPv3 (version 2) goes
    // on to the engine and user checks.
    if (seen.version != 2) {
        return std::string("Echoes are answered, ") + VersionName(seen.version) +
               " is not: the community or version is wrong, or access rules or a filter refuse this machine "
               "(SNMP cannot tell which).";
    }
    // The engine is unknown, so SNMPv3 discovery itself went unanswered.
    if (!seen.engineKnown) {
        return "Echoes are answered, SNMPv3 engine discovery is not: no agent, no SNMPv3, or it refuses this "
               "machine. Check the agent and its access rules.";
    }
    // Privacy is checked before authentication, so a request that used both gets the privacy
    // sentence.
    if (seen.privacyUsed) {
        return "The agent answered discovery, then nothing, not even a report: a wrong digest or privacy "
               "setting, which agents drop silently.";
    }
    if (seen.authUsed) {
        return "The agent answered discovery, then nothing, not even a report: likely a wrong digest, which "
               "agents drop silently, or its access rules.";
    }
    return "The agent answered discovery, then nothing, not even a report. Check the user name and the agent's "
           "access rules.";
}

}  // namespace

// An empty OID means no report came, giving None. Otherwise the OID must start with the usmStats
// prefix and its remainder must equal a counter exactly. For example, "1.3.6.1.6.3.15.1.1.3.0"
// gives UnknownUserName, while "1.3.6.1.6.3.15.1.1.3" or any other prefix gives Other.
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

// Gives one sentence of cause and advice for the GET's outcome. An answered GET gives the empty
// string; any note about an answer comes from AnswerNote instead.
std::string FailureReason(const PollObservation& seen) {
    switch (seen.get) {
    case GetSeen::Answered:
        return "";
    case GetSeen::ErrorStatus: {
        // authorizationError to an SNMPv3 request without privacy: the
        // access rules may ask for more than the request carried.
        constexpr int32_t kAuthorizationError = 16;
        // This special case covers only SNMPv3 requests sent without privacy, where the access
        // rules may demand more than the request carried. An authorizationError to an encrypted
        // request falls through to the general error-status sentence.
        if (seen.version == 2 && seen.errorStatus == kAuthorizationError && !seen.privacyUsed) {
            const std::string user = Quoted(seen.userName);
            if (seen.authUsed)
                return "The agent refused the request (authorizationError): it was authenticated but not "
                       "encrypted. Poll user " + user + " with its privacy protocol, if it has one.";
            return "The agent refused the request (authorizationError): it carried neither digest nor "
                   "encryption. Poll user " + user + " with its protocols, if it has them.";
        }
        // ErrorStatusName fills this buffer, whose size comes from kErrorStatusNameSize. The
        // buffer lives until the whole return expression has been built.
        char name[kErrorStatusNameSize];
        return std::string("The agent answered with the error status ") + ErrorStatusName(name, seen.errorStatus) +
               " at error index " + std::to_string(seen.errorIndex) +
               ". Check what it lets this community or user read.";
    }
    case GetSeen::Report:
        return ReportReason(seen);
    case GetSeen::PortUnreachable:
        // With the proxy, the port-unreachable error is about the local proxy's port, not the
        // device.
        if (seen.proxyUsed) {
            return "Nothing listens on the local SNMP proxy's port " + std::to_string(seen.port) +
                   " (ICMP port unreachable). Check the proxy and SNMPProxyPort in Harlund/Ostvale.conf.";
        }
        // A non-empty icmpSender is reported as a host on the way that refused the request, rather
        // than as the device itself.
        if (!seen.icmpSender.empty()) {
            return "A host on the way, " + seen.icmpSender + ", refused the request to UDP port " +
                   std::to_string(seen.port) + " at " + seen.deviceAddress + " (ICMP port unreachable from " +
                   seen.icmpSender + ", not from the device). Check the filters on the way.";
        }
        return "The device refused the request: nothing listens on UDP port " + std::to_string(seen.port) +
               " at " + seen.deviceAddress + " (ICMP port unreachable). Check the agent and its port.";
    case GetSeen::NotOpened:
        return "The SNMP session could not be opened, so nothing was sent. Check the address and the port.";
    case GetSeen::NoAnswer:
        return NoAnswerReason(seen);
    }
    // Reached only for a get value outside the kinds handled above.
    return "";
}

// Gives text only for an answered GET. A missing sysDescr value and a lack of echo permission can
// both apply; their sentences are then joined with one space, and with neither the result is
// empty.
std::string AnswerNote(const PollObservation& seen) {
    if (seen.get != GetSeen::Answered) return "";
    std::string note;
    if (seen.valueMissing)
        note = "The agent has no value for sysDescr.0 (noSuchObject or the like), hence the empty line. Check its "
               "views for this community or user.";
    // "Sending pings... no response" is explained too.
    if (seen.echo == EchoSeen::NotPermitted) note += (note.empty() ? "" : " ") + std::string(kNoEchoPermission);
    return note;
}
