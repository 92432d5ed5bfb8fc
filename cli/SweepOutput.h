// SPDX-License-Identifier: BSD-3-Clause
// brenvik-poll with many devices: the options of a sweep, its one line per
// device as text, CSV or JSON Lines, and the run itself.
#pragma once

#include "RunPoll.h"
#include "SnmpSession.h"
#include "Sweep.h"
#include "Targets.h"

#include <cstdint>
#include <string>
#include <vector>

enum class SweepFormat { Text, Csv, Json };

// Option codes of the long options a sweep adds (getopt_long values).
enum SweepOption : int {
    kSweepFormat = 400,
    kSweepConcurrency,
    kSweepRate,
    kSweepNoPing,
    kSweepAllowLarge,
    kSweepFile = 'f',
};

struct SweepCommandOptions {
    // Targets and -f files ("-" for standard input) in the order given.
    std::vector<TargetSource> sources;
    SweepFormat format = SweepFormat::Text;
    bool formatGiven = false;
    uint32_t concurrency = kDefaultSweepConcurrency;
    uint32_t rate = kDefaultSweepRate;
    bool noPing = false;
    bool allowLarge = false;
    bool quiet = false;  // no progress line, no summary
    bool card = false;   // the device card's columns too
    PollTiming timing;
    AddressPreference preference = AddressPreference::First;  // -4, -6: which address of a name
};

// How long resolving the host names of a run may take at most, all of
// them at once.
constexpr int kResolveSeconds = 10;

// What --help adds for sweeps.
extern const char* const kSweepUsage;

// Takes one sweep option; false with `error` for a bad value.
bool ParseSweepOption(int option, const char* value, SweepCommandOptions& options, std::string& error);

// Whether the arguments ask for a sweep rather than today's poll of one
// device: a target file, more than one target, a range or block, or a
// sweep-only option (--format, --no-ping).
bool WantsSweep(const SweepCommandOptions& options);

// The lines of the output.  Every text from outside (the device's, a
// file's, the target as given) is escaped as TextEscape.h says, so that one
// device is always one line and no control character reaches a terminal.
std::string SweepHeader(SweepFormat format);
std::string SweepLine(SweepFormat format, const DeviceOutcome& outcome);

// The same with the device card's columns: sysName, sysObjectID, the
// vendor, the uptime in seconds, contact and location when the device
// answered; for SNMPv3 its engine ID, boots and time, how many devices of
// the run share that engine ID (`engineShared`, 1 when none other does)
// and whether its boots may not be kept.
std::string SweepHeader(SweepFormat format, bool card);
std::string SweepLine(SweepFormat format, const DeviceOutcome& outcome, bool card, uint32_t engineShared);

// The same for a run with host targets (names, IPv6, ports): CSV gains the
// columns target and port at the end, JSON a device's "target" and "port"
// after its address; text shows a host target as given, with the address
// polled after it where that differs.  IPv4 addresses' lines stay as above.
std::string SweepHeader(SweepFormat format, bool card, bool hostColumns);
std::string SweepLine(SweepFormat format, const DeviceOutcome& outcome, bool card, uint32_t engineShared,
                      bool hostColumns);

// Expands the targets, polls them and prints a line per device in the order
// given.  Gives the exit status: 0 every device answered, 1 not every one,
// 2 a usage error (printed, nothing sent).
int RunSweepCommand(const SweepCommandOptions& options, const SnmpSessionSettings& settings, uint32_t proxyPort,
                    const char* program);
