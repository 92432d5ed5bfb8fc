// SPDX-License-Identifier: BSD-3-Clause
// The poll of many devices at once: for each device the same steps as one
// poll (up to three echoes waiting 1, 2 and 3 s, the proxy rule, one GET of
// sysDescr.0 waiting 3 s unless told otherwise), with many devices in flight
// in one process and one SNMP library lifetime.  The echoes are the echo
// prober's, the GETs the SNMP engine's, each on one socket whatever the
// number of devices; all waits are one event loop with a deadline for every
// device.
#pragma once

#include "DeviceCard.h"
#include "PollConstants.h"
#include "SnmpSession.h"
#include "Targets.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Devices in flight at most: by default as many as a /16 has, so that the
// packet rate is what paces a run.
constexpr uint32_t kDefaultSweepConcurrency = 65535;
// Packets per second by default: about 3 Mbit/s of small packets, well
// under the 10 Mbit/s that scanners' own guidance asks for towards one
// network (a sweep of a local subnet also makes the host send one ARP
// request per address).
constexpr uint32_t kDefaultSweepRate = 4000;

struct SweepOptions {
    uint32_t concurrency = kDefaultSweepConcurrency;  // devices in flight at most
    uint32_t rate = kDefaultSweepRate;                // packets per second, 0: no limit
    bool noPing = false;                              // straight to the GET
    uint32_t proxyPort = 4747;                        // the local SNMP proxy's port
    double getTimeoutSeconds = kGetTimeoutSeconds;    // each GET (and discovery) transmission's wait
    int retries = kGetTransmissions - 1;              // transmissions after the first
    const bool* stop = nullptr;                       // when set and true, the run ends early
    bool card = false;                                // the GET also asks for the device card
};

// What became of one device.
struct DeviceOutcome {
    uint32_t address = 0;      // host byte order; 0 for a host target
    // A host target (a name, IPv6, a port): as given, and the address polled.
    std::shared_ptr<const HostTarget> host;
    bool echoSent = false;     // false with --no-ping, or when no echo could be sent
    bool echoAnswered = false;
    bool proxyUsed = false;
    bool getAnswered = false;  // a response without error status came back
    uint32_t responseMs = 0;   // of the SNMP exchange, when answered
    std::string value;         // the sysDescr text, when answered
    std::string failure;       // why the GET was not answered
    std::string reasonCode;    // the same as a short stable token (ReasonCode.h)
    // With SweepOptions::card: what the device said of itself, and for
    // SNMPv3 its engine as the discovery found it.  Kept only in a run with
    // the card: a /16 without it holds no card for each device.
    std::shared_ptr<DeviceCard> card;
    const DeviceCard& Card() const {
        static const DeviceCard none;
        return card ? *card : none;
    }
};

// The address polled as text: dotted IPv4, or IPv6 with its zone.
std::string PolledAddressText(const DeviceOutcome& outcome);

// Called once for every device, in the order of `targets`, as soon as it
// and every device before it are done.
using SweepReport = std::function<void(size_t index, const DeviceOutcome& outcome)>;
// Called whenever the number of devices done changes.
using SweepProgress = std::function<void(size_t done, size_t total)>;

// Polls every target (host names resolved).  False with `error` (and
// nothing sent) when the run cannot start, e.g. a passphrase the library
// cannot use.
bool RunSweep(const TargetList& targets, const SnmpSessionSettings& settings, const SweepOptions& options,
              const SweepReport& report, const SweepProgress& progress, std::string& error);
// The same for IPv4 addresses alone (host byte order).
bool RunSweep(const std::vector<uint32_t>& addresses, const SnmpSessionSettings& settings,
              const SweepOptions& options, const SweepReport& report, const SweepProgress& progress,
              std::string& error);
