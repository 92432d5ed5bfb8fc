// SPDX-License-Identifier: BSD-3-Clause
// The main dialog driven as a user drives it: the control-state rules, the
// Submit sequence around a poll, the layout, closing, the About box and the
// logo.  The poll here is a stand-in that records what the dialog handed it;
// AgentSubmitTest runs the real one.
#include "AboutDlg.h"
#include "BrenvikDlg.h"
#include "ChildProcess.h"
#include "DialogDriver.h"
#include "IPAddressCtrl.h"
#include "Link.h"
#include "SettingsStore.h"
#include "SnmpProtocols.h"
#include "TestMain.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QMessageBox>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QSemaphore>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

// Drives the main dialog through key presses, clicks and context-menu events, and checks what it
// shows, enables and hands on: the control rules per SNMP version and protocol, the Submit
// sequence, diagnosis, device details, keyboard order, layout, closing, the About box and the logo
// link. Each test opens its own dialog through OpenDialog, whose poll is a FakePoll that writes a
// fixed status in three gated steps on the dialog's poll thread and records the address and
// settings it was given. Tests that must see the dialog mid-poll hold that poll and release its
// steps one at a time. A scripted PollObservation, not the typed inputs, decides the failure
// reason and whether Diagnose is offered. Menus and modal boxes run their own event loops, so the
// helpers watch for them with timers and read or answer them from inside; PollObservation is
// declared a metatype so it can be a column of data-driven rows.
Q_DECLARE_METATYPE(PollObservation)

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    // Installs itself on the widget at construction, so only paints that arrive after that are
    // counted; a test builds it after the text it is not interested in.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    // Returning false lets every event, paints included, go on to the widget, so counting does not
    // change what is drawn.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A poll that writes a fixed outcome the way the real one does, in three
// steps, on the dialog's poll thread.  Each step waits until the test lets
// it go; a poll that is not held goes straight through.
class FakePoll {
public:
    // A held poll starts with no permits, so its first acquire blocks until Step; an unheld one
    // starts with kUnheld permits, enough for every poll a test runs, three acquires each.
    explicit FakePoll(bool held) : gate(held ? 0 : kUnheld) {}

    CBrenvikDlg::PollFunction Function() {
        // Captures `this`, so the FakePoll must outlive every poll the dialog starts with this
        // function; OpenDialog and closingTheDialogWaitsForItsPoll declare it before the dialog
        // for that reason.
        return [this](const std::string& address, const SnmpSessionSettings& settings, StatusTextHolder& holder,
                      PollOutcome& outcome) {
            // Counted before the first wait, so a held poll already shows as called while the test
            // checks the busy dialog.
            ++calls;
            this->address = address;
            this->settings = settings;
            // First gate: until it opens, the pane keeps whatever the dialog put there itself,
            // which the tests compare with "Fetching information...".
            gate.acquire();
            holder.ReplaceStatus("Sending pings...");
            holder.RefreshStatus();
            gate.acquire();
            holder.AppendStatus(" successful\r\n");
            holder.AppendStatus("Sending SNMPv2c... ");
            holder.RefreshStatus();
            gate.acquire();
            // An empty failWith is the success path and sets getAnswered; a non-empty one becomes
            // the outcome's reason, which the dialog shows as a paragraph of its own below the
            // status.
            if (failWith.empty()) {
                holder.AppendStatus("successful\r\n");
                holder.AppendStatus("Test device");
                outcome.getAnswered = true;
            } else {
                holder.AppendStatus("no response\r\n");
                outcome.reason = failWith;
            }
            // The observation is handed back on success as well as on failure, so a successful
            // poll can still report a missing value.
            outcome.observation = seen;
            ++finished;
        };
    }
    // Each step releases one permit, letting exactly one of the three gated writes through;
    // Step(3) runs a held poll to its end.
    void Step(int steps = 1) { gate.release(steps); }
    // Adds kUnheld permits, so any waits left, in this poll or later ones, pass at once; calling
    // it on an unheld poll is harmless.
    void Unhold() { gate.release(kUnheld); }

    // Atomic because the poll thread writes them while the test thread reads them in QTRY loops.
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};
    // What the dialog handed over; read them once the poll is over.
    std::string address;
    // Plain copies written on the poll thread; the test reads them only after Polling() turns
    // false, which orders the reads after the writes.
    SnmpSessionSettings settings;
    // Set before the poll: it fails with this reason, having seen this.
    std::string failWith;
    PollObservation seen;

private:
    // 1 << 20 is 1048576 permits, far more than the three a poll takes, so an unheld gate never
    // blocks.
    static constexpr int kUnheld = 1 << 20;
    QSemaphore gate;
};

// The pane text after a successful poll: the "\r\n" pairs the poll writes show as "\n" in the
// pane's plain text.
const QString kFinalPane = QStringLiteral("Sending pings... successful\nSending SNMPv2c... successful\nTest device");

// A dialog on screen with the focus, its poll and opener stood in for.
struct OpenDialog {
    // Declared before the dialog so it is destroyed after it: the dialog's destruction waits for a
    // running poll, and that poll still runs FakePoll's code.
    FakePoll poll;
    CBrenvikDlg dialog;
    // Every URL the dialog asked to open; the opener records it and reports success, so no browser
    // starts.
    QList<QUrl> opened;

    explicit OpenDialog(bool heldPoll = false) : poll(heldPoll) {
        dialog.SetPollFunction(poll.Function());
        dialog.SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        // show() alone does not give the focus; tests call Ready() and QVERIFY it before any key
        // press, since keys go to the active window.
        dialog.show();
    }
    // A test that stops early must not leave the dialog waiting for ever.
    ~OpenDialog() { poll.Unhold(); }
    bool Ready() { return QTest::qWaitForWindowActive(&dialog); }
};

// Runs `check` on the first About box that comes up while it lives.
class AboutBoxWatcher {
public:
    explicit AboutBoxWatcher(std::function<void(QWidget*)> check) {
        // The About box is modal and runs its own event loop, so its appearance cannot be awaited
        // from the test; a 10 ms timer firing inside that loop finds it.
        QObject::connect(&timer, &QTimer::timeout, [this, check] {
            if (QWidget* modal = QApplication::activeModalWidget(); qobject_cast<CAboutDlg*>(modal)) {
                // Stopped before `check` runs, so a check that closes the box and a later tick
                // cannot run it twice.
                timer.stop();
                check(modal);
            }
        });
        timer.start(10);
    }

private:
    QTimer timer;
};

}  // namespace

// Each private slot is a test run by QtTest; a slot named with "_data" fills the rows for the test
// of the same name, which fetches one row's columns per run.
class DialogTest : public QObject {
    Q_OBJECT

private slots:
    void freshDialog();
    void readsTheProxyPortAtStart();
    void rules_data();
    void rules();
    void submitRunsOnePollWithTheInputsOnScreen();
    void aFailedPollShowsItsReasonAndCanBeDiagnosed();
    void diagnoseOnlyWhereItCanHelp_data();
    void diagnoseOnlyWhereItCanHelp();
    void newestParagraphIsInView_data();
    void newestParagraphIsInView();
    void reasonsFitThePane_data();
    void reasonsFitThePane();
    void aDiagnosisStopsByItsOwnAction_data();
    void aDiagnosisStopsByItsOwnAction();
    void anAnswerWithoutValueIsExplained();
    void deviceDetailsAfterASuccessfulPoll();
    void authListOffersEveryHash_data();
    void authListOffersEveryHash();
    void privacyListSaysWhatEachChoiceIs_data();
    void privacyListSaysWhatEachChoiceIs();
    void duringAPollTheDialogTakesNoInput_data();
    void duringAPollTheDialogTakesNoInput();
    void closingTheDialogWaitsForItsPoll();
    void enterSubmitsOnlyWhenSubmitIsEnabled();
    void shortPassphraseKeepsSubmitDisabledWithAHint_data();
    void shortPassphraseKeepsSubmitDisabledWithAHint();
    void rePickingAListItem_data();
    void rePickingAListItem();
    void anyEditAfterAPollPutsIdleBack_data();
    void anyEditAfterAPollPutsIdleBack();
    void tabOrder_data();
    void tabOrder();
    void shiftTabOrder_data();
    void shiftTabOrder();
    void layoutFitsAtAnyFontSize_data();
    void layoutFitsAtAnyFontSize();
    void quitEscapeAndCloseBoxEndTheDialog_data();
    void quitEscapeAndCloseBoxEndTheDialog();
    void aboutBoxOpens_data();
    void aboutBoxOpens();
    void logoClickOpensTheWebAddressOnce();
    void logoIsALinkForKeyboardAndScreenReaders();
    void accessibleNamesAndRoles_data();
    void accessibleNamesAndRoles();
    void onlyTheNamedPaneHasTheFocus();
    void menusShowTheirKeys_data();
    void menusShowTheirKeys();
    void logoIsPaintedIntoItsArea();
};

void DialogTest::freshDialog() {
    OpenDialog d;
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Brenvik"));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    // A window of its own, with its own task-bar entry: no owner.
    QCOMPARE(dlg.windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(dlg.parentWidget() == nullptr);
    QVERIFY(dlg.windowHandle()->transientParent() == nullptr);
    // Neither minimise nor maximise buttons are offered, in keeping with the fixed size.
    QVERIFY(!(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    QVERIFY(qobject_cast<QAbstractButton*>(dlg.GetDlgItem(IDC_V2C))->isChecked());
    QVERIFY(Shown(dlg, IDC_COMMUNITY) && Shown(dlg, IDC_COMMUNITY_LABEL));
    QVERIFY(!Shown(dlg, IDC_USERNAME) && !Shown(dlg, IDC_USERNAME_LABEL));
    QCOMPARE(qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_COMMUNITY))->text(), QString());
    QCOMPARE(qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_AUTHPROT))->currentText(), QStringLiteral("MD5"));
    QCOMPARE(qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PRIVPROT))->currentText(), QStringLiteral("DES"));
    // On a fresh dialog the version is v2c, so the SNMPv3 controls and Submit are all disabled;
    // the id in the failure message says which one was not.
    for (int id : {IDC_AUTHPROT, IDC_AUTHPROT_LABEL, IDC_PRIVPROT, IDC_PRIVPROT_LABEL, IDC_AUTHPASS,
                   IDC_AUTHPASS_LABEL, IDC_PRIVPASS, IDC_PRIVPASS_LABEL, IDOK})
        QVERIFY2(!Enabled(dlg, id), qPrintable(QString::number(id)));
    QVERIFY(Enabled(dlg, IDCANCEL));
    QCOMPARE(PaneText(dlg), QStringLiteral("Idle..."));
    QVERIFY(qobject_cast<CIPAddressCtrl*>(dlg.GetDlgItem(IDC_IPADDRESS))->Field(0)->hasFocus());
    QVERIFY(!dlg.windowIcon().isNull());

    // Every input is named by its label, for screen readers as on screen.
    const struct {
        int control;
        const char* name;
    } named[] = {{IDC_IPADDRESS, "Device address"}, {IDC_COMMUNITY, "Community string"},
                 {IDC_USERNAME, "Username"},        {IDC_AUTHPROT, "AuthProt"},
                 {IDC_AUTHPASS, "AuthPass"},        {IDC_PRIVPROT, "PrivProt"},
                 {IDC_PRIVPASS, "PrivPass"},        {IDC_STATUS, "Status"}};
    // Checks both the accessible name and that some QLabel has the control as its buddy, so the
    // label's mnemonic and a screen reader lead to the same input.
    for (const auto& n : named) {
        QWidget* control = dlg.GetDlgItem(n.control);
        QCOMPARE(control->accessibleName(), QString::fromLatin1(n.name));
        bool buddied = false;
        // Every label is looked at, not just the first match, since any label naming the control
        // is enough.
        for (QLabel* label : dlg.findChildren<QLabel*>())
            buddied = buddied || label->buddy() == control;
        QVERIFY2(buddied, n.name);
    }
}

// The proxy port comes from the system configuration once, when the dialog
// starts; without the setting it stays at 4747.
void DialogTest::readsTheProxyPortAtStart() {
    TempDir config;
    QVERIFY(QDir().mkpath(QString::fromStdString(config.File("Harlund"))));
    config.Write("Harlund/Ostvale.conf", "SNMPProxyPort=5000\n");
    // Saved raw so the environment can be put back afterwards; isNull tells an unset variable from
    // one set to an empty value.
    const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(config.Path()));
    // Reset before each construction, so the value checked afterwards can only come from what the
    // constructor read.
    SnmpProxyPort = 4747;
    {
        CBrenvikDlg dlg;
        QCOMPARE(SnmpProxyPort, 5000u);
    }
    // A directory that does not exist holds no configuration file, so the port must stay at the
    // value just set.
    qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(config.File("nothing-here")));
    SnmpProxyPort = 4747;
    {
        CBrenvikDlg dlg;
        QCOMPARE(SnmpProxyPort, 4747u);
    }
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_DIRS");
    else
        qputenv("XDG_CONFIG_DIRS", saved);
}

void DialogTest::rules_data() {
    // Each row's steps are handed to Drive as one string; the other columns are what the controls
    // must show afterwards.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("community");   // community pair shown (else the user-name pair)
    QTest::addColumn<bool>("authProt");    // authentication list enabled
    QTest::addColumn<bool>("authPass");    // authentication passphrase and privacy list enabled
    QTest::addColumn<bool>("privPass");    // privacy passphrase enabled
    QTest::addColumn<bool>("submit");
    QTest::addColumn<int>("privProt");     // the privacy choice the dialog holds

    // The expected privacy choice 1 is DES, the fresh dialog's default, as the privacy list's rows
    // show.
    QTest::newRow("fresh") << "" << true << false << false << false << false << 1;
    QTest::newRow("v2c address 0.0.0.0") << "ip=0.0.0.0 community=public" << true << false << false << false
                                         << false << 1;
    QTest::newRow("v2c address blank") << "community=public" << true << false << false << false << false << 1;
    QTest::newRow("v2c address 0.0.0.1") << "ip=0.0.0.1 community=public" << true << false << false << false
                                         << true << 1;
    QTest::newRow("v1 needs a community") << "ip=10.0.0.1 v1" << true << false << false << false << false << 1;
    QTest::newRow("v3 MD5 DES by default") << "v3" << false << true << true << true << false << 1;
    QTest::newRow("v3 NoAuth: address and user") << "ip=10.0.0.1 v3 auth=0 user=bob" << false << true << false
                                                 << false << true << 1;
    QTest::newRow("v3 NoAuth: no user") << "ip=10.0.0.1 v3 auth=0" << false << true << false << false << false
                                        << 1;
    QTest::newRow("v3 MD5 NoPriv: auth pass needed") << "ip=10.0.0.1 v3 user=bob auth=1 priv=0"
                                                     << false << true << true << false << false << 0;
    QTest::newRow("v3 MD5 NoPriv: auth pass given") << "ip=10.0.0.1 v3 user=bob auth=1 priv=0 authpass=secret12"
                                                    << false << true << true << false << true << 0;
    QTest::newRow("v3 SHA1 AES256: priv pass needed")
        << "ip=10.0.0.1 v3 user=bob auth=2 priv=5 authpass=secret12" << false << true << true << true << false << 5;
    QTest::newRow("v3 SHA1 AES256: both given")
        << "ip=10.0.0.1 v3 user=bob auth=2 priv=5 authpass=secret12 privpass=secret34" << false << true << true
        << true << true << 5;
    // Choosing NoAuth disables the privacy list but keeps its last choice, here 4, instead of
    // putting it back to the default.
    QTest::newRow("NoAuth after a privacy choice keeps it")
        << "ip=10.0.0.1 v3 user=bob auth=2 priv=4 auth=0" << false << true << false << false << true << 4;
    QTest::newRow("v3 and back to v2c keeps the community")
        << "ip=10.0.0.1 community=public v3 v2c" << true << false << false << false << true << 1;
    // Switching version only hides the v3 controls; the user name and both passphrases are still
    // there on return, so Submit is enabled without retyping.
    QTest::newRow("v2c and back to v3 keeps the user and passphrases")
        << "ip=10.0.0.1 v3 user=bob authpass=secret12 privpass=secret34 v1 v3" << false << true << true << true
        << true << 1;
}

void DialogTest::rules() {
    QFETCH(QString, steps);
    QFETCH(bool, community);
    QFETCH(bool, authProt);
    QFETCH(bool, authPass);
    QFETCH(bool, privPass);
    QFETCH(bool, submit);
    QFETCH(int, privProt);

    OpenDialog d;
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    Drive(dlg, steps);
    // Drive reports failures through QtTest's macros, which return only from Drive itself; this
    // check stops the test before it compares controls Drive never reached.
    if (QTest::currentTestFailed()) return;

    QCOMPARE(Shown(dlg, IDC_COMMUNITY), community);
    QCOMPARE(Shown(dlg, IDC_COMMUNITY_LABEL), community);
    QCOMPARE(Shown(dlg, IDC_USERNAME), !community);
    QCOMPARE(Shown(dlg, IDC_USERNAME_LABEL), !community);
    QCOMPARE(Enabled(dlg, IDC_AUTHPROT), authProt);
    QCOMPARE(Enabled(dlg, IDC_AUTHPROT_LABEL), authProt);
    for (int id : {IDC_AUTHPASS, IDC_AUTHPASS_LABEL, IDC_PRIVPROT, IDC_PRIVPROT_LABEL})
        QCOMPARE(Enabled(dlg, id), authPass);
    QCOMPARE(Enabled(dlg, IDC_PRIVPASS), privPass);
    QCOMPARE(Enabled(dlg, IDC_PRIVPASS_LABEL), privPass);
    QCOMPARE(Enabled(dlg, IDOK), submit);
    // The held privacy choice is read through Inputs(), so it is checked even when the list is
    // disabled.
    QCOMPARE(dlg.Inputs().settings.privProtocol, privProt);
    QCOMPARE(PaneText(dlg), QStringLiteral("Idle..."));
    QVERIFY(Enabled(dlg, IDCANCEL));
}

void DialogTest::authListOffersEveryHash_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    // Every hash, NoAuth included, enables Submit once a user is given and, except for NoAuth, an
    // authentication passphrase; priv=0 keeps a privacy passphrase out of it.
    QTest::addColumn<bool>("submit");  // with a user and an authentication passphrase
    QTest::newRow("NoAuth") << int{AuthNoAuth} << "NoAuth" << true;
    QTest::newRow("MD5") << int{AuthMD5} << "MD5" << true;
    QTest::newRow("SHA1") << int{AuthSHA1} << "SHA1" << true;
    QTest::newRow("SHA224") << int{AuthSHA224} << "SHA224" << true;
    QTest::newRow("SHA256") << int{AuthSHA256} << "SHA256" << true;
    QTest::newRow("SHA384") << int{AuthSHA384} << "SHA384" << true;
    QTest::newRow("SHA512") << int{AuthSHA512} << "SHA512" << true;
}

void DialogTest::authListOffersEveryHash() {
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(bool, submit);
    OpenDialog d;
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    auto* list = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_AUTHPROT));
    QVERIFY(list != nullptr);
    QCOMPARE(list->count(), 7);
    // Seven entries must fit in the open list without scrolling.
    QVERIFY(list->maxVisibleItems() >= list->count());  // the open list shows them all
    QCOMPARE(list->itemText(index), name);
    // A passphrase is typed only for the hashes that use one, so NoAuth shows that none is needed.
    Drive(dlg, QStringLiteral("ip=10.0.0.5 v3 user=bob priv=0 auth=%1").arg(index) +
                   (index != AuthNoAuth ? QStringLiteral(" authpass=secret12") : QString()));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(dlg.Inputs().settings.authProtocol, index);
    QCOMPARE(Enabled(dlg, IDOK), submit);
    // The new hashes put the passphrase and privacy controls in use as MD5 and SHA1 do.
    QCOMPARE(Enabled(dlg, IDC_AUTHPASS), index != AuthNoAuth);
    QCOMPARE(Enabled(dlg, IDC_PRIVPROT), index != AuthNoAuth);
}

void DialogTest::privacyListSaysWhatEachChoiceIs_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    // The tooltip must hold both spellings; for NoPriv both are empty, and contains() with an
    // empty string is always true, so that row checks only the text.
    QTest::addColumn<QString>("netSnmp");   // in the tooltip, with pysnmp's name
    QTest::addColumn<QString>("pysnmp");
    QTest::newRow("NoPriv") << int{PrivNoPriv} << "NoPriv" << QString() << QString();
    QTest::newRow("DES") << int{PrivDES} << "DES" << "Net-SNMP: DES;" << "usmDESPrivProtocol";
    QTest::newRow("AES") << int{PrivAES} << "AES" << "Net-SNMP: AES;" << "usmAesCfb128Protocol";
    QTest::newRow("3DES") << int{Priv3DES} << "3DES" << "Net-SNMP: 3DES;" << "usm3DESEDEPrivProtocol";
    QTest::newRow("AES192") << int{PrivAES192} << "AES192" << "Net-SNMP: AES192C;" << "usmAesCfb192Protocol";
    QTest::newRow("AES256") << int{PrivAES256} << "AES256" << "Net-SNMP: AES256C;" << "usmAesCfb256Protocol";
    QTest::newRow("AES192B") << int{PrivAES192B} << "AES192B (Blumenthal)" << "Net-SNMP: AES192;"
                             << "usmAesBlumenthalCfb192Protocol";
    QTest::newRow("AES256B") << int{PrivAES256B} << "AES256B (Blumenthal)" << "Net-SNMP: AES256;"
                             << "usmAesBlumenthalCfb256Protocol";
}

// The list's texts, the first six as they always were; each tooltip says
// how Net-SNMP and pysnmp spell the choice, and the closed list shows the
// chosen one's.  The position is still the protocol handed to the poll.
void DialogTest::privacyListSaysWhatEachChoiceIs() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, netSnmp);
    QFETCH(QString, pysnmp);
    OpenDialog d;
    QVERIFY(d.Ready());
    auto* list = qobject_cast<QComboBox*>(d.dialog.GetDlgItem(IDC_PRIVPROT));
    // The position in the list is the protocol number handed to the poll, so the eight entries
    // must stay in this order.
    QCOMPARE(list->count(), 8);
    QCOMPARE(list->itemText(index), text);
    const QString tip = list->itemData(index, Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(netSnmp) && tip.contains(pysnmp), qPrintable(tip));
    // The fresh dialog holds DES, so before any choice the closed list's tooltip is DES's own.
    if (index == PrivDES) QCOMPARE(list->toolTip(), tip);   // the fresh dialog's choice
    Drive(d.dialog, QStringLiteral("ip=10.0.0.5 v3 user=bob authpass=secret12 priv=%1").arg(index));
    QCOMPARE(d.dialog.Inputs().settings.privProtocol, index);
    QCOMPARE(list->toolTip(), tip);
}

// What an SNMPv3 poll that met a wrong digest saw: one a diagnosis can take on.
PollObservation WrongDigestSeen() {
    // Authentication in use, the engine already known and a wrong-digest report to the get:
    // diagnoseOnlyWhereItCanHelp shows this one is offered a diagnosis.
    PollObservation seen;
    seen.version = SnmpV3;
    seen.authUsed = true;
    seen.engineKnown = true;
    seen.get = GetSeen::Report;
    seen.report = ReportSeen::WrongDigest;
    return seen;
}

// Opens the status pane's menu and gives its entries (text without '&',
// and whether each is enabled), then closes it.
QList<QPair<QString, bool>> PaneMenu(CBrenvikDlg& dlg) {
    // Filled from the timer while the menu is up and read once sendEvent returns.
    QList<QPair<QString, bool>> entries;
    // The context menu blocks in its own event loop, so a 50 ms single shot fired inside it reads
    // the entries and closes the menu, which lets sendEvent return.
    QTimer::singleShot(50, [&entries] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) entries << qMakePair(a->text().remove(QLatin1Char('&')), a->isEnabled());
            menu->close();
        }
    });
    // Sent to the viewport, where a plain text edit takes its context-menu events, not to the pane
    // itself.
    QWidget* viewport = StatusPane(dlg)->viewport();
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), viewport->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(viewport, &click);
    return entries;
}

bool PaneMenuOffersDiagnose(CBrenvikDlg& dlg, bool& enabled) {
    // Matched by prefix, so an entry with more text after "Diagnose" still counts; "Stop
    // diagnosis" does not start with it and is not matched.
    for (const auto& entry : PaneMenu(dlg))
        if (entry.first.startsWith(QLatin1String("Diagnose"))) {
            enabled = entry.second;
            return true;
        }
    return false;
}

// The first line of the pane's last paragraph lies inside what the pane shows.
bool NewestParagraphInView(CBrenvikDlg& dlg) {
    QPlainTextEdit* pane = StatusPane(dlg);
    const QString text = pane->toPlainText();
    // Paragraphs are split by an empty line, so the last "\n\n" marks where the newest starts;
    // with none, the whole text is one paragraph and the cursor goes to its start.
    const qsizetype at = text.lastIndexOf(QLatin1String("\n\n"));
    QTextCursor cursor(pane->document());
    // For "Idle...\n\nhint", `at` is 7 and the cursor goes to 9, the first character of "hint".
    cursor.setPosition(at < 0 ? 0 : int(at) + 2);
    const QRect line = pane->cursorRect(cursor);
    // The line's rectangle is in viewport coordinates, so it is in view only when it lies between
    // 0 and the viewport's height.
    return line.top() >= 0 && line.bottom() <= pane->viewport()->height();
}

void DialogTest::aFailedPollShowsItsReasonAndCanBeDiagnosed() {
    OpenDialog d;
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    d.poll.failWith = "The agent rejected the digest.";
    d.poll.seen = WrongDigestSeen();
    QSemaphore diagnosing;
    std::atomic<int> diagnoses{0};
    // The diagnosis sees the poll's address, settings and outcome; its findings spell them back so
    // the test can check what it was handed.
    dlg.SetDiagnoseFunction([&](const std::string& address, const SnmpSessionSettings& settings,
                                const PollOutcome& outcome, const std::atomic<bool>&) {
        ++diagnoses;
        // Blocks the diagnosis thread until the test has checked the busy state, so Polling()
        // cannot turn false before those checks.
        diagnosing.acquire();  // held until the test has seen the dialog busy
        return std::vector<std::string>{"first " + address + " " + settings.userName + " " + outcome.reason,
                                        "second"};
    });
    Drive(dlg, "ip=10.0.0.5 v3 user=bob auth=0 submit");
    if (QTest::currentTestFailed()) return;

    // The status text stays as the poll wrote it; the reason is a paragraph
    // of its own that says how to go further.
    QCOMPARE(dlg.Status(), std::string("Sending pings... successful\r\nSending SNMPv2c... no response\r\n"));
    QCOMPARE(PaneText(dlg), QStringLiteral("Sending pings... successful\nSending SNMPv2c... no response\n\n"
                                           "The agent rejected the digest. Press Ctrl+D to diagnose."));
    bool enabled = false;
    QVERIFY(PaneMenuOffersDiagnose(dlg, enabled));
    QVERIFY(enabled);

    // Ctrl+D runs it off the interface thread like a poll; its progress and
    // then its findings follow the reason, in view.
    QTest::keyClick(KeyTarget(dlg), Qt::Key_D, Qt::ControlModifier);
    // A diagnosis counts as Polling(), so it gets the same locked-down dialog as a poll.
    QVERIFY(dlg.Polling());
    QVERIFY(!Enabled(dlg, IDOK) && !Enabled(dlg, IDCANCEL));
    // The running time starts at "0 s" in its own paragraph after the reason.
    QVERIFY(PaneText(dlg).contains(QStringLiteral("\n\nDiagnosing... 0 s")));
    QVERIFY(NewestParagraphInView(dlg));
    diagnosing.release();
    QTRY_VERIFY(!dlg.Polling());
    QCOMPARE(diagnoses.load(), 1);
    // The reason's line ends become "\r\n", a blank line separates it from the findings, and each
    // finding gets "Diagnosis: " before it.
    QCOMPARE(dlg.Reason(), std::string("The agent rejected the digest.\r\n\r\n"
                                       "Diagnosis: first 10.0.0.5 bob The agent rejected the digest.\r\n"
                                       "Diagnosis: second"));
    QVERIFY(NewestParagraphInView(dlg));
    QVERIFY(Enabled(dlg, IDOK) && Enabled(dlg, IDCANCEL));
    // Neither a direct call nor Ctrl+D starts a second diagnosis for the same failed poll; the
    // count stays 1 and the menu entry is disabled.
    dlg.OnDiagnose();  // once per failed poll
    QTest::keyClick(KeyTarget(dlg), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(diagnoses.load(), 1);
    QVERIFY(PaneMenuOffersDiagnose(dlg, enabled));
    QVERIFY(!enabled);

    // Any edit puts "Idle..." back, and the reason goes with the poll it was about.
    Drive(dlg, "user=alice");
    QCOMPARE(PaneText(dlg), QStringLiteral("Idle..."));
    QVERIFY(dlg.Reason().empty());
}

void DialogTest::diagnoseOnlyWhereItCanHelp_data() {
    QTest::addColumn<PollObservation>("seen");
    QTest::addColumn<bool>("helps");
    // An echo answered and no SNMP answer: the one v2c case here a diagnosis can take on.
    PollObservation v2c;
    v2c.version = SnmpV2c;
    v2c.echo = EchoSeen::Answered;
    PollObservation proxy = v2c;
    proxy.proxyUsed = true;
    PollObservation refused = v2c;
    refused.get = GetSeen::PortUnreachable;
    // Each variant is built from another by changing one field, so the row name says what makes it
    // help or not.
    PollObservation unknownUser = WrongDigestSeen();
    unknownUser.report = ReportSeen::UnknownUserName;
    PollObservation noEngine = WrongDigestSeen();
    noEngine.get = GetSeen::NoAnswer;
    noEngine.engineKnown = false;
    // Like noEngine, but with the engine known: silence after discovery is diagnosable, silence
    // before it is not.
    PollObservation silentAfterDiscovery = noEngine;
    silentAfterDiscovery.engineKnown = true;
    PollObservation noAuthLevel = WrongDigestSeen();
    noAuthLevel.authUsed = false;
    noAuthLevel.report = ReportSeen::UnsupportedSecurityLevel;
    QTest::newRow("v2c silence") << v2c << true;
    QTest::newRow("v2c through the proxy") << proxy << false;
    QTest::newRow("v2c port unreachable") << refused << false;
    QTest::newRow("v3 wrong digest") << WrongDigestSeen() << true;
    QTest::newRow("v3 silent after discovery") << silentAfterDiscovery << true;
    QTest::newRow("v3 unknown user") << unknownUser << false;
    QTest::newRow("v3 no engine") << noEngine << false;
    QTest::newRow("v3 NoAuth unsupported level") << noAuthLevel << false;
}

void DialogTest::diagnoseOnlyWhereItCanHelp() {
    QFETCH(PollObservation, seen);
    QFETCH(bool, helps);
    OpenDialog d;
    QVERIFY(d.Ready());
    d.poll.failWith = "It failed.";
    d.poll.seen = seen;
    std::atomic<int> diagnoses{0};
    d.dialog.SetDiagnoseFunction([&](const std::string&, const SnmpSessionSettings&, const PollOutcome&,
                                     const std::atomic<bool>&) {
        ++diagnoses;
        return std::vector<std::string>{"found"};
    });
    // The inputs say v2c with a community; only the scripted observation decides whether diagnosis
    // helps.
    Drive(d.dialog, "ip=10.0.0.5 community=public submit");
    if (QTest::currentTestFailed()) return;
    // Set to the opposite of what is expected, so the check fails if the menu entry is missing and
    // `enabled` is never written.
    bool enabled = !helps;
    QVERIFY(PaneMenuOffersDiagnose(d.dialog, enabled));
    QCOMPARE(enabled, helps);
    QCOMPARE(PaneText(d.dialog).contains(QLatin1String("Ctrl+D")), helps);
    // Ctrl+D where diagnosis does not help must start nothing; QTRY gives any wrongly started run
    // the chance to show in the count.
    QTest::keyClick(KeyTarget(d.dialog), Qt::Key_D, Qt::ControlModifier);
    QTRY_VERIFY(!d.dialog.Polling());
    QCOMPARE(diagnoses.load(), helps ? 1 : 0);
}

// Paragraphs longer than the pane: after the poll and after the diagnosis
// the pane shows the first line of the newest one, not the top.
void DialogTest::newestParagraphIsInView_data() {
    QTest::addColumn<int>("reasonWords");
    QTest::addColumn<int>("findings");
    QTest::newRow("short reason, short finding") << 10 << 1;
    QTest::newRow("long reason") << 120 << 1;
    QTest::newRow("long reason, many findings") << 120 << 12;
}

void DialogTest::newestParagraphIsInView() {
    QFETCH(int, reasonWords);
    QFETCH(int, findings);
    OpenDialog d;
    QVERIFY(d.Ready());
    QStringList words;
    for (int i = 0; i < reasonWords; ++i) words << QStringLiteral("word%1").arg(i);
    d.poll.failWith = words.join(QLatin1Char(' ')).toStdString();
    d.poll.seen = WrongDigestSeen();
    d.dialog.SetDiagnoseFunction([findings](const std::string&, const SnmpSessionSettings&, const PollOutcome&,
                                            const std::atomic<bool>&) {
        // Each finding is long enough to wrap, so 12 of them run well past the pane's height.
        return std::vector<std::string>(size_t(findings), "A finding of some length that wraps in the pane.");
    });
    Drive(d.dialog, "ip=10.0.0.5 community=public submit");
    if (QTest::currentTestFailed()) return;
    // After the poll the newest paragraph is the reason, even when 120 words of it overflow the
    // pane.
    QVERIFY(NewestParagraphInView(d.dialog));
    // Called directly, not through a key, since this test is about scrolling.
    d.dialog.OnDiagnose();
    QTRY_VERIFY(!d.dialog.Polling());
    QVERIFY(PaneText(d.dialog).contains(QLatin1String("\n\nDiagnosis: A finding")));
    QVERIFY(NewestParagraphInView(d.dialog));
}

// Each reason a poll can give, with the hint to diagnose where it has one,
// fits the pane whole once it is shown: the advice needs no scrolling.
void DialogTest::reasonsFitThePane_data() {
    QTest::addColumn<PollObservation>("seen");
    PollObservation base;
    base.deviceAddress = base.pingTarget = "192.168.100.200";
    base.userName = "monitoring-ro";
    base.echo = EchoSeen::Answered;
    // authUsed is true only for SNMPv3 with auth asked for, privacyUsed only when auth is in use,
    // and engineKnown only for v3, so rows cannot describe settings a poll could not have.
    const auto with = [&base](int32_t version, GetSeen get, ReportSeen report = ReportSeen::None, bool auth = true,
                              bool privacy = true) {
        PollObservation seen = base;
        seen.version = version;
        seen.get = get;
        seen.report = report;
        seen.authUsed = version == SnmpV3 && auth;
        seen.privacyUsed = seen.authUsed && privacy;
        seen.engineKnown = version == SnmpV3;
        return seen;
    };
    // Every echo result but Answered, each over an unanswered v2c get.
    for (EchoSeen echo : {EchoSeen::HostUnreachable, EchoSeen::NetworkUnreachable, EchoSeen::Prohibited,
                          EchoSeen::OtherError, EchoSeen::NoReply, EchoSeen::NotSent, EchoSeen::NotTried}) {
        PollObservation seen = with(SnmpV2c, GetSeen::NoAnswer);
        seen.echo = echo;
        QTest::addRow("echo %d", int(echo)) << seen;
    }
    QTest::newRow("v1 silence") << with(SnmpV1, GetSeen::NoAnswer);
    PollObservation proxy = with(SnmpV2c, GetSeen::NoAnswer);
    proxy.proxyUsed = true;
    // With the proxy in use the port is set, so reasons that name it have one to show.
    proxy.port = 4747;
    QTest::newRow("proxy silence") << proxy;
    proxy.get = GetSeen::PortUnreachable;
    QTest::newRow("proxy refused") << proxy;
    QTest::newRow("port refused") << with(SnmpV2c, GetSeen::PortUnreachable);
    QTest::newRow("not opened") << with(SnmpV2c, GetSeen::NotOpened);
    for (ReportSeen report : {ReportSeen::UnknownUserName, ReportSeen::WrongDigest, ReportSeen::DecryptionError,
                              ReportSeen::UnsupportedSecurityLevel, ReportSeen::NotInTimeWindow,
                              ReportSeen::UnknownEngineId, ReportSeen::Other})
        QTest::addRow("report %d", int(report)) << with(SnmpV3, GetSeen::Report, report);
    PollObservation noEngine = with(SnmpV3, GetSeen::NoAnswer);
    noEngine.engineKnown = false;
    QTest::newRow("v3 no engine") << noEngine;
    QTest::newRow("v3 silent authPriv") << with(SnmpV3, GetSeen::NoAnswer);
    QTest::newRow("v3 silent authNoPriv") << with(SnmpV3, GetSeen::NoAnswer, ReportSeen::None, true, false);
    QTest::newRow("v3 silent noAuth") << with(SnmpV3, GetSeen::NoAnswer, ReportSeen::None, false, false);
    for (bool auth : {false, true}) {
        PollObservation refused = with(SnmpV3, GetSeen::ErrorStatus, ReportSeen::None, auth, false);
        // The same error status with and without authentication, so both forms of that reason are
        // checked.
        refused.errorStatus = 16;
        QTest::addRow("authorizationError, auth %d", int(auth)) << refused;
    }
    PollObservation status = with(SnmpV2c, GetSeen::ErrorStatus);
    status.errorStatus = 13;
    status.errorIndex = 1;
    QTest::newRow("error status") << status;
}

void DialogTest::reasonsFitThePane() {
    QFETCH(PollObservation, seen);
    OpenDialog d;
    QVERIFY(d.Ready());
    // FailureReason gives the text a real poll would give for this observation, so each row checks
    // a reason as the user would see it.
    d.poll.failWith = FailureReason(seen);
    d.poll.seen = seen;
    Drive(d.dialog, "ip=10.0.0.5 community=public submit");
    if (QTest::currentTestFailed()) return;
    QVERIFY(NewestParagraphInView(d.dialog));
    QPlainTextEdit* pane = StatusPane(d.dialog);
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    // Beyond the newest paragraph's first line, the end of the text must also be inside the
    // viewport: the whole reason and hint are seen without scrolling.
    QVERIFY2(pane->cursorRect(end).bottom() <= pane->viewport()->height(), qPrintable(PaneText(d.dialog)));
}

// Opens the window's context menu (from a label, which passes it on) or
// the status pane's, and clicks the entry whose text (without '&') is
// `entry`; false when the menu has no such entry, enabled.
bool ChooseFromMenu(CBrenvikDlg& dlg, bool paneMenu, const QString& entry) {
    // Written from the timer inside the menu's event loop and read after sendEvent returns.
    bool chosen = false;
    QTimer watch;
    // A 10 ms watch finds the popup once it is up; it stops at once so only one menu is handled.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        watch.stop();
        for (QAction* a : menu->actions())
            if (a->text().remove(QLatin1Char('&')) == entry && a->isEnabled()) {
                // Clicking inside the menu triggers the action and closes the menu, which ends its
                // event loop.
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                chosen = true;
            }
        // Without a matching enabled entry the menu is closed, so sendEvent returns and the caller
        // gets false.
        if (!chosen) menu->close();
    });
    watch.start(10);
    // The window's menu is asked for through a label, which passes the event on to the dialog.
    QWidget* target = paneMenu ? StatusPane(dlg)->viewport() : dlg.GetDlgItem(IDC_COMMUNITY_LABEL);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), target->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(target, &click);
    return chosen;
}

void DialogTest::aDiagnosisStopsByItsOwnAction_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+D") << "key";
    QTest::newRow("window menu") << "window";
    QTest::newRow("pane menu") << "pane";
}

// While a diagnosis runs, Escape, the close box and Alt+F4 are refused as
// during a poll; Diagnose's own key and menu entry ("Stop diagnosis" then)
// stop it before its next request.  Once it is over, Escape quits again.
void DialogTest::aDiagnosisStopsByItsOwnAction() {
    QFETCH(QString, how);
    OpenDialog d;
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    d.poll.failWith = "It failed.";
    d.poll.seen = WrongDigestSeen();
    // Shared, so the flag stays alive for the diagnosis thread whatever happens to the test's
    // stack.
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    dlg.SetDiagnoseFunction([sawCancel](const std::string&, const SnmpSessionSettings&, const PollOutcome&,
                                        const std::atomic<bool>& cancel) {
        // Waits up to 1000 × 10 ms, about 10 s, checking the cancel flag between sleeps; the later
        // QTRY's 10000 ms timeout matches that.
        for (int i = 0; i < 1000 && !cancel.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        *sawCancel = cancel.load();
        return std::vector<std::string>{"The diagnosis was cancelled."};
    });
    Drive(dlg, "ip=10.0.0.5 community=public submit");
    if (QTest::currentTestFailed()) return;
    QTest::keyClick(KeyTarget(dlg), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(dlg.Diagnosing());
    QVERIFY2(PaneText(dlg).contains(QLatin1String("Ctrl+D stops it")), qPrintable(PaneText(dlg)));
    // Set to -1 so any accept or reject during the diagnosis would show as a different result.
    dlg.setResult(-1);

    QTest::keyClick(KeyTarget(dlg), Qt::Key_Escape);
    QTest::keyClick(KeyTarget(dlg), Qt::Key_F4, Qt::AltModifier);
    // close() returns false when the close is refused.
    QVERIFY(!dlg.close());
    QTest::qWait(50);
    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.Diagnosing());
    // The refused keys must not start stopping the diagnosis; only its own action may.
    QVERIFY(!PaneText(dlg).contains(QLatin1String("stopping")));

    if (how == QLatin1String("key"))
        QTest::keyClick(KeyTarget(dlg), Qt::Key_D, Qt::ControlModifier);
    else
        QVERIFY(ChooseFromMenu(dlg, how == QLatin1String("pane"), QStringLiteral("Stop diagnosis")));
    QVERIFY(PaneText(dlg).contains(QLatin1String("stopping")));
    // A closed menu may leave the window without a focus widget for a moment.
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Polling(), 10000);
    QVERIFY(sawCancel->load());
    QVERIFY(dlg.isVisible());
    // Stopping the diagnosis must not end the dialog: the result is still the -1 set above.
    QCOMPARE(dlg.result(), -1);
    // The cancelled diagnosis still hands back its findings, and they are shown as usual.
    QVERIFY(PaneText(dlg).endsWith(QLatin1String("Diagnosis: The diagnosis was cancelled.")));
    bool enabled = true;
    QVERIFY(PaneMenuOffersDiagnose(dlg, enabled));
    QVERIFY(!enabled);
    // Once it is over, Escape is Quit again.
    QTest::keyClick(KeyTarget(dlg), Qt::Key_Escape);
    QTRY_VERIFY(!dlg.isVisible());
}

// A successful poll whose value is an exception: the empty line is explained.
bool PaneMenuOffers(CBrenvikDlg& dlg, const QString& entry) {
    // True when the pane's menu has an entry whose text, without '&', is `entry`, enabled or not.
    for (const auto& e : PaneMenu(dlg))
        if (e.first == entry) return true;
    return false;
}

// Device details is offered only after a successful poll; it runs the card
// function off the interface thread with the poll's address and settings,
// leaves the status pane as it is and shows the card, one field a line
// (a device's control characters escaped), in a window with Copy.
void DialogTest::deviceDetailsAfterASuccessfulPoll() {
    OpenDialog d;
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    QSemaphore fetching;
    std::atomic<int> fetches{0};
    std::string askedAddress, askedCommunity;
    // Blocks on `fetching` so the test can check the dialog is busy while the card is fetched.
    dlg.SetCardFunction([&](const std::string& address, const SnmpSessionSettings& settings, DeviceCard& card) {
        ++fetches;
        askedAddress = address;
        askedCommunity = settings.community;
        fetching.acquire();
        card.answered = true;
        card.name = "edge-7";
        card.sysObjectId = "1.3.6.1.4.1.99999.1.2";
        card.uptimeKnown = true;
        // 27630699 hundredths of a second are 276306 s: 3 days (259200 s), then 17106 s, which is
        // 4 h 45 min 6 s, hence "3 days, 04:45:06".
        card.uptimeTicks = 27630699;
        // A line break inside the contact must not start a line of its own in the details; the
        // expected text shows it as "\x0d\x0a".
        card.contact = "noc\r\nStatus: forged";
        card.location = "Rack 4";
        return true;
    });
    const QString details = QStringLiteral("Device details");
    QVERIFY(!PaneMenuOffers(dlg, details));
    // Before any poll the details can be neither offered nor shown.
    QVERIFY(!dlg.CanShowDetailsNow());

    d.poll.failWith = "No answer.";
    Drive(dlg, "ip=10.0.0.7 v2c community=public submit");
    if (QTest::currentTestFailed()) return;
    // A failed poll does not offer details either.
    QVERIFY(!PaneMenuOffers(dlg, details));

    d.poll.failWith.clear();
    // Clearing failWith makes the next poll succeed; the inputs from the previous Drive are still
    // there.
    Drive(dlg, "submit");
    if (QTest::currentTestFailed()) return;
    QVERIFY(PaneMenuOffers(dlg, details));
    dlg.OnDeviceDetails();
    QVERIFY(dlg.Polling());
    fetching.release();
    QTRY_VERIFY(!dlg.Polling());
    QCOMPARE(fetches.load(), 1);
    QCOMPARE(askedAddress, std::string("10.0.0.7"));
    QCOMPARE(askedCommunity, std::string("public"));
    QCOMPARE(PaneText(dlg), kFinalPane);
    // One field a line; "Vendor" is the number after the 1.3.6.1.4.1 prefix of the object ID, here
    // 99999.
    QCOMPARE(dlg.DetailsText(), std::string("Name: edge-7\nVendor: 99999\nObject ID: 1.3.6.1.4.1.99999.1.2\n"
                                            "Uptime: 3 days, 04:45:06\nContact: noc\\x0d\\x0aStatus: forged\n"
                                            "Location: Rack 4"));
    QVERIFY(dlg.DetailsWindow() != nullptr && dlg.DetailsWindow()->isVisible());
    auto* shown = dlg.DetailsWindow()->findChild<QPlainTextEdit*>();
    QVERIFY(shown != nullptr);
    QCOMPARE(shown->toPlainText(), QString::fromStdString(dlg.DetailsText()));
    QAbstractButton* copy = nullptr;
    for (QAbstractButton* b : dlg.DetailsWindow()->findChildren<QAbstractButton*>())
        if (b->text().remove(QLatin1Char('&')) == QLatin1String("Copy")) copy = b;
    QVERIFY(copy != nullptr);
    copy->click();
    // Copy puts exactly the details text on the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(dlg.DetailsText()));

    // An edit makes the poll it was about history: no more details.
    Drive(dlg, "community=private");
    QVERIFY(!PaneMenuOffers(dlg, details));
}

void DialogTest::anAnswerWithoutValueIsExplained() {
    OpenDialog d;
    QVERIFY(d.Ready());
    d.poll.seen.version = SnmpV2c;
    d.poll.seen.get = GetSeen::Answered;
    // The poll succeeds, but the observation says its answer carried no value.
    d.poll.seen.valueMissing = true;
    Drive(d.dialog, "ip=10.0.0.5 community=public submit");
    if (QTest::currentTestFailed()) return;
    // The successful status stays as written and the explanation follows as a new paragraph.
    QVERIFY(PaneText(d.dialog).startsWith(kFinalPane + QStringLiteral("\n\n")));
    QVERIFY(PaneText(d.dialog).contains(QLatin1String("noSuchObject")));
    bool enabled = true;
    QVERIFY(PaneMenuOffersDiagnose(d.dialog, enabled));
    // Diagnose is listed but disabled, since the poll did not fail.
    QVERIFY(!enabled);
}

void DialogTest::submitRunsOnePollWithTheInputsOnScreen() {
    // The poll is held so each step of its writing can be seen in the pane.
    OpenDialog d(true);
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    // A blank field in the middle counts as 0.
    Drive(dlg, "ip=10 community=public v3 user=bob auth=2 priv=5 authpass=secret12 privpass=secret34");
    auto* entry = qobject_cast<CIPAddressCtrl*>(dlg.GetDlgItem(IDC_IPADDRESS));
    QTest::mouseClick(entry->Field(3), Qt::LeftButton);
    TypeIntoFocus("5");
    ClickButton(dlg.GetDlgItem(IDOK));

    // While the poll runs: both buttons disabled, a busy cursor, and each
    // text shown as the poll writes it while the event loop goes on.
    QVERIFY(dlg.Polling());
    QVERIFY(!Enabled(dlg, IDOK));
    QVERIFY(!Enabled(dlg, IDCANCEL));
    QVERIFY(QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
    // Before the poll's first write the pane shows the dialog's own busy text.
    QCOMPARE(PaneText(dlg), QStringLiteral("Fetching information..."));
    // Counting starts after the busy text, so a paint seen below comes from the poll's own writes
    // reaching the screen during the poll.
    PaintCounter paints(StatusPane(dlg)->viewport());
    d.poll.Step();
    QTRY_COMPARE(PaneText(dlg), QStringLiteral("Sending pings..."));
    QTRY_VERIFY(paints.count > 0);
    d.poll.Step();
    QTRY_COMPARE(PaneText(dlg), QStringLiteral("Sending pings... successful\nSending SNMPv2c... "));
    QVERIFY(dlg.Polling());
    d.poll.Step();
    QTRY_VERIFY(!dlg.Polling());

    QCOMPARE(d.poll.calls.load(), 1);
    // Everything the poll is handed, SNMPv2c and SNMPv3 fields alike, is checked, since the dialog
    // passes all of them whichever version is chosen.
    QCOMPARE(d.poll.address, std::string("10.0.0.5"));
    const SnmpSessionSettings& s = d.poll.settings;
    QCOMPARE(s.version, 2);
    QCOMPARE(s.community, std::string("public"));
    QCOMPARE(s.userName, std::string("bob"));
    QCOMPARE(s.authProtocol, 2);
    QCOMPARE(s.authPassphrase, std::string("secret12"));
    QCOMPARE(s.privProtocol, 5);
    QCOMPARE(s.privPassphrase, std::string("secret34"));
    QCOMPARE(s.peerAddress, std::string());
    QCOMPARE(s.port, 0u);

    // After it: both enabled, the final text shown, the dialog still open,
    // the cursor back and the focus back where it was.
    QVERIFY(Enabled(dlg, IDOK) && Enabled(dlg, IDCANCEL));
    QCOMPARE(PaneText(dlg), kFinalPane);
    QCOMPARE(dlg.Status(), std::string("Sending pings... successful\r\nSending SNMPv2c... successful\r\nTest device"));
    QVERIFY(dlg.isVisible());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    // The focus goes back to Submit, where it was when the poll started.
    QVERIFY(dlg.GetDlgItem(IDOK)->hasFocus());

    // Unheld so the second Submit runs through at once; the count of 2 shows Submit works again
    // after a poll.
    d.poll.Unhold();
    Drive(dlg, "submit");
    QCOMPARE(d.poll.calls.load(), 2);
}

void DialogTest::duringAPollTheDialogTakesNoInput_data() {
    QTest::addColumn<QString>("input");
    // Each row names one kind of input tried while a poll is held; the test body dispatches on the
    // name.
    for (const char* input : {"Quit", "Escape", "close box", "Enter", "Submit", "typing", "address", "version",
                              "F1", "context menu", "logo"})
        QTest::newRow(input) << input;
}

// Whatever the user does while a poll runs is dropped, not queued: the
// dialog stays open, no second poll starts, no field changes, and the
// poll's outcome is shown once it is over.
void DialogTest::duringAPollTheDialogTakesNoInput() {
    QFETCH(QString, input);
    OpenDialog d(true);
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    Drive(dlg, "ip=10.0.0.1 community=public");
    QWidget* community = dlg.GetDlgItem(IDC_COMMUNITY);
    community->setFocus();
    // Return in the community field starts the poll, since every input for Submit is there.
    QTest::keyClick(community, Qt::Key_Return);
    QVERIFY(dlg.Polling());
    const DialogInputs before = dlg.Inputs();
    // Set to -1 so a reject or accept slipping through would show as a different result.
    dlg.setResult(-1);
    // The dialog itself stands in the comparison when no widget has the focus, so the focus check
    // below works either way.
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &dlg;
    auto* entry = qobject_cast<CIPAddressCtrl*>(dlg.GetDlgItem(IDC_IPADDRESS));

    if (input == QLatin1String("Quit")) {
        QTest::mouseClick(dlg.GetDlgItem(IDCANCEL), Qt::LeftButton);
    } else if (input == QLatin1String("Escape")) {
        QTest::keyClick(focused, Qt::Key_Escape);
    } else if (input == QLatin1String("close box")) {
        QVERIFY(!dlg.close());
    } else if (input == QLatin1String("Enter")) {
        // Return is sent both to whatever has the focus and to the community field.
        QTest::keyClick(focused, Qt::Key_Return);
        QTest::keyClick(community, Qt::Key_Return);
    } else if (input == QLatin1String("Submit")) {
        QTest::mouseClick(dlg.GetDlgItem(IDOK), Qt::LeftButton);
    } else if (input == QLatin1String("typing")) {
        QTest::keyClicks(community, QStringLiteral("xyz"));
        QTest::keyClick(community, Qt::Key_Backspace);
    } else if (input == QLatin1String("address")) {
        QTest::mouseClick(entry->Field(3), Qt::LeftButton);
        QTest::keyClicks(entry->Field(3), QStringLiteral("9"));
    } else if (input == QLatin1String("version")) {
        ClickButton(dlg.GetDlgItem(IDC_V3));
    } else if (input == QLatin1String("F1")) {
        QTest::keyClick(focused, Qt::Key_F1);
    } else if (input == QLatin1String("context menu")) {
        QWidget* label = dlg.GetDlgItem(IDC_COMMUNITY_LABEL);
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &click);
    } else if (input == QLatin1String("logo")) {
        QTest::mouseClick(dlg.GetDlgItem(IDC_LOGO), Qt::LeftButton);
    }
    // Gives any queued reaction time to happen, so the checks below would catch it.
    QTest::qWait(50);

    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.Polling());
    // Neither the About box nor any other modal box came up.
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(nullptr));
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QCOMPARE(PaneText(dlg), QStringLiteral("Fetching information..."));
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget() : &dlg, focused);
    QCOMPARE(entry->Field(3)->text(), QStringLiteral("1"));
    QCOMPARE(qobject_cast<QLineEdit*>(community)->text(), QStringLiteral("public"));
    QVERIFY(qobject_cast<QAbstractButton*>(dlg.GetDlgItem(IDC_V2C))->isChecked());
    QCOMPARE(d.opened.size(), 0);

    // The three steps run the held poll to its end.
    d.poll.Step(3);
    QTRY_VERIFY(!dlg.Polling());
    // Waits again after the poll ends, so input that had been queued rather than dropped would
    // show by now.
    QTest::qWait(50);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), -1);
    QCOMPARE(PaneText(dlg), kFinalPane);
    QCOMPARE(d.poll.calls.load(), 1);
    QCOMPARE(dlg.Inputs().address, before.address);
    QCOMPARE(dlg.Inputs().settings.community, before.settings.community);
}

// A dialog closed for good while its poll runs (the application ending)
// waits for the poll; nothing is left running and the cursor is back.
void DialogTest::closingTheDialogWaitsForItsPoll() {
    FakePoll poll(true);
    // Held in a unique_ptr so the test can destroy the dialog at a chosen moment while its poll
    // runs; the poll is declared first and outlives it.
    auto dlg = std::make_unique<CBrenvikDlg>();
    dlg->SetPollFunction(poll.Function());
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    Drive(*dlg, "ip=10.0.0.1 community=public");
    ClickButton(dlg->GetDlgItem(IDOK));
    QVERIFY(dlg->Polling());
    // The main thread blocks in the dialog's destructor, so the poll's steps must be released from
    // another thread, after 200 ms so the destructor is already waiting.
    std::thread network([&poll] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        poll.Step(3);
    });
    dlg.reset();
    network.join();
    // After the destructor returns the poll has finished, so no poll thread is left running.
    QCOMPARE(poll.finished.load(), 1);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void DialogTest::enterSubmitsOnlyWhenSubmitIsEnabled() {
    OpenDialog d;
    QVERIFY(d.Ready());
    Drive(d.dialog, "ip=10.0.0.1");
    // Return with no community does nothing, because Submit is still disabled.
    QTest::keyClick(d.dialog.GetDlgItem(IDC_COMMUNITY), Qt::Key_Return);
    QCOMPARE(d.poll.calls.load(), 0);
    Drive(d.dialog, "community=public");
    QTest::keyClick(d.dialog.GetDlgItem(IDC_COMMUNITY), Qt::Key_Return);
    QTRY_VERIFY(!d.dialog.Polling());
    QCOMPARE(d.poll.calls.load(), 1);
    QCOMPARE(PaneText(d.dialog), kFinalPane);
    QVERIFY(d.dialog.isVisible());
}

void DialogTest::shortPassphraseKeepsSubmitDisabledWithAHint_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("submit");
    QTest::addColumn<QString>("hint");
    // A v3 prefix with address and user; each row adds the protocols and passphrases.
    const QString v3 = QStringLiteral("ip=10.0.0.1 v3 user=bob ");
    const QString authHint = QStringLiteral("The authentication passphrase needs at least 8 characters.");
    const QString privHint = QStringLiteral("The privacy passphrase needs at least 8 characters.");
    // "secret1" has 7 characters, one under the minimum of 8; "secret12" has 8 and is accepted.
    QTest::newRow("auth pass of 7") << v3 + "auth=1 priv=0 authpass=secret1" << false << authHint;
    QTest::newRow("auth pass of 8") << v3 + "auth=1 priv=0 authpass=secret12" << true << QString();
    QTest::newRow("priv pass of 7") << v3 + "auth=2 priv=2 authpass=secret12 privpass=secret3" << false
                                    << privHint;
    // With both passphrases short, only the authentication hint is shown.
    QTest::newRow("both short: auth first") << v3 + "auth=2 priv=2 authpass=short privpass=short" << false
                                            << authHint;
    // A short privacy passphrase stops counting once NoPriv is chosen.
    QTest::newRow("short priv pass not in use") << v3 + "auth=1 priv=2 authpass=secret12 privpass=short priv=0"
                                                << true << QString();
    // No hint until something has been typed, though Submit is disabled for the empty passphrase.
    QTest::newRow("nothing typed yet: no hint") << v3 + "auth=1 priv=0" << false << QString();
}

void DialogTest::shortPassphraseKeepsSubmitDisabledWithAHint() {
    QFETCH(QString, steps);
    QFETCH(bool, submit);
    QFETCH(QString, hint);
    OpenDialog d;
    QVERIFY(d.Ready());
    Drive(d.dialog, steps);
    QCOMPARE(Enabled(d.dialog, IDOK), submit);
    // In the pane, below "Idle...", for keyboard users too; no tooltip to go stale.
    QCOMPARE(PaneText(d.dialog), hint.isEmpty() ? QStringLiteral("Idle...") : QStringLiteral("Idle...\n\n") + hint);
    // Screen readers get the same hint as Submit's accessible description, empty when there is
    // none.
    QCOMPARE(d.dialog.GetDlgItem(IDOK)->accessibleDescription(), hint);
    QCOMPARE(d.dialog.GetDlgItem(IDOK)->toolTip(), QString());
}

void DialogTest::rePickingAListItem_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("keepsOutcome");
    // Item 1 is the fresh choice in both lists, so clicking it picks the item already shown; item
    // 2 is a real change.
    QTest::newRow("same authentication") << int(IDC_AUTHPROT) << 1 << true;
    QTest::newRow("same privacy") << int(IDC_PRIVPROT) << 1 << true;
    QTest::newRow("other authentication") << int(IDC_AUTHPROT) << 2 << false;
    QTest::newRow("other privacy") << int(IDC_PRIVPROT) << 2 << false;
}

// Picking the item a list already shows changes nothing; only a real change
// of selection runs the rules and puts "Idle..." back.
void DialogTest::rePickingAListItem() {
    QFETCH(int, list);
    QFETCH(int, item);
    QFETCH(bool, keepsOutcome);
    OpenDialog d;
    QVERIFY(d.Ready());
    Drive(d.dialog, "ip=10.0.0.1 v3 user=bob authpass=secret12 privpass=secret34 submit");
    QCOMPARE(PaneText(d.dialog), kFinalPane);

    auto* combo = qobject_cast<QComboBox*>(d.dialog.GetDlgItem(list));
    // Picked through the open popup with a mouse click, as a user would, rather than by setting
    // the index.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    QTRY_VERIFY(view->isVisible());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(view->model()->index(item, 0)).center());
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(combo->currentIndex(), item);
    QCOMPARE(PaneText(d.dialog), keepsOutcome ? kFinalPane : QStringLiteral("Idle..."));
}

void DialogTest::anyEditAfterAPollPutsIdleBack_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("address") << "ip=2";
    QTest::newRow("community") << "community=x";
    QTest::newRow("version") << "v1";
    // Clicking the version that is already checked still resets the pane, unlike re-picking a list
    // item.
    QTest::newRow("same version again") << "v2c";
}

void DialogTest::anyEditAfterAPollPutsIdleBack() {
    QFETCH(QString, edit);
    OpenDialog d;
    QVERIFY(d.Ready());
    Drive(d.dialog, "ip=10.0.0.1 community=public submit");
    QCOMPARE(PaneText(d.dialog), kFinalPane);
    Drive(d.dialog, edit);
    QCOMPARE(PaneText(d.dialog), QStringLiteral("Idle..."));
    // Status() goes back to "Idle..." too, not only the text on screen.
    QCOMPARE(d.dialog.Status(), std::string("Idle..."));
}

void DialogTest::tabOrder_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("order");
    // The stops listed end with the address again, to show Tab wraps round.
    QTest::newRow("v2c, nothing typed") << "" << QList<int>{IDC_IPADDRESS, IDC_V2C, IDC_COMMUNITY, IDCANCEL,
                                                            IDC_LOGO, IDC_STATUS, IDC_IPADDRESS};
    QTest::newRow("v3, all given") << "ip=10.0.0.1 v3 user=bob authpass=authpass privpass=privpass"
                                   << QList<int>{IDC_IPADDRESS, IDC_V3, IDC_USERNAME, IDC_AUTHPROT, IDC_AUTHPASS,
                                                 IDC_PRIVPROT, IDC_PRIVPASS, IDOK, IDCANCEL, IDC_LOGO,
                                                 IDC_STATUS, IDC_IPADDRESS};
}

// Tab visits the enabled controls in template order, the version group
// once (at its checked button), and wraps round.
void DialogTest::tabOrder() {
    QFETCH(QString, steps);
    QFETCH(QList<int>, order);
    OpenDialog d;
    QVERIFY(d.Ready());
    Drive(d.dialog, steps);
    auto* entry = qobject_cast<CIPAddressCtrl*>(d.dialog.GetDlgItem(IDC_IPADDRESS));
    entry->setFocus();
    QList<int> visited;
    // One stop is recorded per element of the expected order, the first being where the focus was
    // set.
    for (int i = 0; i < order.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        // The address control takes the focus in one of its fields, so any focused widget inside
        // it counts as the address.
        int id = entry->isAncestorOf(focused) ? IDC_IPADDRESS : 0;
        for (int candidate : order)
            if (d.dialog.GetDlgItem(candidate) == focused) id = candidate;
        visited << id;
        // Tab goes to the widget that now has the focus, so each press moves on from the last
        // stop.
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(visited, order);
}

void DialogTest::shiftTabOrder_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    const QString v3 = QStringLiteral("ip=10.0.0.1 v3 user=bob authpass=authpass privpass=privpass");
    QTest::newRow("community to the checked version") << "" << int(IDC_COMMUNITY) << int(IDC_V2C);
    QTest::newRow("checked version to the address") << "" << int(IDC_V2C) << int(IDC_IPADDRESS);
    QTest::newRow("v1 checked to the address") << "v1" << int(IDC_V1) << int(IDC_IPADDRESS);
    QTest::newRow("user name to v3") << v3 << int(IDC_USERNAME) << int(IDC_V3);
    QTest::newRow("v3 to the address") << v3 << int(IDC_V3) << int(IDC_IPADDRESS);
    QTest::newRow("auth list to the user name") << v3 << int(IDC_AUTHPROT) << int(IDC_USERNAME);
    QTest::newRow("Quit to the community") << "" << int(IDCANCEL) << int(IDC_COMMUNITY);
    QTest::newRow("address to the status pane") << "" << int(IDC_IPADDRESS) << int(IDC_STATUS);
}

// Shift+Tab goes back through the same stops as Tab: into the version
// group at its checked button, and out of it to the address.
void DialogTest::shiftTabOrder() {
    QFETCH(QString, steps);
    QFETCH(int, from);
    QFETCH(int, to);
    OpenDialog d;
    QVERIFY(d.Ready());
    Drive(d.dialog, steps);
    auto* entry = qobject_cast<CIPAddressCtrl*>(d.dialog.GetDlgItem(IDC_IPADDRESS));
    // The address takes the focus in its first field, so that field is where Shift+Tab starts from
    // or must land.
    QWidget* start = from == IDC_IPADDRESS ? entry->Field(0) : d.dialog.GetDlgItem(from);
    start->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), start);
    // Backtab with Shift is what a Shift+Tab press delivers.
    QTest::keyClick(start, Qt::Key_Backtab, Qt::ShiftModifier);
    QWidget* expected = to == IDC_IPADDRESS ? entry->Field(0) : d.dialog.GetDlgItem(to);
    QCOMPARE(QApplication::focusWidget(), expected);
}

void DialogTest::layoutFitsAtAnyFontSize_data() {
    QTest::addColumn<qreal>("scale");
    QTest::newRow("desktop font") << 1.0;
    QTest::newRow("small font") << 0.75;
    QTest::newRow("large font") << 2.0;
}

// Every visible control lies inside the dialog, none overlaps another, and
// no text is cut off, whatever the font; the dialog grows with the font.
void DialogTest::layoutFitsAtAnyFontSize() {
    QFETCH(qreal, scale);
    const QFont original = QApplication::font();
    QFont font = original;
    // Scaling the point size by 0.75 or 2.0 gives the small and large fonts.
    font.setPointSizeF(original.pointSizeF() * scale);
    QApplication::setFont(font);
    // A dialog built under the scaled font gives the expected size; the desktop size comes from
    // one built under the original font.
    const QSize reference = CBrenvikDlg().size();
    QApplication::setFont(original);
    const QSize desktop = CBrenvikDlg().size();
    QApplication::setFont(font);
    CBrenvikDlg dlg;
    // The font is put back right after this dialog is built; the size it compares must not change,
    // as it was set at construction.
    QApplication::setFont(original);
    QCOMPARE(dlg.size(), reference);
    // Width and height grow with the font to within 15 %: for scale 2.0 the ratio to the desktop
    // size must lie between 1.7 and 2.3.
    QVERIFY(qAbs(dlg.width() / qreal(desktop.width()) - scale) < 0.15 * scale);
    QVERIFY(qAbs(dlg.height() / qreal(desktop.height()) - scale) < 0.15 * scale);

    for (int version : {IDC_V2C, IDC_V3}) {
        dlg.show();
        ClickButton(dlg.GetDlgItem(version));
        QList<QWidget*> visible;
        // Only direct children are checked, the controls laid out on the dialog itself.
        for (QWidget* w : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible()) visible << w;
        for (QWidget* w : visible) {
            const QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                                 (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : QString());
            QVERIFY2(dlg.rect().contains(w->geometry()), qPrintable(name));
            // Labels and radio buttons need their full size hint; a push button's text needs its
            // width plus 8 pixels.
            if (qobject_cast<QLabel*>(w) || qobject_cast<QRadioButton*>(w))
                QVERIFY2(w->sizeHint().width() <= w->width(), qPrintable(name + " is cut off"));
            if (auto* button = qobject_cast<QPushButton*>(w))
                QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= w->width(),
                         qPrintable(button->text() + " is cut off"));
            // Each visible pair is checked both ways round, so an overlap names both controls.
            for (QWidget* other : visible)
                if (other != w)
                    QVERIFY2(!w->geometry().intersects(other->geometry()), qPrintable(name + " overlaps"));
        }
    }
}

void DialogTest::quitEscapeAndCloseBoxEndTheDialog_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Quit") << "quit";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close box") << "close";
}

void DialogTest::quitEscapeAndCloseBoxEndTheDialog() {
    QFETCH(QString, how);
    OpenDialog d;
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    // Set to -1 first so the result checked at the end comes from the way the dialog was ended.
    dlg.setResult(-1);
    if (how == QLatin1String("quit"))
        ClickButton(dlg.GetDlgItem(IDCANCEL));
    else if (how == QLatin1String("escape"))
        QTest::keyClick(KeyTarget(dlg), Qt::Key_Escape);
    else
        dlg.close();
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
}

void DialogTest::aboutBoxOpens_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("context menu") << true;
    QTest::newRow("F1") << false;
}

void DialogTest::aboutBoxOpens() {
    QFETCH(bool, fromMenu);
    OpenDialog d;
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    Drive(dlg, "ip=10.0.0.1 community=public");
    const DialogInputs before = dlg.Inputs();

    QStringList aboutTexts;
    QString aboutTitle;
    AboutBoxWatcher watcher([&](QWidget* about) {
        aboutTitle = about->windowTitle();
        for (QLabel* label : about->findChildren<QLabel*>())
            if (!label->text().isEmpty()) aboutTexts << label->text();
        // Clicks the box's push button to close it; the first one found is taken.
        ClickButton(about->findChild<QPushButton*>());
    });

    if (fromMenu) {
        QString menuText;
        QTimer menuWatch;
        // The context menu runs its own event loop; a 10 ms watch reads the first entry and picks
        // it by its mnemonic.
        QObject::connect(&menuWatch, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menuWatch.stop();
                menuText = menu->actions().value(0)->text();
                QTest::keyClick(menu, Qt::Key_A);   // the entry's mnemonic
            }
        });
        menuWatch.start(10);
        // A right click on a label: the label passes it on to the dialog.
        QWidget* label = dlg.GetDlgItem(IDC_COMMUNITY_LABEL);
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &click);
        QCOMPARE(menuText, QStringLiteral("&About Brenvik..."));
    } else {
        QTest::keyClick(KeyTarget(dlg), Qt::Key_F1);
    }

    QCOMPARE(aboutTitle, QStringLiteral("About Brenvik"));
    QVERIFY2(aboutTexts.contains(QStringLiteral("Brenvik Version 9.0")), qPrintable(aboutTexts.join('|')));
    // QTRY lets the About box finish closing before the dialog is checked.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr || QApplication::activeModalWidget() == &dlg);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.Inputs().address, before.address);
    QCOMPARE(dlg.Inputs().settings.community, before.settings.community);
    // The About box leaves the typed inputs and Submit's state as they were.
    QVERIFY(Enabled(dlg, IDOK));
}

void DialogTest::logoClickOpensTheWebAddressOnce() {
    OpenDialog d;
    QVERIFY(d.Ready());
    auto* logo = qobject_cast<CLink*>(d.dialog.GetDlgItem(IDC_LOGO));
    QVERIFY(logo);
    QCOMPARE(logo->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(d.dialog.cursor().shape(), Qt::ArrowCursor);

    QCOMPARE(logo->toolTip(), QStringLiteral("https://brenvik.example/"));

    // A click near the bottom-right corner shows the whole logo area is the link, not only its
    // middle.
    QTest::mouseClick(logo, Qt::LeftButton, Qt::NoModifier, QPoint(logo->width() - 2, logo->height() - 2));
    QCOMPARE(d.opened, QList<QUrl>{QUrl(QStringLiteral("https://brenvik.example/"))});
    // A double-click (press, release, press with the double-click report,
    // release) opens it once more, not twice.
    const QPoint inside(4, 4);
    QTest::mouseClick(logo, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mousePress(logo, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseDClick(logo, Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseRelease(logo, Qt::LeftButton, Qt::NoModifier, inside);
    // The first click opened the second URL; the double-click sequence after it opened none.
    QCOMPARE(d.opened.size(), 2);

    // A press that leaves the logo before its release, and a click beside
    // it, open nothing.
    QTest::mousePress(logo, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::mouseRelease(logo, Qt::LeftButton, Qt::NoModifier, QPoint(-5, logo->height() + 5));
    // Eight pixels below the logo's bottom-left corner, on the dialog beside it.
    QTest::mouseClick(&d.dialog, Qt::LeftButton, Qt::NoModifier, logo->geometry().bottomLeft() + QPoint(0, 8));
    QCOMPARE(d.opened.size(), 2);
}

void DialogTest::logoIsPaintedIntoItsArea() {
    OpenDialog d;
    QVERIFY(d.Ready());
    QWidget* logo = d.dialog.GetDlgItem(IDC_LOGO);
    const QImage shot = d.dialog.grab().toImage();
    const QColor window = d.dialog.palette().color(QPalette::Window);
    // grab() gives an image in device pixels, so logical points are scaled by its ratio before
    // reading pixels.
    const qreal ratio = shot.devicePixelRatio();
    // The picture is stretched over the whole area: its inside is not the
    // window colour anywhere near the corners or the middle.
    const QRect area = logo->geometry().adjusted(4, 4, -4, -4);
    for (QPoint p : {area.topLeft(), area.topRight(), area.center(), area.bottomLeft(), area.bottomRight()})
        QVERIFY2(shot.pixelColor(p * ratio) != window, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    // Just outside it, the dialog is bare.
    QCOMPARE(shot.pixelColor((logo->geometry().bottomLeft() + QPoint(0, 6)) * ratio), window);
}

// The logo takes the focus from the keyboard; Enter, Space and a screen
// reader's press open the address; a browser that does not open is said
// in a message box.
void DialogTest::logoIsALinkForKeyboardAndScreenReaders() {
    OpenDialog d;
    QVERIFY(d.Ready());
    QWidget* logo = d.dialog.GetDlgItem(IDC_LOGO);
    d.dialog.GetDlgItem(IDCANCEL)->setFocus(Qt::TabFocusReason);
    // Tab from Quit lands on the logo, which shows it takes the keyboard focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), logo);
    QTest::keyClick(logo, Qt::Key_Return);
    QTest::keyClick(logo, Qt::Key_Space);
    // A screen reader's press goes through the press action of the logo's accessible interface.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(logo);
    QVERIFY(link && link->actionInterface());
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    const QUrl address(QStringLiteral("https://brenvik.example/"));
    QCOMPARE(d.opened, (QList<QUrl>{address, address, address}));
    // Enter on the link is not Submit: no poll starts.
    QCOMPARE(d.poll.calls.load(), 0);   // Enter on the link is not Submit

    // An opener that reports failure, as when no browser opens.
    d.dialog.SetUrlOpener([](const QUrl&) { return false; });
    QString told;
    QTimer watch;
    // The message box is modal; a 10 ms watch inside its loop reads and accepts it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            watch.stop();
            told = box->text();
            box->accept();
        }
    });
    watch.start(10);
    QTest::keyClick(logo, Qt::Key_Return);
    // The message names the address the user tried to open.
    QVERIFY2(told.contains(address.toString()), qPrintable(told));
    QVERIFY(d.dialog.isVisible());
}

void DialogTest::accessibleNamesAndRoles_data() {
    QTest::addColumn<int>("id");   // 0: the version buttons' group
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("version group") << 0 << int(QAccessible::Grouping) << "SNMP version";
    QTest::newRow("SNMPv1") << int(IDC_V1) << int(QAccessible::RadioButton) << "SNMPv1";
    QTest::newRow("SNMPv2c") << int(IDC_V2C) << int(QAccessible::RadioButton) << "SNMPv2c";
    QTest::newRow("SNMPv3") << int(IDC_V3) << int(QAccessible::RadioButton) << "SNMPv3";
    QTest::newRow("community") << int(IDC_COMMUNITY) << int(QAccessible::EditableText) << "Community string";
    QTest::newRow("auth list") << int(IDC_AUTHPROT) << int(QAccessible::ComboBox) << "AuthProt";
    QTest::newRow("priv list") << int(IDC_PRIVPROT) << int(QAccessible::ComboBox) << "PrivProt";
    QTest::newRow("auth pass") << int(IDC_AUTHPASS) << int(QAccessible::EditableText) << "AuthPass";
    QTest::newRow("Submit") << int(IDOK) << int(QAccessible::Button) << "Submit";
    QTest::newRow("Quit") << int(IDCANCEL) << int(QAccessible::Button) << "Quit";
    QTest::newRow("logo") << int(IDC_LOGO) << int(QAccessible::Link) << "Brenvik web site (https://brenvik.example/)";
    QTest::newRow("status") << int(IDC_STATUS) << int(QAccessible::EditableText) << "Status";
}

// What a screen reader is told of each control; the version buttons sit
// in their named group.
void DialogTest::accessibleNamesAndRoles() {
    QFETCH(int, id);
    QFETCH(int, role);
    QFETCH(QString, name);
    OpenDialog d;
    QVERIFY(d.Ready());
    // Row 0 means the version group, found as the parent of the SNMPv1 button.
    QWidget* control = id != 0 ? d.dialog.GetDlgItem(id) : d.dialog.GetDlgItem(IDC_V1)->parentWidget();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
    QVERIFY(a && a->isValid());
    QCOMPARE(int(a->role()), role);
    if (role == QAccessible::ComboBox) {
        // Qt on Linux names a list by its choice; its label is its
        // "labelled by" relation.
        QString label;
        // The label is taken from the "labelled by" relation; the last one found is compared.
        for (const auto& relation : a->relations(QAccessible::Label))
            label = relation.first->text(QAccessible::Name);
        // The label's own text, with its colon, e.g. "AuthProt:".
        QCOMPARE(label, name + QLatin1Char(':'));
    } else {
        QCOMPARE(a->text(QAccessible::Name), name);
    }
    if (role == QAccessible::RadioButton) {
        // Each version button's accessible parent is the group named "SNMP version".
        QCOMPARE(a->parent()->role(), QAccessible::Grouping);
        QCOMPARE(a->parent()->text(QAccessible::Name), QStringLiteral("SNMP version"));
    }
}

// Every accessible object under `a` that says it has the focus.
void CollectFocused(QAccessibleInterface* a, QList<QAccessibleInterface*>& focused) {
    // Walks the whole accessible tree from `a`, so focused objects deep inside the dialog are
    // found.
    if (a->state().focused) focused << a;
    for (int i = 0; i < a->childCount(); ++i)
        if (QAccessibleInterface* child = a->child(i)) CollectFocused(child, focused);
}

// Tab into the status pane: what has the focus is the named text, not a
// frame around it.
void DialogTest::onlyTheNamedPaneHasTheFocus() {
    OpenDialog d;
    QVERIFY(d.Ready());
    d.dialog.GetDlgItem(IDC_LOGO)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Tab from the logo reaches the status pane.
    QCOMPARE(QApplication::focusWidget(), d.dialog.GetDlgItem(IDC_STATUS));
    QWidget* pane = d.dialog.GetDlgItem(IDC_STATUS);
    QList<QAccessibleInterface*> focused;
    CollectFocused(QAccessible::queryAccessibleInterface(&d.dialog), focused);
    bool paneFocused = false;
    for (QAccessibleInterface* f : focused) {
        // The pane, or a part of it (its viewport, Qt's own); nothing around it.
        auto* w = qobject_cast<QWidget*>(f->object());
        // Any focused object that is not the pane or inside it fails, named by its class.
        QVERIFY2(w && (w == pane || pane->isAncestorOf(w)), w ? w->metaObject()->className() : "?");
        paneFocused = paneFocused || w == pane;
    }
    QVERIFY(paneFocused);
    QCOMPARE(QAccessible::queryAccessibleInterface(pane)->text(QAccessible::Name), QStringLiteral("Status"));
}

void DialogTest::menusShowTheirKeys_data() {
    QTest::addColumn<bool>("paneMenu");
    QTest::newRow("window menu") << false;
    QTest::newRow("pane menu") << true;
}

// After a successful poll both menus show each command with its key;
// Device details' key is also in the pane's tooltip, while the pane's text
// stays the poll's, and the key opens the details.
void DialogTest::menusShowTheirKeys() {
    QFETCH(bool, paneMenu);
    OpenDialog d;
    QVERIFY(d.Ready());
    CBrenvikDlg& dlg = d.dialog;
    dlg.SetCardFunction([](const std::string&, const SnmpSessionSettings&, DeviceCard& card) {
        card.answered = true;
        card.name = "edge-7";
        return true;
    });
    // No tooltip before a successful poll.
    QCOMPARE(StatusPane(dlg)->toolTip(), QString());
    Drive(dlg, "ip=10.0.0.7 community=public submit");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(PaneText(dlg), kFinalPane);
    QCOMPARE(StatusPane(dlg)->toolTip(), QStringLiteral("Device details: Ctrl+I"));

    QMap<QString, QString> keys;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            watch.stop();
            for (QAction* a : menu->actions())
                if (!a->shortcut().isEmpty() && a->isShortcutVisibleInContextMenu())
                    keys.insert(a->text().remove(QLatin1Char('&')), a->shortcut().toString());
            menu->close();
        }
    });
    watch.start(10);
    // The window's menu is opened through a label, which passes it on to the dialog.
    QWidget* target = paneMenu ? StatusPane(dlg)->viewport() : dlg.GetDlgItem(IDC_COMMUNITY_LABEL);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), target->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(target, &click);
    QCOMPARE(keys.value(QStringLiteral("Device details")), QStringLiteral("Ctrl+I"));
    QCOMPARE(keys.value(QStringLiteral("Diagnose")), QStringLiteral("Ctrl+D"));
    // Only the window's menu has About; the pane's menu does not.
    if (!paneMenu) QCOMPARE(keys.value(QStringLiteral("About Brenvik...")), QStringLiteral("F1"));

    QTest::keyClick(KeyTarget(dlg), Qt::Key_I, Qt::ControlModifier);
    QTRY_VERIFY(dlg.DetailsWindow() != nullptr && dlg.DetailsWindow()->isVisible());
    QVERIFY(QString::fromStdString(dlg.DetailsText()).contains(QLatin1String("edge-7")));
    dlg.DetailsWindow()->close();
    // After a failed poll there are no details, and no tooltip for them.
    d.poll.failWith = "No answer.";
    // The poll just before was successful; a failed one clears the tooltip.
    Drive(dlg, "submit");
    QCOMPARE(StatusPane(dlg)->toolTip(), QString());
}

static RegisterTest<DialogTest> registration;
#include "DialogTest.moc"
