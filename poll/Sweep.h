// SPDX-License-Identifier: BSD-3-Clause
// The poll of many devices at once: for each device the same steps as one
// poll (up to three echoes waiting 1, 2 and 3 s, the proxy rule, one GET of
// sysDescr.0 waiting 3 s unless told otherwise), with many devices in flight in one process and
// one SNMP library lifetime.  All echoes share one ICMP socket; all waits
// are one event loop with a deadline for every device.
#pragma once

#include "SnmpSession.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t kDefaultSweepConcurrency = 256;

struct SweepOptions {
    uint32_t concurrency = kDefaultSweepConcurrency;  // devices in flight at most
    uint32_t rate = 0;                                // packets per second, 0: no limit
    bool noPing = false;                              // straight to the GET
    uint32_t proxyPort = 4747;                        // the local SNMP proxy's port
    double getTimeoutSeconds = 3;                     // each GET (and discovery) transmission's wait
    int retries = 0;                                  // transmissions after the first
    const bool* stop = nullptr;                       // when set and true, the run ends early
};

// What became of one device.
struct DeviceOutcome {
    uint32_t address = 0;      // host byte order
    bool echoSent = false;     // false with --no-ping, or when no echo could be sent
    bool echoAnswered = false;
    bool proxyUsed = false;
    bool getAnswered = false;  // a response without error status came back
    uint32_t responseMs = 0;   // of the SNMP exchange, when answered
    std::string value;         // the sysDescr text, when answered
    std::string failure;       // why the GET was not answered
    std::string reasonCode;    // the same as a short stable token (ReasonCode.h)
};

// Called once for every device, in the order of `addresses`, as soon as it
// and every device before it are done.
using SweepReport = std::function<void(size_t index, const DeviceOutcome& outcome)>;
// Called whenever the number of devices done changes.
using SweepProgress = std::function<void(size_t done, size_t total)>;

// Raises the soft limit on open files as far as `concurrency` needs and the
// hard limit allows; gives the concurrency that fits, with `note` telling
// why when it is lower than asked.
uint32_t FitConcurrencyToFileLimit(uint32_t concurrency, std::string& note);

// Polls every address.  False with `error` (and nothing sent) when the run
// cannot start, e.g. a passphrase the library cannot use.
bool RunSweep(const std::vector<uint32_t>& addresses, const SnmpSessionSettings& settings,
              const SweepOptions& options, const SweepReport& report, const SweepProgress& progress,
              std::string& error);
