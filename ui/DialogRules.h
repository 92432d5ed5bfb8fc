// SPDX-License-Identifier: BSD-3-Clause
// The main dialog's rules over its inputs, apart from any window system:
// which controls the chosen version and protocols call for, when Submit may
// be pressed, and what Submit hands to the poll.
#pragma once

#include "SnmpSession.h"

#include <cstdint>
#include <string>

// The dialog's inputs as its members hold them: the session settings the
// user gave (peer address and port left for the poll to fill) and the
// device address.
struct DialogInputs {
    SnmpSessionSettings settings = DefaultSettings();
    uint32_t address = 0;   // first field in the top byte, a blank field counts as 0

    // SNMPv2c, "MD5" and "DES": what a fresh dialog shows.
    static SnmpSessionSettings DefaultSettings();
};

// Version rule: the community pair for v1 and v2c, the user name and the
// authentication protocol for v3.
bool CommunityShown(int32_t version);
bool AuthProtEnabled(int32_t version);
// Authentication rule: v3 with an authentication protocol.
bool AuthPassEnabled(int32_t version, int32_t authProt);
// Privacy rule: v3 with authentication and a privacy protocol.
bool PrivPassEnabled(int32_t version, int32_t authProt, int32_t privProt);

// Submit rule: a non-zero address and settings complete for a poll (the
// rule the command line applies too: for v1 and v2c a community; for v3 a
// user name and the passphrases its protocols need, each at least
// kMinPassphraseLength characters).  The v3 test looks only at the protocol
// indexes, not at which edits are enabled.
bool SubmitAllowed(const DialogInputs& inputs);

// Why Submit stays disabled although everything was given: a passphrase in
// use that is too short.  Empty when there is nothing to tell.
std::string SubmitHint(const DialogInputs& inputs);

// "%u.%u.%u.%u" of the four fields.
std::string FormatDeviceAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
