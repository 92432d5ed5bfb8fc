// SPDX-License-Identifier: BSD-3-Clause
// The rule that says when settings are complete enough for a poll.
#include "SettingsRules.h"

#include "TestSettings.h"

#include <gtest/gtest.h>

namespace {

// Only the version and community are set, and the version is passed through as given, so the
// NoVersion case can hand in -1.
SnmpSessionSettings Community(int32_t version, const char* community) {
    SnmpSessionSettings s;
    s.version = version;
    s.community = community;
    return s;
}

// SNMPv3 settings for the user "user".
SnmpSessionSettings V3(AuthProtocolChoice auth, const char* authPass, PrivProtocolChoice priv, const char* privPass) {
    // The user name is fixed, so the cases differ only in protocol choices and passphrases;
    // V3WithoutUser calls V3Settings directly to get an empty name.
    return V3Settings("user", auth, authPass, priv, privPass);
}

// One row of the rule table: the settings, and the single problem FindSettingsProblem must report
// for them (None when they are complete).
struct RuleCase {
    const char* name;
    SnmpSessionSettings settings;
    SettingsProblem problem;
};
// Lets gtest name a parameter by its name field instead of printing the settings' raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class SettingsRule : public ::testing::TestWithParam<RuleCase> {};

// Checks that three functions agree: the problem found, whether the settings count as complete,
// and that the hint is empty exactly when there is no problem.
TEST_P(SettingsRule, FindsTheFirstProblem) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(FindSettingsProblem(c.settings), c.problem);
    EXPECT_EQ(SettingsComplete(c.settings), c.problem == SettingsProblem::None);
    EXPECT_EQ(SettingsProblemHint(c.problem)[0] == '\0', c.problem == SettingsProblem::None);
}

// The table pins the rule's order and edges. A short authentication passphrase is reported before
// any privacy fault, the privacy passphrase is ignored when privacy is off, and no passphrase is
// needed without authentication. Lengths count UTF-8 characters, so four umlauts (8 bytes) are too
// short, while eight (16 bytes) pass.
INSTANTIATE_TEST_SUITE_P(
    , SettingsRule,
    ::testing::Values(
        RuleCase{"V1WithCommunity", Community(SnmpV1, "public"), SettingsProblem::None},
        RuleCase{"V2cWithShortCommunity", Community(SnmpV2c, "p"), SettingsProblem::None},
        RuleCase{"V2cWithoutCommunity", Community(SnmpV2c, ""), SettingsProblem::NoCommunity},
        RuleCase{"NoVersion", Community(-1, "public"), SettingsProblem::NoVersion},
        RuleCase{"V3WithoutUser", V3Settings("", AuthNoAuth, "", PrivNoPriv, ""), SettingsProblem::NoUserName},
        RuleCase{"V3NoAuthNeedsNoPassphrases", V3(AuthNoAuth, "", PrivDES, ""), SettingsProblem::None},
        RuleCase{"V3AuthWithoutPassphrase", V3(AuthMD5, "", PrivNoPriv, ""), SettingsProblem::NoAuthPassphrase},
        RuleCase{"V3AuthPassphraseOf7", V3(AuthSHA1, "1234567", PrivNoPriv, ""), SettingsProblem::AuthPassphraseTooShort},
        RuleCase{"V3AuthPassphraseOf8", V3(AuthSHA1, "12345678", PrivNoPriv, ""), SettingsProblem::None},
        RuleCase{"V3UnusedPrivPassphraseNotLookedAt", V3(AuthMD5, "12345678", PrivNoPriv, "1"), SettingsProblem::None},
        RuleCase{"V3PrivWithoutPassphrase", V3(AuthMD5, "12345678", PrivAES, ""), SettingsProblem::NoPrivPassphrase},
        RuleCase{"V3PrivPassphraseOf7", V3(AuthMD5, "12345678", PrivAES256, "1234567"),
                 SettingsProblem::PrivPassphraseTooShort},
        RuleCase{"V3PrivPassphraseOf8", V3(AuthMD5, "12345678", Priv3DES, "12345678"), SettingsProblem::None},
        // Counted in characters: four two-byte letters are too short, eight are enough.
        RuleCase{"V3AuthPassphraseOf4Umlauts", V3(AuthMD5, "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", PrivNoPriv, ""),
                 SettingsProblem::AuthPassphraseTooShort},
        RuleCase{"V3PrivPassphraseOf8Umlauts",
                 V3(AuthMD5, "12345678", PrivAES, "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"),
                 SettingsProblem::None},
        RuleCase{"V3ShortAuthComesFirst", V3(AuthMD5, "short", PrivDES, "short"), SettingsProblem::AuthPassphraseTooShort}),
    [](const auto& info) { return std::string(info.param.name); });

// These hints name the same 8-character minimum that the length cases probe at 7 and 8 characters.
TEST(SettingsRuleHint, ShortPassphraseHintsSayWhatIsNeeded) {
    EXPECT_STREQ(SettingsProblemHint(SettingsProblem::AuthPassphraseTooShort),
                 "The authentication passphrase needs at least 8 characters.");
    EXPECT_STREQ(SettingsProblemHint(SettingsProblem::PrivPassphraseTooShort),
                 "The privacy passphrase needs at least 8 characters.");
}

}  // namespace
