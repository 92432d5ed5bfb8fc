// One poll of one device: echo probe, proxy rule, one SNMP GET of
// sysDescr.0, and the status text that reports each step.
#pragma once

#include "StatusText.h"

#include "SnmpSession.h"

#include <string>

// Runs one poll of the device at `deviceAddress` (dotted IPv4 text) with the
// settings as the user gave them (their peer address and port are ignored:
// the poll sets both in its own copy).  Returns when everything the poll
// started has been closed again; the status text is its only output.
void RunPoll(const std::string& deviceAddress, const SnmpSessionSettings& settings, StatusTextHolder& dialog);
