#include "DialogRules.h"

#include <cstdio>

namespace {

bool IsV3(int32_t version) { return version == SnmpV3; }

bool TooShort(const std::string& passphrase) {
    return !passphrase.empty() && passphrase.size() < kMinPassphraseLength;
}

}  // namespace

SnmpSessionSettings DialogInputs::DefaultSettings() {
    SnmpSessionSettings s;
    s.version = SnmpV2c;
    s.authProtocol = 1;
    s.privProtocol = 1;
    return s;
}

bool CommunityShown(int32_t version) { return !IsV3(version); }

bool AuthProtEnabled(int32_t version) { return IsV3(version); }

bool AuthPassEnabled(int32_t version, int32_t authProt) { return IsV3(version) && authProt != 0; }

bool PrivPassEnabled(int32_t version, int32_t authProt, int32_t privProt) {
    return AuthPassEnabled(version, authProt) && privProt != 0;
}

bool SubmitAllowed(const DialogInputs& in) {
    const SnmpSessionSettings& s = in.settings;
    if (in.address == 0) return false;
    switch (s.version) {
    case SnmpV1:
    case SnmpV2c:
        return !s.community.empty();
    case SnmpV3:
        if (s.userName.empty()) return false;
        if (s.authProtocol != 0 && s.authPassphrase.size() < kMinPassphraseLength) return false;
        if (s.authProtocol != 0 && s.privProtocol != 0 && s.privPassphrase.size() < kMinPassphraseLength)
            return false;
        return true;
    default:
        return false;
    }
}

std::string SubmitHint(const DialogInputs& in) {
    const SnmpSessionSettings& s = in.settings;
    if (!IsV3(s.version) || s.authProtocol == 0) return {};
    if (TooShort(s.authPassphrase)) return "The authentication passphrase needs at least 8 characters.";
    if (s.privProtocol != 0 && TooShort(s.privPassphrase))
        return "The privacy passphrase needs at least 8 characters.";
    return {};
}

std::string FormatDeviceAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{a}, unsigned{b}, unsigned{c}, unsigned{d});
    return text;
}
