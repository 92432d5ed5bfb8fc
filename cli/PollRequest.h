// SPDX-License-Identifier: BSD-3-Clause
// What brenvik-poll's command line asks for: one request value for the poll
// of one device and for a sweep of many.
#pragma once

#include "HostTarget.h"
#include "RunPoll.h"
#include "SnmpSession.h"
#include "Sweep.h"
#include "Targets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class SweepFormat { Text, Csv, Json };

// The SNMPv3 security level -l names.
enum class SecurityLevel { AsProtocolsSay, NoAuthNoPriv, AuthNoPriv, AuthPriv };

// Where a passphrase came from on the command line, if anywhere.
struct PassphraseSource {
    std::optional<std::string> text;  // -A / -X
    const char* file = nullptr;       // --auth-passphrase-file / --priv-passphrase-file
};

// How a sweep goes about its devices.
struct SweepPace {
    uint32_t concurrency = kDefaultSweepConcurrency;
    uint32_t rate = kDefaultSweepRate;
    bool noPing = false;
    bool allowLarge = false;
};

// What is printed, and how.
struct OutputOptions {
    SweepFormat format = SweepFormat::Text;
    bool formatGiven = false;
    bool quiet = false;     // no progress line, no summary
    bool verbose = false;   // the library's words, the response's attempts, the reason
    bool diagnose = false;  // the deeper diagnosis after a failed poll
    bool card = false;      // the device card too
};

// Which of a sweep's targets this run polls.
struct TargetSelection {
    Exclusions exclusions;  // --exclude, --exclude-file
    bool excluding = false;  // either was given (a file may hold no entry)
    uint32_t shard = 0;      // --shard I/N: I, 1..N; 0 for the whole list
    uint32_t shards = 0;     // N
};

struct PollRequest {
    // Targets and -f files ("-" for standard input) in the order given; the
    // poll of one device has one target.
    std::vector<TargetSource> targets;
    AddressPreference preference = AddressPreference::First;  // -4, -6: which address of a name
    bool preferenceGiven = false;
    TargetSelection selection;

    SnmpSessionSettings settings;
    SecurityLevel level = SecurityLevel::AsProtocolsSay;
    bool privGiven = false;  // -x named a privacy protocol
    PassphraseSource authSource;
    PassphraseSource privSource;

    PollTiming timing;
    SweepPace pace;
    OutputOptions output;
};
