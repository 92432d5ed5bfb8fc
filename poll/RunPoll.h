// One poll of one device: echo probe, proxy rule, one SNMP GET of
// sysDescr.0, and the status text that reports each step.
#pragma once

#include "StatusText.h"

#include "SnmpSession.h"

#include <cstdint>
#include <string>

class IcmpFunctions;

// Runs one poll of the device at `deviceAddress` (dotted IPv4 text) with the
// settings as the user gave them (their peer address and port are ignored:
// the poll sets both in its own copy).  Returns when everything the poll
// started has been closed again; the status text is its only output.
void RunPoll(const std::string& deviceAddress, const SnmpSessionSettings& settings, StatusTextHolder& dialog);

// What a front end may want to know beyond the status text.
struct PollOutcome {
    bool echoAnswered = false;
    bool proxyUsed = false;
    bool getAnswered = false;    // a response without error status came back
    int32_t attempts = 0;        // of the response, when there was one
    uint32_t responseTime = 0;   // ms, of the response, when there was one
    std::string failure;         // what the SNMP library said when the GET got no usable response
};

// The same poll, also filling `outcome`.  `loadEcho` fills the echo facility
// (IcmpFunctions::Load when null); tests put a facility of their own there.
void RunPoll(const std::string& deviceAddress, const SnmpSessionSettings& settings, StatusTextHolder& dialog,
             PollOutcome& outcome, void (*loadEcho)(IcmpFunctions&) = nullptr);
