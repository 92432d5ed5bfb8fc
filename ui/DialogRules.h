// The main dialog's rules over its inputs, apart from any window system:
// which controls the chosen version and protocols call for, when Submit may
// be pressed, and what Submit hands to the poll.
#pragma once

#include "SnmpSession.h"

#include <cstdint>
#include <string>

// The dialog's inputs as its members hold them.
struct DialogInputs {
    int32_t version = SnmpV2c;   // index of the checked version button, -1 if none
    uint32_t address = 0;        // first field in the top byte, a blank field counts as 0
    std::string community;
    std::string userName;
    std::string authPass;
    std::string privPass;
    int32_t authProt = 1;        // 0 NoAuth, 1 MD5, 2 SHA1
    int32_t privProt = 1;        // 0 NoPriv, 1 DES, 2 AES, 3 3DES, 4 AES192, 5 AES256
};

// What the chosen version and protocols call for.
struct ControlStates {
    bool communityShown;    // community edit and label; the user-name pair is shown otherwise
    bool authProtEnabled;   // authentication protocol list and label
    bool authPassEnabled;   // authentication passphrase and the privacy protocol list, with labels
    bool privPassEnabled;   // privacy passphrase and label
};

// Version rule: the community pair for v1 and v2c, the user name and the
// authentication protocol for v3.
bool CommunityShown(int32_t version);
bool AuthProtEnabled(int32_t version);
// Authentication rule: v3 with an authentication protocol.
bool AuthPassEnabled(int32_t version, int32_t authProt);
// Privacy rule: v3 with authentication and a privacy protocol.
bool PrivPassEnabled(int32_t version, int32_t authProt, int32_t privProt);
ControlStates ControlStatesFor(const DialogInputs& inputs);

// Submit rule: a non-zero address and, for v1 and v2c, a community; for v3 a
// user name and the passphrases its protocols need.  The v3 test looks only
// at the protocol indexes, not at which edits are enabled.
bool SubmitAllowed(const DialogInputs& inputs);

// "%u.%u.%u.%u" of the four fields.
std::string FormatDeviceAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// The session settings a poll starts from: the inputs, every other text
// empty, port 0 and no peer address (the poll fills both).
SnmpSessionSettings SessionSettingsFor(const DialogInputs& inputs);
