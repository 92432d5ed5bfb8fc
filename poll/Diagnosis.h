// SPDX-License-Identifier: BSD-3-Clause
// The deeper diagnosis of a failed poll: a few extra requests, run only when
// the user asks, that pin down which protocol or security level an SNMPv3
// agent expects, or whether anything answers SNMP at all after a silent
// SNMPv1/v2c poll.
//
// It never changes the agent's configuration and never tries passphrases
// other than the ones given: it only varies the protocols and the security
// level.  It believes only authenticated evidence: a protocol is named only
// when a request with it got a Response, or a report whose digest the
// library checked.  It is bounded by a number of requests and a total time,
// and can be cancelled between two requests.
#pragma once

#include "FailureReason.h"
#include "RunPoll.h"
#include "SnmpSession.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// What one extra request saw.
struct ProbeSeen {
    GetSeen get = GetSeen::NoAnswer;
    ReportSeen report = ReportSeen::None;
    bool reportAuthenticated = false;  // the report's digest was checked
};

// Sends one GET of sysDescr.0 with `settings` (peer address and port set)
// and waits at most `timeoutSeconds`.  The real one starts the SNMP library
// afresh for every request, so no user record of an earlier request is
// reused with other protocols.
using GetProbe = std::function<ProbeSeen(const SnmpSessionSettings& settings, double timeoutSeconds)>;

// What a credential-free SNMPv3 engine discovery found at an address.
struct EngineSeen {
    bool answered = false;
    std::string engineId;   // hexadecimal, as the agent sent it
};

// Sends one SNMPv3 engine discovery (no user, no keys) to `address`:`port`
// and waits at most `timeoutSeconds`.
using EngineProbe = std::function<EngineSeen(const std::string& address, uint32_t port, double timeoutSeconds)>;

struct DiagnosisLimits {
    int maxRequests = 12;
    double maxSeconds = 15.0;
    double requestTimeoutSeconds = 2.0;
    // Set from another thread to stop before the next request; null: never.
    const std::atomic<bool>* cancel = nullptr;
};

// Whether a diagnosis can add anything to the reason of a poll that saw
// this: a silent SNMPv1/v2c poll sent directly (not through the proxy), or
// an SNMPv3 poll with authentication that met a wrong digest, a decryption
// error, an unsupported security level or silence after engine discovery.
bool CanDiagnose(const PollObservation& seen);

// Findings, one plain sentence each, in the order they were found.  Empty
// when CanDiagnose is false (nothing is sent then).  `settings` are the
// poll's own, peer address and port set.  `engine` serves the SNMPv1/v2c
// case; without it that case finds nothing.
std::vector<std::string> Diagnose(const SnmpSessionSettings& settings, const PollObservation& seen,
                                  const GetProbe& probe, const DiagnosisLimits& limits = DiagnosisLimits(),
                                  const EngineProbe& engine = EngineProbe());

// The real probe, through the SNMP client layer.
ProbeSeen ProbeGet(const SnmpSessionSettings& settings, double timeoutSeconds);

// The deeper diagnosis of a poll that `RunPoll` ran with these arguments and
// gave `outcome`: the real probes, the default limits, and the poll's own
// peer address and port.  Blocks for up to the limits' total time (less when
// `cancel` is set meanwhile), so a front end with an interface runs it off
// its interface thread.  Empty after a poll whose GET was answered; else at
// least one finding, also when the failure is not one the diagnosis can pin
// down (then nothing is sent).
std::vector<std::string> RunDiagnosis(const std::string& deviceAddress, const SnmpSessionSettings& settings,
                                      const PollOutcome& outcome, const std::atomic<bool>* cancel = nullptr);
