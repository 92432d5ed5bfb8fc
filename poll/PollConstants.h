// SPDX-License-Identifier: BSD-3-Clause
// The fixed figures of a poll, for one device and for many.
#pragma once

#include <cstdint>

// The name the SNMP library is started with.
constexpr const char* kApplicationName = "Brenvik";

// The one object every GET asks for: sysDescr.0.
constexpr const char* kSysDescrOid = "1.3.6.1.2.1.1.1.0";

// Every GET carries the request ID 123, as the tool always has: agents and
// captures that users compare with expect it.  It is not what ties an
// answer to the request: for SNMPv1/v2c that is the device's address and
// port and the community sent, for SNMPv3 the message ID, which nobody off
// the path can guess.
constexpr int32_t kPollRequestId = 123;

// The agent's UDP port.
constexpr uint32_t kSnmpPort = 161;

// The GET waits 3 seconds for its answer, with no retransmission; for
// SNMPv3 the engine discovery before it has the same time of its own.
constexpr float kGetTimeoutSeconds = 3.0f;
constexpr int32_t kGetTransmissions = 1;

// Up to three echoes, waiting 1, 2 and 3 seconds.
constexpr int kEchoTimeoutsMs[] = {1000, 2000, 3000};
constexpr int kEchoAttempts = sizeof kEchoTimeoutsMs / sizeof kEchoTimeoutsMs[0];
