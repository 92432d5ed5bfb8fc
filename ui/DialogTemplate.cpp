// SPDX-License-Identifier: BSD-3-Clause
#include "DialogTemplate.h"

#include "SnmpProtocols.h"

#include <vector>

#ifndef BRENVIK_VERSION_SHORT
// This is a fallback for builds that do not define the macro, and string-literal concatenation
// splices it into the About box's version label.
#define BRENVIK_VERSION_SHORT "9.0"
#endif

namespace {

using K = ControlKind;

// id, kind, text, x, y, w, h, tab stop, group, visible, enabled
const ControlTemplate kMainControls[] = {
    {IDC_IPADDRESS, K::AddressEntry, "", 7, 17, 115, 12, true, false, true, true},
    {IDC_V1, K::RadioButton, "SNMPv1", 7, 35, 45, 10, true, true, true, true},
    {IDC_V2C, K::RadioButton, "SNMPv2c", 54, 35, 49, 10, false, false, true, true},
    {IDC_V3, K::RadioButton, "SNMPv3", 105, 35, 45, 10, false, false, true, true},
    {IDC_USERNAME, K::Edit, "", 7, 59, 139, 12, true, false, false, true},
    {IDC_COMMUNITY, K::Edit, "", 7, 59, 139, 12, true, false, true, true},
    {IDC_AUTHPROT, K::DropList, "", 7, 83, 68, 93, true, false, true, false},
    {IDC_AUTHPASS, K::PasswordEdit, "", 79, 83, 68, 12, true, false, true, false},
    {IDC_PRIVPROT, K::DropList, "", 7, 112, 67, 80, true, false, true, false},
    {IDC_PRIVPASS, K::PasswordEdit, "", 80, 112, 68, 12, true, false, true, false},
    {IDOK, K::DefaultButton, "Submit", 153, 140, 45, 14, true, false, true, false},
    {IDCANCEL, K::PushButton, "Quit", 153, 178, 45, 14, true, false, true, true},
    {IDC_STATIC, K::Label, "Device address:", 7, 7, 52, 8, false, true, true, true},
    {IDC_COMMUNITY_LABEL, K::Label, "Community string:", 7, 49, 56, 8, false, true, true, true},
    {IDC_STATIC, K::Label, "Status:", 7, 131, 23, 8, false, true, true, true},
    {IDC_LOGO, K::Logo, "", 153, 7, 45, 84, true, false, true, true},
    {IDC_STATUS, K::StatusPane, "Idle...", 7, 140, 140, 52, true, false, true, true},
    {IDC_USERNAME_LABEL, K::Label, "Username:", 8, 49, 35, 8, false, true, false, true},
    {IDC_AUTHPROT_LABEL, K::Label, "AuthProt:", 9, 74, 30, 8, false, true, true, false},
    {IDC_PRIVPROT_LABEL, K::Label, "PrivProt:", 9, 102, 28, 8, false, true, true, false},
    {IDC_AUTHPASS_LABEL, K::Label, "AuthPass:", 81, 74, 33, 8, false, true, true, false},
    {IDC_PRIVPASS_LABEL, K::Label, "PrivPass:", 82, 102, 30, 8, false, true, true, false},
};

// In the About box's layout, the icon and the two labels have no id of their own, and the OK
// button alone is a tab stop and starts a group.
const ControlTemplate kAboutControls[] = {
    {IDC_STATIC, K::Icon, "", 7, 9, 20, 20, false, false, true, true},
    {IDC_STATIC, K::Label, "Brenvik Version " BRENVIK_VERSION_SHORT, 40, 10, 119, 8, false, false, true, true},
    {IDC_STATIC, K::Label, "Copyright (C) the Brenvik developers", 40, 25, 119, 8, false, false, true, true},
    {IDOK, K::DefaultButton, "OK", 168, 7, 50, 14, true, true, true, true},
};

// A protocol list's items: the table's names in index order, so that a
// position in the list is the protocol's index.
std::vector<const char*> NamesOf(const SnmpProtocolTable& table) {
    std::vector<const char*> names;
    for (const SnmpProtocol& p : table) names.push_back(p.name);
    return names;
}

}  // namespace

// The control count comes from the array's size, so a row added to kMainControls is counted
// without touching this line; the width and height are the client area in dialog units.
const DialogTemplate kMainDialogTemplate = {
    "Brenvik", 205, 199, kMainControls, sizeof kMainControls / sizeof kMainControls[0]};

const DialogTemplate kAboutDialogTemplate = {
    "About Brenvik", 225, 54, kAboutControls, sizeof kAboutControls / sizeof kAboutControls[0]};

// Each list is built once, on its first request, into a function-local static; the pointers
// returned point into those vectors and stay valid for the rest of the program.
ListItems DropListItems(int controlId) {
    switch (controlId) {
    case IDC_AUTHPROT: {
        // Function-local static initialisation runs only once, even if two threads make the first
        // call together.
        static const std::vector<const char*> names = NamesOf(AuthProtocols());
        // The two-field form leaves tips null, so the authentication list has no tooltips.
        return {names.data(), names.size()};
    }
    case IDC_PRIVPROT: {
        // The two choices after the first six say which key extension
        // their "B" stands for.
        static const std::vector<const char*> names = [] {
            std::vector<const char*> shown = NamesOf(PrivProtocols());
            // The two relabels happen only when the table reaches index PrivAES256B; a shorter
            // table is shown with its own names.
            if (shown.size() > PrivAES256B) {
                // Only the shown text changes, not the position, so the list position still hands
                // on the protocol's index.
                shown[PrivAES192B] = "AES192B (Blumenthal)";
                shown[PrivAES256B] = "AES256B (Blumenthal)";
            }
            return shown;
        }();
        // How the other tools spell each choice.
        static const std::vector<const char*> tips = [] {
            // Sized to the shown list, with null for every index that gets no tip; names is
            // already initialised here because its declaration runs first in this function.
            std::vector<const char*> spelt(names.size(), nullptr);
            const struct {
                int index;
                const char* tip;
            } kSpellings[] = {
                {PrivDES, "Net-SNMP: DES; pysnmp: usmDESPrivProtocol"},
                {PrivAES, "AES-128. Net-SNMP: AES; pysnmp: usmAesCfb128Protocol"},
                {Priv3DES, "Net-SNMP: 3DES; pysnmp: usm3DESEDEPrivProtocol"},
                {PrivAES192, "AES-192, key extended the Reeder way. Net-SNMP: AES192C; pysnmp: usmAesCfb192Protocol"},
                {PrivAES256, "AES-256, key extended the Reeder way. Net-SNMP: AES256C; pysnmp: usmAesCfb256Protocol"},
                {PrivAES192B, "AES-192, key extended the Blumenthal way. Net-SNMP: AES192; pysnmp: "
                              "usmAesBlumenthalCfb192Protocol"},
                {PrivAES256B, "AES-256, key extended the Blumenthal way. Net-SNMP: AES256; pysnmp: "
                              "usmAesBlumenthalCfb256Protocol"},
            };
            for (const auto& s : kSpellings)
                if (size_t(s.index) < spelt.size()) spelt[size_t(s.index)] = s.tip;
            return spelt;
        }();
        // Names and tips share one index, so tooltip n belongs to list position n.
        return {names.data(), names.size(), tips.data()};
    }
    // Any other id gets null items and a count of 0.
    default: return {nullptr, 0};
    }
}

// The ampersand before a letter marks that letter as the entry's keyboard mnemonic.
const char* const kAboutMenuText = "&About Brenvik...";
const char* const kDiagnoseMenuText = "&Diagnose";
const char* const kStopDiagnosisMenuText = "&Stop diagnosis";
const char* const kDetailsMenuText = "Device details";
const char* const kMakerWebAddress = "https://brenvik.example/";
const char* const kMakerWebSiteName = "Brenvik web site";
const char* const kVersionGroupName = "SNMP version";
