// SPDX-License-Identifier: BSD-3-Clause
#include "ReasonCode.h"

namespace {

// NoAnswerCode compares seen.version with this value to tell SNMPv3 polls from SNMPv1 and SNMPv2c
// ones.
constexpr int32_t kSnmpV3 = 2;

// Each of these 25 tokens also appears exactly once in ReasonCodes, so a new token must be added
// there as well.
const char* const kErrorStatus = "error_status";
const char* const kUnknownUser = "unknown_user";
const char* const kWrongDigest = "wrong_digest";
const char* const kDecryptionError = "decryption_error";
const char* const kUnsupportedSecurityLevel = "unsupported_security_level";
const char* const kNotInTimeWindow = "not_in_time_window";
const char* const kUnknownEngineId = "unknown_engine_id";
const char* const kOtherReport = "other_report";
const char* const kProxyPortUnreachable = "proxy_port_unreachable";
const char* const kPortUnreachable = "port_unreachable";
const char* const kRouterPortUnreachable = "router_port_unreachable";
const char* const kNotOpened = "session_not_opened";
const char* const kHostUnreachable = "host_unreachable";
const char* const kNetworkUnreachable = "network_unreachable";
const char* const kProhibited = "admin_prohibited";
const char* const kIcmpError = "icmp_error";
const char* const kSilentUnpinged = "silent_no_ping";
const char* const kSilentEchoNotSent = "silent_echo_not_sent";
const char* const kSilent = "silent";
const char* const kCommunityOrAccess = "community_or_access";
const char* const kNoEngine = "no_v3_engine";
const char* const kSilentAfterDiscoveryPrivacy = "v3_silent_privacy";
const char* const kSilentAfterDiscovery = "v3_silent";
const char* const kSilentAfterDiscoveryNoAuth = "v3_silent_noauth";
const char* const kProxySilent = "proxy_silent";

// ReasonCode calls this only for GetSeen::Report; a report whose kind is None or Other still
// yields other_report.
const char* ReportCode(ReportSeen report) {
    switch (report) {
    case ReportSeen::UnknownUserName: return kUnknownUser;
    case ReportSeen::WrongDigest: return kWrongDigest;
    case ReportSeen::DecryptionError: return kDecryptionError;
    case ReportSeen::UnsupportedSecurityLevel: return kUnsupportedSecurityLevel;
    case ReportSeen::NotInTimeWindow: return kNotInTimeWindow;
    case ReportSeen::UnknownEngineId: return kUnknownEngineId;
    case ReportSeen::None:
    case ReportSeen::Other: break;
    }
    // Also reached by any value outside the named enumerators.
    return kOtherReport;
}

// A GET that got nothing back: what the echo said first, then what SNMP
// can tell, in the order the reasons weigh them.
const char* NoAnswerCode(const PollObservation& seen) {
    // An ICMP error to the echo names the cause outright, so it wins even when the proxy was used.
    switch (seen.echo) {
    case EchoSeen::HostUnreachable: return kHostUnreachable;
    case EchoSeen::NetworkUnreachable: return kNetworkUnreachable;
    case EchoSeen::Prohibited: return kProhibited;
    case EchoSeen::OtherError: return kIcmpError;
    default: break;
    }
    // Through the proxy the echo went to the inner target, not to the agent that stayed silent, so
    // the remaining echo states tell nothing more.
    if (seen.proxyUsed) return kProxySilent;
    // Only an echo that was answered, or any state not listed here, falls through to what SNMP
    // itself can tell.
    switch (seen.echo) {
    case EchoSeen::NotTried: return kSilentUnpinged;
    case EchoSeen::NotSent:
    case EchoSeen::NotPermitted: return kSilentEchoNotSent;
    case EchoSeen::NoReply: return kSilent;
    default: break;
    }
    // The host answered pings but an SNMPv1 or SNMPv2c agent said nothing, which points at the
    // community or an access list.
    if (seen.version != kSnmpV3) return kCommunityOrAccess;
    // Without a discovered engine the GET itself was never the question.
    if (!seen.engineKnown) return kNoEngine;
    // RunPoll sets privacyUsed only together with authUsed, so this check must stay before the
    // authUsed one.
    if (seen.privacyUsed) return kSilentAfterDiscoveryPrivacy;
    return seen.authUsed ? kSilentAfterDiscovery : kSilentAfterDiscoveryNoAuth;
}

}  // namespace

// Null only for GetSeen::Answered; every other outcome, including an error status, yields a token.
const char* ReasonCode(const PollObservation& seen) {
    switch (seen.get) {
    case GetSeen::Answered: return nullptr;
    case GetSeen::ErrorStatus: return kErrorStatus;
    case GetSeen::Report: return ReportCode(seen.report);
    // The proxy case comes first; otherwise a recorded ICMP sender means some host other than the
    // device reported the port, giving router_port_unreachable.
    case GetSeen::PortUnreachable:
        if (seen.proxyUsed) return kProxyPortUnreachable;
        return seen.icmpSender.empty() ? kPortUnreachable : kRouterPortUnreachable;
    case GetSeen::NotOpened: return kNotOpened;
    case GetSeen::NoAnswer: return NoAnswerCode(seen);
    }
    // Reached only for a get value outside the enumerators.
    return kSilent;
}

// The list is built once, on the first call, and the same vector is returned on every call after
// that.
const std::vector<const char*>& ReasonCodes() {
    static const std::vector<const char*> codes = {
        kHostUnreachable,   kNetworkUnreachable,  kProhibited,
        kIcmpError,         kSilent,              kSilentEchoNotSent,
        kSilentUnpinged,    kPortUnreachable,     kProxyPortUnreachable,
        kCommunityOrAccess, kNoEngine,            kUnknownUser,
        kWrongDigest,       kDecryptionError,     kUnsupportedSecurityLevel,
        kNotInTimeWindow,   kUnknownEngineId,     kOtherReport,
        kSilentAfterDiscoveryPrivacy, kSilentAfterDiscovery, kErrorStatus,
        kNotOpened,         kProxySilent,         kSilentAfterDiscoveryNoAuth,
        kRouterPortUnreachable,
    };
    return codes;
}
