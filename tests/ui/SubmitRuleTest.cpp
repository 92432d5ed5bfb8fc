// The Submit rule on its own, over every version and each input it needs.
#include "DialogRules.h"
#include "TestMain.h"

#include <QTest>

class SubmitRuleTest : public QObject {
    Q_OBJECT

private slots:
    void needsWhatTheVersionNeeds_data();
    void needsWhatTheVersionNeeds();
};

namespace {
DialogInputs Given(int version, uint32_t address, const char* community, const char* user, int auth,
                   const char* authPass, int priv, const char* privPass) {
    DialogInputs in;
    in.version = version;
    in.address = address;
    in.community = community;
    in.userName = user;
    in.authProt = auth;
    in.authPass = authPass;
    in.privProt = priv;
    in.privPass = privPass;
    return in;
}
}  // namespace

Q_DECLARE_METATYPE(DialogInputs)

void SubmitRuleTest::needsWhatTheVersionNeeds_data() {
    QTest::addColumn<DialogInputs>("inputs");
    QTest::addColumn<bool>("allowed");
    // version, address, community, user, auth, authPass, priv, privPass
    QTest::newRow("v1 with community") << Given(0, 0x0A000001, "public", "", 1, "", 1, "") << true;
    QTest::newRow("v2c with community") << Given(1, 0x0A000001, "public", "", 1, "", 1, "") << true;
    QTest::newRow("v2c address 0") << Given(1, 0, "public", "", 1, "", 1, "") << false;
    QTest::newRow("v2c address 0.0.0.1") << Given(1, 1, "public", "", 1, "", 1, "") << true;
    QTest::newRow("v2c without community") << Given(1, 1, "", "u", 1, "a", 1, "p") << false;
    QTest::newRow("v3 ignores community") << Given(2, 1, "public", "", 0, "", 0, "") << false;
    QTest::newRow("v3 NoAuth user only") << Given(2, 1, "", "u", 0, "", 1, "") << true;
    QTest::newRow("v3 MD5 NoPriv") << Given(2, 1, "", "u", 1, "a", 0, "") << true;
    QTest::newRow("v3 MD5 without auth pass") << Given(2, 1, "", "u", 1, "", 0, "") << false;
    QTest::newRow("v3 SHA1 AES256") << Given(2, 1, "", "u", 2, "a", 5, "p") << true;
    QTest::newRow("v3 SHA1 AES256 without priv pass") << Given(2, 1, "", "u", 2, "a", 5, "") << false;
    QTest::newRow("v3 NoAuth with a privacy choice") << Given(2, 1, "", "u", 0, "", 5, "") << true;
    QTest::newRow("v3 address 0") << Given(2, 0, "", "u", 0, "", 0, "") << false;
    QTest::newRow("no version checked") << Given(-1, 1, "public", "u", 0, "", 0, "") << false;
}

void SubmitRuleTest::needsWhatTheVersionNeeds() {
    QFETCH(DialogInputs, inputs);
    QFETCH(bool, allowed);
    QCOMPARE(SubmitAllowed(inputs), allowed);
}

static RegisterTest<SubmitRuleTest> registration;
#include "SubmitRuleTest.moc"
