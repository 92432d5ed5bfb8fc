// The main dialog: the device address, the SNMP version and credentials,
// Submit and Quit, the logo and the status pane.  It keeps its controls in
// line with the chosen version and protocols, allows Submit only when the
// chosen version has all it needs, and is the status-text holder that a poll
// writes to.
#pragma once

#include "DialogRules.h"
#include "StatusText.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QImage>

#include <functional>
#include <string>

class CIPAddressCtrl;
class CLink;
class QButtonGroup;
class QPushButton;
class QUrl;

class CBrenvikDlg : public QDialog, public StatusTextHolder {
    Q_OBJECT

public:
    // Runs one poll of a device; the dialog calls it on Submit.
    using PollFunction =
        std::function<void(const std::string& deviceAddress, const SnmpSessionSettings&, StatusTextHolder&)>;
    // Opens a web address in the user's browser.
    using UrlOpener = std::function<void(const QUrl&)>;

    explicit CBrenvikDlg(QWidget* parent = nullptr);
    ~CBrenvikDlg() override;

    // The poll that Submit runs and the opener the logo uses (by default the
    // real poll and the desktop's handler for web addresses).
    void SetPollFunction(PollFunction poll);
    void SetUrlOpener(UrlOpener opener);

    // The control with the given id, or null.
    QWidget* GetDlgItem(int id) const { return items.value(id); }
    // The members as the controls last gave them (after UpdateData(true)).
    DialogInputs Inputs() const;
    const std::string& Status() const { return m_status; }

    void ReplaceStatus(const std::string& text) override;
    void AppendStatus(const std::string& text) override;
    // Writes the members to the controls and repaints at once, without
    // going back to the event loop: a poll keeps the thread meanwhile.
    void RefreshStatus() override;

    // Control-state rules: each reads the controls first and ends with the
    // next one, down to the Submit rule and the "Idle..." reset.
    void OnVersionClicked();
    void OnAuthProtChanged();
    void OnPrivProtChanged();
    void OnInputChanged();
    // Submit: runs one poll with the inputs on screen.
    void OnOK();
    // Window-menu command (the About entry).
    void OnSysCommand(unsigned commandId);
    void OnLogoClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog();
    // true: controls to members; false: members to controls, touching only
    // controls whose content differs and raising no notifications.
    void UpdateData(bool saveAndValidate);
    void ShowItem(int id, bool shown);
    void EnableItem(int id, bool enabled);

    QHash<int, QWidget*> items;
    QButtonGroup* versionGroup = nullptr;
    PollFunction poll;
    UrlOpener openUrl;
    QImage m_logo;

    CLink* m_link = nullptr;
    QPushButton* m_btnQuit = nullptr;
    CIPAddressCtrl* m_ipAddress = nullptr;
    QPushButton* m_btnSubmit = nullptr;
    std::string m_community;
    std::string m_status = "Idle...";
    int32_t m_version = SnmpV2c;
    QIcon m_hIcon;
    int32_t m_authProt = 1;
    int32_t m_privProt = 1;
    std::string m_userName;
    std::string m_authPass;
    std::string m_privPass;
};

// The program icon in all its sizes.
QIcon ProgramIcon();
