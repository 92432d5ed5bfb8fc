// SPDX-License-Identifier: BSD-3-Clause
// The main dialog: the device address, the SNMP version and credentials,
// Submit and Quit, the logo and the status pane.  It keeps its controls in
// line with the chosen version and protocols, allows Submit only when the
// chosen version has all it needs, and shows the status text that a poll
// writes.  The poll runs on a thread of its own, so the dialog keeps
// painting; meanwhile it takes no input and cannot be closed.
#pragma once

#include "DialogRules.h"
#include "RunPoll.h"
#include "StatusText.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QRect>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CIPAddressCtrl;
class CLink;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QAction;
class QKeyEvent;
class QShortcut;
class QTimer;
class QUrl;

class CBrenvikDlg : public QDialog {
    Q_OBJECT

public:
    // Runs one poll of a device; the dialog calls it on Submit, on a thread
    // of its own, and shows what it writes to the holder as it goes.
    using PollFunction = std::function<void(const std::string& deviceAddress, const SnmpSessionSettings&,
                                            StatusTextHolder&, PollOutcome&)>;
    // Runs the deeper diagnosis of a failed poll; the dialog calls it from
    // its menus or Ctrl+D, on a thread of its own, and shows the findings.
    // It stops early once `cancel` is set (Ctrl+D again while it runs).
    using DiagnoseFunction = std::function<std::vector<std::string>(
        const std::string& deviceAddress, const SnmpSessionSettings&, const PollOutcome&,
        const std::atomic<bool>& cancel)>;
    // Fetches the device card (the card's GET alone); the dialog calls it
    // from its menus after a successful poll, on a thread of its own.
    // False when no card came.
    using CardFunction =
        std::function<bool(const std::string& deviceAddress, const SnmpSessionSettings&, DeviceCard&)>;
    // Opens a web address in the user's browser; false when none opened.
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit CBrenvikDlg(QWidget* parent = nullptr);
    // Waits for a running poll to end.
    ~CBrenvikDlg() override;

    // The poll that Submit runs and the opener the logo uses (by default
    // RunPoll and the desktop's handler for web addresses).
    void SetPollFunction(PollFunction poll);
    void SetDiagnoseFunction(DiagnoseFunction diagnose);
    void SetCardFunction(CardFunction card);
    void SetUrlOpener(UrlOpener opener);

    // The control that the template gives `id`, or null.
    QWidget* GetDlgItem(int id) const { return items.value(id); }
    // The members as the controls last gave them.
    DialogInputs Inputs() const;
    const std::string& Status() const { return m_status; }
    // Why the last poll failed, and what a diagnosis found: the paragraphs
    // the pane shows below the status text.  Empty after a success.
    const std::string& Reason() const { return m_reason; }
    bool Polling() const { return pollGuard != nullptr; }
    bool Diagnosing() const { return diagnosisCancel != nullptr; }
    // Whether Diagnose can add something to the last poll's reason.
    bool CanDiagnoseNow() const { return diagnosable && !Polling(); }
    // Whether Device details is offered: after a successful poll.
    bool CanShowDetailsNow() const { return detailsAvailable && !Polling(); }
    // The device details window's text, and the window (null before the
    // first details).
    const std::string& DetailsText() const { return m_details; }
    QDialog* DetailsWindow() const { return m_detailsWindow; }
    // Returns once no poll runs, its last text shown; the dialog is idle
    // again.  A poll ends within its own time-outs.
    void WaitForPoll();

    // Control-state rules: each reads the controls first and ends with the
    // next one, down to the Submit rule and the "Idle..." reset.
    void OnVersionClicked();
    void OnAuthProtChanged();
    void OnPrivProtChanged();
    void OnInputChanged();
    // Submit: starts one poll with the inputs on screen.
    void OnOK();
    // Window-menu command (the About entry).
    void OnSysCommand(unsigned commandId);
    void OnLogoClicked();
    // Diagnose (Ctrl+D, the window's and the status pane's menus) after a
    // failed poll: the deeper diagnosis.
    void OnDiagnose();
    // Diagnose again (Ctrl+D, "Stop diagnosis") while a diagnosis runs: it
    // stops before its next request.
    void OnCancelDiagnosis();
    // Device details (the window's and the status pane's menus) after a
    // successful poll: the card's GET, then the card in a window of its own.
    void OnDeviceDetails();
    // The details window's Copy: its text to the clipboard.
    void CopyDetails();

    // Closing is refused while a poll runs.
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class PollGuard;
    class StatusRelay;

    void BindControls();
    void OnInitDialog();
    // Copies what the controls show into the members.
    void ReadControls();
    // Shows the members in the controls, touching only controls whose
    // content differs and raising no notifications.
    void ShowMembers();
    // Runs `work` on a thread of its own while the dialog takes no input;
    // what it gives back runs on the dialog's thread before the dialog is
    // idle again.
    void RunOffThread(std::function<std::function<void()>()> work);
    void OnPollFinished();
    void OnAbout();
    // The key of Diagnose, which also stops a diagnosis that runs.
    bool IsDiagnoseKey(const QKeyEvent& key) const;
    // The status text and the paragraphs below it, as the pane shows them.
    std::string PaneText() const;
    // Scrolls the pane so that the first line of its last paragraph is its
    // top line (or as near as the text allows).
    void ShowNewestParagraph();
    // Makes the window taller (never shorter), and the pane with it, until
    // the pane holds its whole text or the window the height of the screen:
    // the status lines and the paragraphs below them in view together.
    void GrowForPaneText();
    void ShowPaneMenu(const QPoint& position);
    void ShowDiagnosisProgress();
    void ShowDetails(bool answered, const DeviceCard& card);

    QHash<int, QWidget*> items;
    PollFunction poll;
    DiagnoseFunction diagnose;
    CardFunction card;
    UrlOpener openUrl;

    CLink* m_link = nullptr;
    QPushButton* m_btnQuit = nullptr;
    CIPAddressCtrl* m_ipAddress = nullptr;
    QPushButton* m_btnSubmit = nullptr;
    QButtonGroup* m_versionGroup = nullptr;
    std::array<QRadioButton*, 3> m_versionButtons{};   // SNMPv1, SNMPv2c, SNMPv3
    QLineEdit* m_communityEdit = nullptr;
    QLabel* m_communityLabel = nullptr;
    QLineEdit* m_userNameEdit = nullptr;
    QLabel* m_userNameLabel = nullptr;
    QComboBox* m_authProtList = nullptr;
    QLabel* m_authProtLabel = nullptr;
    QLineEdit* m_authPassEdit = nullptr;
    QLabel* m_authPassLabel = nullptr;
    QComboBox* m_privProtList = nullptr;
    QLabel* m_privProtLabel = nullptr;
    QLineEdit* m_privPassEdit = nullptr;
    QLabel* m_privPassLabel = nullptr;
    QPlainTextEdit* m_statusPane = nullptr;
    // The window's height as the template makes it, and the pane's frame
    // and Quit where the template puts them (known once the window shows).
    int defaultHeight = 0;
    QRect paneBase;
    QRect quitBase;
    QAction* m_aboutAction = nullptr;
    QAction* m_diagnoseAction = nullptr;
    QTimer* m_progressTimer = nullptr;
    QAction* m_detailsAction = nullptr;
    QPointer<QDialog> m_detailsWindow;
    QPlainTextEdit* m_detailsPane = nullptr;
    QPushButton* m_btnCopyDetails = nullptr;
    std::string m_details;

    std::string m_community;
    std::string m_status = "Idle...";
    std::string m_reason;
    // Why Submit is disabled when the screen does not show it; shown below
    // "Idle...".
    std::string m_hint;
    // The last poll as it ran, for a diagnosis of its failure.
    std::string lastAddress;
    SnmpSessionSettings lastSettings;
    PollOutcome lastOutcome;
    bool diagnosable = false;
    bool detailsAvailable = false;  // the last poll succeeded
    int32_t m_version = SnmpV2c;
    QIcon m_hIcon;
    int32_t m_authProt = 1;
    int32_t m_privProt = 1;
    std::string m_userName;
    std::string m_authPass;
    std::string m_privPass;

    // While a poll runs: its thread, the state that ends with it, and the
    // control that had the focus before.
    std::thread pollThread;
    std::unique_ptr<PollGuard> pollGuard;
    QPointer<QWidget> focusBeforePoll;
    // While a diagnosis runs: the flag that stops it, and since when it runs.
    std::shared_ptr<std::atomic<bool>> diagnosisCancel;
    std::chrono::steady_clock::time_point diagnosisStart;
};

// The program icon in all its sizes.
QIcon ProgramIcon();
