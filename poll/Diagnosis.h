// SPDX-License-Identifier: BSD-3-Clause
// The deeper diagnosis of a failed SNMPv3 poll: a few extra requests, run
// only when the user asks, that pin down which protocol the agent expects.
//
// It never changes the agent's configuration and never tries passphrases
// other than the ones given: it only varies the protocols.  It is bounded by
// a number of requests and by a total time.
#pragma once

#include "FailureReason.h"
#include "RunPoll.h"
#include "SnmpSession.h"

#include <functional>
#include <string>
#include <vector>

// What one extra request saw.
struct ProbeSeen {
    GetSeen get = GetSeen::NoAnswer;
    ReportSeen report = ReportSeen::None;
};

// Sends one GET of sysDescr.0 with `settings` (peer address and port set)
// and waits at most `timeoutSeconds`.  The real one starts the SNMP library
// afresh for every request, so no user record of an earlier request is
// reused with other protocols.
using GetProbe = std::function<ProbeSeen(const SnmpSessionSettings& settings, double timeoutSeconds)>;

struct DiagnosisLimits {
    int maxRequests = 12;
    double maxSeconds = 15.0;
    double requestTimeoutSeconds = 2.0;
};

// Findings, one plain sentence each, in the order they were found.  Empty
// when the failure is not one the diagnosis can pin down (it then sends
// nothing).  `settings` are the poll's own, peer address and port set.
std::vector<std::string> Diagnose(const SnmpSessionSettings& settings, const PollObservation& seen,
                                  const GetProbe& probe, const DiagnosisLimits& limits = DiagnosisLimits());

// The real probe, through the SNMP client layer.
ProbeSeen ProbeGet(const SnmpSessionSettings& settings, double timeoutSeconds);

// The deeper diagnosis of a poll that `RunPoll` ran with these arguments and
// gave `outcome`: the real probe, the default limits, and the poll's own
// peer address and port.  Blocks for up to the limits' total time, so a
// front end with an interface runs it off its interface thread.  Empty after
// a poll whose GET was answered; else at least one finding, also when the
// failure is not one the diagnosis can pin down (then nothing is sent).
std::vector<std::string> RunDiagnosis(const std::string& deviceAddress, const SnmpSessionSettings& settings,
                                      const PollOutcome& outcome);
