// SPDX-License-Identifier: BSD-3-Clause
#include "SettingsRules.h"

namespace {

// Passphrases are counted in characters, as the hint says and as users
// count: UTF-8 continuation bytes do not count.  Eight characters are always
// at least the eight bytes the library needs for a key.
bool LongEnough(const std::string& passphrase) {
    std::size_t characters = 0;
    // Only bytes outside the 10xxxxxx continuation range start a character: "pässwort" is 9 bytes,
    // but the second byte of "ä" (0xA4) is skipped, so it counts 8.
    for (const char c : passphrase)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    return characters >= kMinPassphraseLength;
}

}  // namespace

// The checks run in the enum's order, and the first that fails is returned, so the user sees one
// problem at a time.
SettingsProblem FindSettingsProblem(const SnmpSessionSettings& s) {
    switch (s.version) {
    case SnmpV1:
    case SnmpV2c:
        return s.community.empty() ? SettingsProblem::NoCommunity : SettingsProblem::None;
    case SnmpV3:
        if (s.userName.empty()) return SettingsProblem::NoUserName;
        // Protocol index 0 means no authentication: no passphrase and no privacy field is checked
        // then, whatever they hold.
        if (s.authProtocol == 0) return SettingsProblem::None;
        if (s.authPassphrase.empty()) return SettingsProblem::NoAuthPassphrase;
        if (!LongEnough(s.authPassphrase)) return SettingsProblem::AuthPassphraseTooShort;
        // Privacy is looked at only once authentication has passed.
        if (s.privProtocol == 0) return SettingsProblem::None;
        if (s.privPassphrase.empty()) return SettingsProblem::NoPrivPassphrase;
        if (!LongEnough(s.privPassphrase)) return SettingsProblem::PrivPassphraseTooShort;
        return SettingsProblem::None;
    // Any other version value, an unset one included, lands here.
    default:
        return SettingsProblem::NoVersion;
    }
}

const char* SettingsProblemHint(SettingsProblem problem) {
    switch (problem) {
    case SettingsProblem::None: return "";
    case SettingsProblem::NoVersion: return "Choose an SNMP version.";
    case SettingsProblem::NoCommunity: return "SNMPv1 and SNMPv2c need a community string.";
    case SettingsProblem::NoUserName: return "SNMPv3 needs a user name.";
    case SettingsProblem::NoAuthPassphrase: return "The authentication protocol needs a passphrase.";
    case SettingsProblem::AuthPassphraseTooShort: return "The authentication passphrase needs at least 8 characters.";
    case SettingsProblem::NoPrivPassphrase: return "The privacy protocol needs a passphrase.";
    case SettingsProblem::PrivPassphraseTooShort: return "The privacy passphrase needs at least 8 characters.";
    }
    // A value outside the enumerators falls through the switch and gets the same empty text as
    // None.
    return "";
}
