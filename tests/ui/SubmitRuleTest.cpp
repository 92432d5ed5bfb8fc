// SPDX-License-Identifier: BSD-3-Clause
// The Submit rule on its own, over every version and each input it needs,
// and the hint it gives for a passphrase that is too short.
#include "DialogRules.h"
#include "TestMain.h"

#include <QTest>

// Runs the dialog's Submit rule and its hint as plain functions of a DialogInputs, with no window
// built; each data row is one case, named for what it checks.
class SubmitRuleTest : public QObject {
    Q_OBJECT

private slots:
    void needsWhatTheVersionNeeds_data();
    void needsWhatTheVersionNeeds();
    void hintNamesTheShortPassphrase_data();
    void hintNamesTheShortPassphrase();
};

namespace {
DialogInputs Given(int version, uint32_t address, const char* community, const char* user, int auth,
                   const char* authPass, int priv, const char* privPass) {
    DialogInputs in;
    in.address = address;
    in.settings.version = version;
    in.settings.community = community;
    in.settings.userName = user;
    in.settings.authProtocol = auth;
    in.settings.authPassphrase = authPass;
    in.settings.privProtocol = priv;
    in.settings.privPassphrase = privPass;
    return in;
}
}  // namespace

// Without this declaration addColumn and QFETCH could not carry the struct through the test data.
Q_DECLARE_METATYPE(DialogInputs)

void SubmitRuleTest::needsWhatTheVersionNeeds_data() {
    QTest::addColumn<DialogInputs>("inputs");
    QTest::addColumn<bool>("allowed");
    // version, address, community, user, auth, authPass, priv, privPass
    QTest::newRow("v1 with community") << Given(0, 0x0A000001, "public", "", 1, "", 1, "") << true;
    QTest::newRow("v2c with community") << Given(1, 0x0A000001, "public", "", 1, "", 1, "") << true;
    QTest::newRow("v2c address 0") << Given(1, 0, "public", "", 1, "", 1, "") << false;
    QTest::newRow("v2c address 0.0.0.1") << Given(1, 1, "public", "", 1, "", 1, "") << true;
    QTest::newRow("v2c without community") << Given(1, 1, "", "u", 1, "authpass", 1, "privpass") << false;
    // A community does not stand in for the user name under v3, so this row is refused.
    QTest::newRow("v3 ignores community") << Given(2, 1, "public", "", 0, "", 0, "") << false;
    // Without authentication a user name is enough; the privacy choice and its empty passphrase
    // are not looked at, as the NoAuth row with privacy 5 shows too.
    QTest::newRow("v3 NoAuth user only") << Given(2, 1, "", "u", 0, "", 1, "") << true;
    QTest::newRow("v3 MD5 NoPriv") << Given(2, 1, "", "u", 1, "authpass", 0, "") << true;
    QTest::newRow("v3 MD5 without auth pass") << Given(2, 1, "", "u", 1, "", 0, "") << false;
    QTest::newRow("v3 SHA1 AES256") << Given(2, 1, "", "u", 2, "authpass", 5, "privpass") << true;
    QTest::newRow("v3 SHA1 AES256 without priv pass") << Given(2, 1, "", "u", 2, "authpass", 5, "") << false;
    // The library derives no key from fewer than 8 characters.
    QTest::newRow("v3 MD5 auth pass of 7") << Given(2, 1, "", "u", 1, "1234567", 0, "") << false;
    // Seven characters are refused and eight pass: the length limit counts characters, at least 8.
    QTest::newRow("v3 MD5 auth pass of 8") << Given(2, 1, "", "u", 1, "12345678", 0, "") << true;
    QTest::newRow("v3 SHA1 AES priv pass of 7") << Given(2, 1, "", "u", 2, "authpass", 2, "1234567") << false;
    // A passphrase that is too short is not checked where its protocol is off, here with privacy
    // 0.
    QTest::newRow("v3 short priv pass not in use") << Given(2, 1, "", "u", 2, "authpass", 0, "1234567") << true;
    QTest::newRow("v3 short passes not in use") << Given(2, 1, "", "u", 0, "1234567", 2, "1234567") << true;
    QTest::newRow("v3 NoAuth with a privacy choice") << Given(2, 1, "", "u", 0, "", 5, "") << true;
    // The SHA-2 hashes need what MD5 and SHA1 need.
    QTest::newRow("v3 SHA256 NoPriv") << Given(2, 1, "", "u", 4, "authpass", 0, "") << true;
    // The SHA-2 rows use indices 3 to 6 and must ask for the same passphrases as MD5 and SHA1.
    QTest::newRow("v3 SHA512 without auth pass") << Given(2, 1, "", "u", 6, "", 0, "") << false;
    QTest::newRow("v3 SHA224 3DES without priv pass") << Given(2, 1, "", "u", 3, "authpass", 3, "") << false;
    QTest::newRow("v3 SHA384 AES192 auth pass of 7") << Given(2, 1, "", "u", 5, "1234567", 4, "privpass") << false;
    QTest::newRow("v3 address 0") << Given(2, 0, "", "u", 0, "", 0, "") << false;
    // A version of -1 means that no version button is checked; it is refused even with every field
    // filled.
    QTest::newRow("no version checked") << Given(-1, 1, "public", "u", 0, "", 0, "") << false;
}

void SubmitRuleTest::needsWhatTheVersionNeeds() {
    QFETCH(DialogInputs, inputs);
    QFETCH(bool, allowed);
    QCOMPARE(SubmitAllowed(inputs), allowed);
}

void SubmitRuleTest::hintNamesTheShortPassphrase_data() {
    QTest::addColumn<DialogInputs>("inputs");
    QTest::addColumn<QString>("hint");
    // Hints are compared as whole strings, so any change in wording must be made here too.
    const QString auth = QStringLiteral("The authentication passphrase needs at least 8 characters.");
    const QString priv = QStringLiteral("The privacy passphrase needs at least 8 characters.");
    QTest::newRow("auth pass of 1") << Given(2, 1, "", "u", 1, "a", 0, "") << auth;
    QTest::newRow("auth pass of 8") << Given(2, 1, "", "u", 1, "12345678", 0, "") << QString();
    // An empty passphrase gets no hint, though Submit is refused; only a passphrase that is
    // present but too short is named.
    QTest::newRow("auth pass empty") << Given(2, 1, "", "u", 1, "", 0, "") << QString();
    QTest::newRow("priv pass of 7") << Given(2, 1, "", "u", 2, "authpass", 3, "1234567") << priv;
    // When both passphrases are short, only the authentication one is named.
    QTest::newRow("both short") << Given(2, 1, "", "u", 2, "a", 3, "p") << auth;
    QTest::newRow("priv not in use") << Given(2, 1, "", "u", 2, "authpass", 0, "p") << QString();
    QTest::newRow("NoAuth") << Given(2, 1, "", "u", 0, "a", 3, "p") << QString();
    QTest::newRow("v2c") << Given(1, 1, "public", "", 1, "a", 1, "p") << QString();
}

void SubmitRuleTest::hintNamesTheShortPassphrase() {
    QFETCH(DialogInputs, inputs);
    QFETCH(QString, hint);
    // SubmitHint gives a std::string; an empty one converts to an empty QString, which compares
    // equal to QString().
    QCOMPARE(QString::fromStdString(SubmitHint(inputs)), hint);
}

static RegisterTest<SubmitRuleTest> registration;
#include "SubmitRuleTest.moc"
