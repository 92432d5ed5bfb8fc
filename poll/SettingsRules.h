// SPDX-License-Identifier: BSD-3-Clause
// When settings are complete enough for a poll: the rule that the dialog's
// Submit and the command line both apply before a poll starts.
#pragma once

#include "SnmpSession.h"

// What keeps settings from a poll, the first one found in this order.
enum class SettingsProblem {
    None,
    NoVersion,               // the version is none of SNMPv1, SNMPv2c, SNMPv3
    NoCommunity,             // SNMPv1 or SNMPv2c without a community string
    NoUserName,              // SNMPv3 without a user name
    NoAuthPassphrase,        // an authentication protocol without its passphrase
    AuthPassphraseTooShort,  // ... with one shorter than kMinPassphraseLength
    NoPrivPassphrase,        // a privacy protocol (with authentication) without its passphrase
    PrivPassphraseTooShort,  // ... with one shorter than kMinPassphraseLength
};

// SNMPv1 and SNMPv2c need a community string; SNMPv3 a user name and the
// passphrases that its protocols put in use: the authentication passphrase
// when there is an authentication protocol, the privacy passphrase when
// there are both an authentication and a privacy protocol (protocol index
// not 0).  A passphrase in use needs at least kMinPassphraseLength characters
// (UTF-8 sequences count once, so it also has the bytes a key needs);
// one that is not in use is not looked at.  The peer address and port are
// not looked at either: the poll sets them.
SettingsProblem FindSettingsProblem(const SnmpSessionSettings& settings);

inline bool SettingsComplete(const SnmpSessionSettings& settings) {
    return FindSettingsProblem(settings) == SettingsProblem::None;
}

// One short sentence that tells the user what to change; "" for None.
const char* SettingsProblemHint(SettingsProblem problem);
