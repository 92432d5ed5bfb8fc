// SPDX-License-Identifier: BSD-3-Clause
// Submit against Debian's snmpd on a loopback address: the whole road from
// the dialog's inputs through a real poll to the text in the status pane.
#include "BrenvikDlg.h"
#include "DialogDriver.h"
#include "SnmpdAgent.h"
#include "TestMain.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace {
const char* const kAgentAddress = "127.0.0.50";
}

class AgentSubmitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void submitShowsTheAgentsAnswer_data();
    void submitShowsTheAgentsAnswer();
    void diagnosisFindsTheAgentBehindAWrongCommunity();

private:
    std::unique_ptr<SnmpdAgent> agent;
};

void AgentSubmitTest::initTestCase() {
    SnmpdAgent::Options options;
    options.address = kAgentAddress;
    options.users = SnmpdAgent::StandardUsers();
    agent = std::make_unique<SnmpdAgent>(options);
    QVERIFY2(agent->Start(), agent->Error().c_str());
}

void AgentSubmitTest::cleanupTestCase() { agent.reset(); }

void AgentSubmitTest::submitShowsTheAgentsAnswer_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("pane");
    const QString ip = QStringLiteral("ip=%1 ").arg(QLatin1String(kAgentAddress));
    QTest::newRow("v2c") << ip + "community=public"
                         << "Sending pings... successful\nSending SNMPv2c... successful\nBrenvik test agent";
    QTest::newRow("v3 SHA1 AES") << ip + "v3 user=shaaes auth=2 authpass=shapassphrase priv=2 privpass=aespassphrase"
                                 << "Sending pings... successful\nSending SNMPv3... successful\nBrenvik test agent";
    // A failed poll: the status lines, then why, as a paragraph of its own.
    QTest::newRow("v1 wrong community")
        << ip + "v1 community=private"
        << "Sending pings... successful\nSending SNMPv1... no response\n\nEchoes are answered, SNMPv1 is not: the "
           "community or version is wrong, or access rules or a filter refuse this machine (SNMP cannot tell "
           "which). Press Ctrl+D to diagnose.";
}

// The diagnosis of that failure, for real: the agent answers an SNMPv3
// engine discovery, so it is there and the community is what is wrong.
void AgentSubmitTest::diagnosisFindsTheAgentBehindAWrongCommunity() {
    CBrenvikDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Drive(dialog, QStringLiteral("ip=%1 community=private submit").arg(QLatin1String(kAgentAddress)));
    if (QTest::currentTestFailed()) return;
    QTest::keyClick(KeyTarget(dialog), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(dialog.Diagnosing());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Polling(), 20000);
    QVERIFY2(PaneText(dialog).contains(QLatin1String("\n\nDiagnosis: An SNMP agent answers here: an SNMPv3 engine discovery got engine 80")),
             qPrintable(PaneText(dialog)));
}

void AgentSubmitTest::submitShowsTheAgentsAnswer() {
    QFETCH(QString, steps);
    QFETCH(QString, pane);
    CBrenvikDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Drive(dialog, steps + " submit");
    QCOMPARE(PaneText(dialog), pane);
    QVERIFY(Enabled(dialog, IDOK) && Enabled(dialog, IDCANCEL));
}

static RegisterTest<AgentSubmitTest> registration;
#include "AgentSubmitTest.moc"
