// SPDX-License-Identifier: BSD-3-Clause
// One poll of one device: echo probe, proxy rule, one SNMP GET of
// sysDescr.0, and the status text that reports each step.
#pragma once

#include "EchoProbe.h"
#include "FailureReason.h"
#include "PollConstants.h"
#include "StatusText.h"

#include "DeviceCard.h"
#include "SnmpSession.h"

class SnmpResponse;

#include <cstdint>
#include <memory>
#include <string>

// How long the GET waits for its answer and how often it is sent again
// before the poll gives up; SNMPv3 engine discovery waits as long.
struct PollTiming {
    double getTimeoutSeconds = kGetTimeoutSeconds;  // per transmission
    int retries = kGetTransmissions - 1;            // transmissions after the first
};

// What a front end may want to know beyond the status text.
struct PollOutcome {
    bool echoAnswered = false;
    EchoResult echo;             // what became of the last echo (NoFacility when none was sent)
    bool proxyUsed = false;
    bool getAnswered = false;    // a response without error status came back
    int32_t attempts = 0;        // of the response, when there was one
    uint32_t responseTime = 0;   // ms, of the response, when there was one
    std::string failure;         // what the SNMP library said when the GET got no usable response
    PollObservation observation; // what the poll saw, step by step
    std::string reason;          // FailureReason(observation): why it failed, empty when it did not
    DeviceCard card;             // when asked for: what the device said of itself
};

// The poll's GET on `session`, unsent: sysDescr.0, or with `card` the
// device card's scalars, whose wait ends at an answer the library cannot
// read (CardAsksForPlainGet); the timing's time-out and transmissions.  The
// single poll, the card's GET and the sweep all ask with it.
std::unique_ptr<SnmpRequest> CreatePollGet(SnmpSession& session, bool card, const PollTiming& timing);

// What the echo probe's last attempt means for a reason.
EchoSeen EchoSeenOf(const EchoResult& lastEcho);

// Fills `seen.get`, `seen.report`, `seen.engineKnown` and the error status
// and index from what one GET gave: its response (null when none came) and
// the session's last failure.  The value is the binding at `valueIndex`
// (PollValueIndex).
void ObserveGet(const SnmpResponse* response, const SnmpFailure& failure, PollObservation& seen,
                int32_t valueIndex = 1);

// The binding whose value a poll reports (1-based; 0, the placeholder, for
// none): the first one of the answer to sysDescr.0 alone; in the answer to
// the card's GET, the one named sysDescr.0 wherever it is.
int32_t PollValueIndex(const SnmpResponse& response, bool cardAnswer);

// What the card's GET gave, into `card`: its scalars from the response
// (null when none came; `failure` is then the session's).  True when the
// poll is to ask for sysDescr.0 alone, as a poll without the card does, so
// that the card never changes the verdict: the agent refused the whole card
// (an error status) or answered with what the library cannot read.  The
// single poll and the sweep both decide with it.
bool CardAsksForPlainGet(SnmpResponse* response, const SnmpFailure& failure, DeviceCard& card);

// Where a poll goes: the device's address (dotted IPv4, or IPv6 with its
// zone) and the port, when one was given.  Without a port the GET goes to
// the SNMP port, or for the address 127.0.0.1 with SNMPv1 and SNMPv2c to the
// local proxy; with one, straight to that port, proxy rule or not.
struct PollDestination {
    explicit PollDestination(std::string address) : address(std::move(address)) {}
    PollDestination(std::string address, uint16_t port) : address(std::move(address)), port(port) {}
    std::string address;
    uint16_t port = 0;  // 0: none given
};

// Runs one poll of the device at `destination` with the settings as the
// user gave them (their peer address and port are ignored: the poll sets
// both in its own copy), the GET's time-out and retries of the caller's
// choice.  Returns when everything the poll started has been closed again;
// the status text and `outcome` are its output.  The echoes go through
// `echo`, or through an IcmpEchoSocket of the poll's own when it is null.
//
// With `card` the GET also asks for the device card (the system group's
// scalars); `outcome.card` gets them, and for SNMPv3 the engine the
// discovery found.  An agent that refuses the whole card (an error status)
// or answers it with what cannot be read is asked again for sysDescr.0
// alone, so the status text and the verdict are those of a poll without the
// card; the value shown is sysDescr.0's.
void RunPoll(const PollDestination& destination, const SnmpSessionSettings& settings, const PollTiming& timing,
             bool card, StatusTextHolder& status, PollOutcome& outcome, EchoFacility* echo = nullptr);

// The same poll as the dialog runs it: the GET's usual time-out and
// retries, no card.
void RunPoll(const PollDestination& destination, const SnmpSessionSettings& settings, StatusTextHolder& status,
             PollOutcome& outcome, EchoFacility* echo = nullptr);

// The card's GET alone, no echoes, with the poll's proxy rule, time-out and
// transmissions.  False when it got no answer without error status; the
// card then holds what was learnt (for SNMPv3 perhaps the engine).
bool FetchDeviceCard(const std::string& deviceAddress, const SnmpSessionSettings& settings, DeviceCard& card);
