// SPDX-License-Identifier: BSD-3-Clause
// brenvik-poll with many devices: its one line per device as text, CSV or
// JSON Lines, and the run itself.
#pragma once

#include "PollRequest.h"
#include "Sweep.h"

#include <cstdint>
#include <string>
#include <vector>

// How long resolving the host names of a run may take at most, all of
// them at once.
constexpr int kResolveSeconds = 10;

// Whether the arguments ask for a sweep rather than today's poll of one
// device: a target file, more than one target, a range or block, or a
// sweep-only option (--format, --no-ping, --exclude, --exclude-file, --shard).
bool WantsSweep(const PollRequest& request);

// The lines of the output, every format written from one table of fields
// (SweepOutput.cpp): a field's name is its CSV column and its JSON key, and
// it knows its value and its part of a text line.  Every text from outside
// (the device's, a file's, the target as given) is escaped as TextEscape.h
// says, so that one device is always one line and no control character
// reaches a terminal.  CSV has a header row; text and JSON have none.
//
// With `card`, the device card's fields too: sysName, sysObjectID, the
// vendor, the uptime in seconds, contact and location when the device
// answered; for SNMPv3 its engine ID, boots and time, how many devices of
// the run share that engine ID (`engineShared`, 1 when none other does)
// and whether its boots may not be kept.
//
// With `hostColumns`, for a run with host targets (names, IPv6, ports), CSV
// gains the columns target and port at the end; JSON has a device's
// "target" and "port" after its address whenever it is a host target, and
// text shows a host target as given, with the address polled after it
// where that differs.  IPv4 addresses' lines stay as they are without.
std::string SweepHeader(SweepFormat format, bool card = false, bool hostColumns = false);
std::string SweepLine(SweepFormat format, const DeviceOutcome& outcome, bool card = false, uint32_t engineShared = 0,
                      bool hostColumns = false);

// Expands the targets, polls them and prints a line per device in the order
// given.  Gives the exit status: 0 every device answered, 1 not every one,
// 2 a usage error (printed, nothing sent).
int RunSweepCommand(const PollRequest& request, uint32_t proxyPort, const char* program);
