// SPDX-License-Identifier: BSD-3-Clause
// The SNMP library's log.  Left to itself the library writes it to standard
// error, outside the program's own output; here it goes nowhere unless a
// caller captures it, to show what the library said in its own verbose
// output.
#pragma once

#include <string>

// Routes the library's log to the capture below; StartSnmpLibrary calls it.
// Once per library start: a second call while routed does nothing.
void RouteSnmpLibraryLog();

// Whether the library's log lines are kept for TakeSnmpLibraryLog (off at
// start: they are dropped).  At most 64 KiB are kept; what comes after that
// is dropped.
void CaptureSnmpLibraryLog(bool on);

// What the library logged while captured, in its own lines, and empties the
// capture.
std::string TakeSnmpLibraryLog();
