// SPDX-License-Identifier: BSD-3-Clause
#include "DialogRules.h"

#include "SettingsRules.h"

#include <cstdio>

namespace {

bool IsV3(int32_t version) { return version == SnmpV3; }

}  // namespace

// Fields other than the version and the two protocol indexes keep the values SnmpSessionSettings
// gives them by default.
SnmpSessionSettings DialogInputs::DefaultSettings() {
    SnmpSessionSettings s;
    s.version = SnmpV2c;
    s.authProtocol = AuthMD5;
    s.privProtocol = PrivDES;
    return s;
}

bool CommunityShown(int32_t version) { return !IsV3(version); }

bool AuthProtEnabled(int32_t version) { return IsV3(version); }

// Authentication index 0 counts as no protocol, so with it the passphrase edit stays disabled even
// for v3.
bool AuthPassEnabled(int32_t version, int32_t authProt) { return IsV3(version) && authProt != 0; }

bool PrivPassEnabled(int32_t version, int32_t authProt, int32_t privProt) {
    // Builds on the authentication rule, so a privacy passphrase is never enabled while the
    // authentication one is disabled, whatever privProt holds.
    return AuthPassEnabled(version, authProt) && privProt != 0;
}

bool SubmitAllowed(const DialogInputs& in) { return in.address != 0 && SettingsComplete(in.settings); }

std::string SubmitHint(const DialogInputs& in) {
    // An empty field speaks for itself; a passphrase that is there but too
    // short does not.
    const SettingsProblem problem = FindSettingsProblem(in.settings);
    if (problem == SettingsProblem::AuthPassphraseTooShort || problem == SettingsProblem::PrivPassphraseTooShort)
        return SettingsProblemHint(problem);
    return {};
}

std::string FormatDeviceAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{a}, unsigned{b}, unsigned{c}, unsigned{d});
    return text;
}
