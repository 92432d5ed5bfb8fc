#include "DialogRules.h"

#include <cstdio>

namespace {
bool IsV3(int32_t version) { return version == SnmpV3; }
}  // namespace

bool CommunityShown(int32_t version) { return !IsV3(version); }

bool AuthProtEnabled(int32_t version) { return IsV3(version); }

bool AuthPassEnabled(int32_t version, int32_t authProt) { return IsV3(version) && authProt != 0; }

bool PrivPassEnabled(int32_t version, int32_t authProt, int32_t privProt) {
    return AuthPassEnabled(version, authProt) && privProt != 0;
}

ControlStates ControlStatesFor(const DialogInputs& in) {
    return {CommunityShown(in.version), AuthProtEnabled(in.version), AuthPassEnabled(in.version, in.authProt),
            PrivPassEnabled(in.version, in.authProt, in.privProt)};
}

bool SubmitAllowed(const DialogInputs& in) {
    if (in.address == 0) return false;
    switch (in.version) {
    case SnmpV1:
    case SnmpV2c:
        return !in.community.empty();
    case SnmpV3:
        if (in.userName.empty()) return false;
        if (in.authProt != 0 && in.authPass.empty()) return false;
        if (in.authProt != 0 && in.privProt != 0 && in.privPass.empty()) return false;
        return true;
    default:
        return false;
    }
}

std::string FormatDeviceAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{a}, unsigned{b}, unsigned{c}, unsigned{d});
    return text;
}

SnmpSessionSettings SessionSettingsFor(const DialogInputs& in) {
    SnmpSessionSettings s;
    s.version = in.version;
    s.community = in.community;
    s.userName = in.userName;
    s.authPassphrase = in.authPass;
    s.privPassphrase = in.privPass;
    s.authProtocol = in.authProt;
    s.privProtocol = in.privProt;
    return s;
}
