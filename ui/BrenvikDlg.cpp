// SPDX-License-Identifier: BSD-3-Clause
#include "BrenvikDlg.h"

#include "AboutDlg.h"
#include "Diagnosis.h"
#include "DialogBuilder.h"
#include "IPAddressCtrl.h"
#include "Link.h"
#include "RunPoll.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSessionManager>
#include <QShortcut>
#include <QSignalBlocker>
#include <QUrl>

#include <system_error>

namespace {

// Texts are 8-bit in the dialog's members, in the locale's encoding.
std::string ToText(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString FromText(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

// The status text ends its lines with CR LF; the pane breaks lines at LF.
QString StatusForPane(const std::string& status) {
    QString text = FromText(status);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

void ShowText(QLineEdit* edit, const std::string& value) {
    const QString text = FromText(value);
    if (edit->text() != text) edit->setText(text);
}

void ShowSelection(QComboBox* list, int index) {
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(index);
}

// The control the template gives `id`, which must be a T: the template and
// this dialog are made for each other.
template <typename T>
T* Bound(const BuiltDialog& built, int id) {
    T* control = qobject_cast<T*>(built.items.value(id));
    if (control == nullptr) qFatal("main dialog template: control %d is missing or of another kind", id);
    return control;
}

// An input control and the label that names it.
template <typename T>
void BoundWithLabel(const BuiltDialog& built, int id, T*& control, int labelId, QLabel*& label) {
    control = Bound<T>(built, id);
    label = Bound<QLabel>(built, labelId);
}

// Input that would reach the dialog while a poll runs.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

}  // namespace

// What holds while a poll runs: a busy cursor, and no input reaching the
// dialog or anything it owns (its lists' pop-ups, its shortcut).  An
// application quit asked for meanwhile is carried out when the poll ends.
class CBrenvikDlg::PollGuard : public QObject {
public:
    explicit PollGuard(CBrenvikDlg& dialog) : dialog(dialog) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PollGuard() override {
        QCoreApplication::instance()->removeEventFilter(this);
        QGuiApplication::restoreOverrideCursor();
    }
    bool quitRequested = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            quitRequested = true;
            return true;
        }
        if (!IsUserInput(event->type()) || !Owned(watched)) return false;
        // An accepted override keeps the key from any shortcut; the key
        // press that follows is dropped here too.
        if (event->type() == QEvent::ShortcutOverride) event->accept();
        return true;
    }

private:
    bool Owned(const QObject* object) const {
        for (; object != nullptr; object = object->parent())
            if (object == &dialog) return true;
        return false;
    }

    CBrenvikDlg& dialog;
};

// The status-text holder a poll writes to on its own thread.  Each call is
// handed, with its own copy of the text, to the dialog's thread in the
// order made; only that thread touches the dialog.  Pending calls die with
// the dialog.
class CBrenvikDlg::StatusRelay final : public StatusTextHolder {
public:
    explicit StatusRelay(CBrenvikDlg& dialog) : dialog(&dialog) {}

    void ReplaceStatus(const std::string& text) override {
        Post([text](CBrenvikDlg& d) { d.m_status = text; });
    }
    void AppendStatus(const std::string& text) override {
        Post([text](CBrenvikDlg& d) { d.m_status += text; });
    }
    void RefreshStatus() override {
        Post([](CBrenvikDlg& d) { d.ShowMembers(); });
    }

private:
    template <typename Step>
    void Post(Step step) {
        CBrenvikDlg* target = dialog;
        QMetaObject::invokeMethod(target, [target, step] { step(*target); }, Qt::QueuedConnection);
    }

    CBrenvikDlg* dialog;
};

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/brenvik/icons/brenvik-%1.png").arg(size), QSize(size, size));
    return icon;
}

CBrenvikDlg::CBrenvikDlg(QWidget* parent)
    : QDialog(parent),
      poll([](const std::string& address, const SnmpSessionSettings& settings, StatusTextHolder& holder,
              PollOutcome& outcome) { RunPoll(address, settings, holder, outcome); }),
      diagnose(RunDiagnosis),
      openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_hIcon(ProgramIcon()) {
    // A window of its own (with its own task-bar entry), not a dialog
    // that belongs to another one.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    BindControls();

    connect(m_ipAddress, &CIPAddressCtrl::fieldChanged, this, &CBrenvikDlg::OnInputChanged);
    for (QLineEdit* edit : {m_communityEdit, m_userNameEdit, m_authPassEdit, m_privPassEdit})
        connect(edit, &QLineEdit::textEdited, this, &CBrenvikDlg::OnInputChanged);
    connect(m_versionGroup, &QButtonGroup::buttonClicked, this, &CBrenvikDlg::OnVersionClicked);
    // Only a real change of selection runs the rules; picking the item
    // already chosen changes nothing.
    connect(m_authProtList, &QComboBox::currentIndexChanged, this, &CBrenvikDlg::OnAuthProtChanged);
    connect(m_privProtList, &QComboBox::currentIndexChanged, this, &CBrenvikDlg::OnPrivProtChanged);
    connect(m_link, &CLink::clicked, this, &CBrenvikDlg::OnLogoClicked);
    connect(m_btnSubmit, &QPushButton::clicked, this, &CBrenvikDlg::OnOK);
    connect(m_btnQuit, &QPushButton::clicked, this, &QDialog::reject);

    // Ending the application (a session's end, a quit) lets a running poll
    // finish first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CBrenvikDlg::WaitForPoll);
#if QT_CONFIG(sessionmanager)
    connect(qApp, &QGuiApplication::commitDataRequest, this, &CBrenvikDlg::WaitForPoll, Qt::DirectConnection);
#endif

    OnInitDialog();
}

CBrenvikDlg::~CBrenvikDlg() { WaitForPoll(); }

void CBrenvikDlg::BindControls() {
    const BuiltDialog built = BuildDialog(*this, kMainDialogTemplate, m_hIcon);
    items = built.items;
    m_link = Bound<CLink>(built, IDC_LOGO);
    m_btnQuit = Bound<QPushButton>(built, IDCANCEL);
    m_ipAddress = Bound<CIPAddressCtrl>(built, IDC_IPADDRESS);
    m_btnSubmit = Bound<QPushButton>(built, IDOK);
    m_versionGroup = built.radioGroups.value(IDC_V1);
    if (m_versionGroup == nullptr) qFatal("main dialog template: the version buttons are no group");
    m_versionButtons = {Bound<QRadioButton>(built, IDC_V1), Bound<QRadioButton>(built, IDC_V2C),
                        Bound<QRadioButton>(built, IDC_V3)};
    BoundWithLabel(built, IDC_COMMUNITY, m_communityEdit, IDC_COMMUNITY_LABEL, m_communityLabel);
    BoundWithLabel(built, IDC_USERNAME, m_userNameEdit, IDC_USERNAME_LABEL, m_userNameLabel);
    BoundWithLabel(built, IDC_AUTHPROT, m_authProtList, IDC_AUTHPROT_LABEL, m_authProtLabel);
    BoundWithLabel(built, IDC_AUTHPASS, m_authPassEdit, IDC_AUTHPASS_LABEL, m_authPassLabel);
    BoundWithLabel(built, IDC_PRIVPROT, m_privProtList, IDC_PRIVPROT_LABEL, m_privProtLabel);
    BoundWithLabel(built, IDC_PRIVPASS, m_privPassEdit, IDC_PRIVPASS_LABEL, m_privPassLabel);
    m_statusPane = Bound<QPlainTextEdit>(built, IDC_STATUS);

    m_link->SetPicture(QImage(QStringLiteral(":/brenvik/icons/logo.png")));
    m_link->SetAddress(QString::fromLatin1(kMakerWebAddress));
}

void CBrenvikDlg::SetPollFunction(PollFunction function) { poll = std::move(function); }

void CBrenvikDlg::SetDiagnoseFunction(DiagnoseFunction function) { diagnose = std::move(function); }

void CBrenvikDlg::SetUrlOpener(UrlOpener opener) { openUrl = std::move(opener); }

DialogInputs CBrenvikDlg::Inputs() const {
    DialogInputs in;
    in.settings.version = m_version;
    in.settings.community = m_community;
    in.settings.userName = m_userName;
    in.settings.authPassphrase = m_authPass;
    in.settings.privPassphrase = m_privPass;
    in.settings.authProtocol = m_authProt;
    in.settings.privProtocol = m_privProt;
    m_ipAddress->GetAddress(in.address);
    return in;
}

void CBrenvikDlg::OnInitDialog() {
    ShowMembers();

    // The About entry: the window's context menu and F1 stand in for the
    // window menu, which a program cannot extend on every desktop.
    m_aboutKey = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(m_aboutKey, &QShortcut::activated, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    setWindowIcon(m_hIcon);

    // The proxy port is read once, before any poll can start; without a
    // readable setting it stays at its default.
    LoadSnmpProxyPort();

    OnVersionClicked();
    m_ipAddress->setFocus();
}

void CBrenvikDlg::ReadControls() {
    m_community = ToText(m_communityEdit->text());
    // The status pane is read-only: m_status is always what it shows.
    m_version = -1;
    for (int i = 0; i < 3; ++i)
        if (m_versionButtons[i]->isChecked()) m_version = i;
    m_authProt = m_authProtList->currentIndex();
    m_privProt = m_privProtList->currentIndex();
    m_userName = ToText(m_userNameEdit->text());
    m_authPass = ToText(m_authPassEdit->text());
    m_privPass = ToText(m_privPassEdit->text());
}

void CBrenvikDlg::ShowMembers() {
    ShowText(m_communityEdit, m_community);
    // Why a poll failed stands as a paragraph of its own below the status.
    std::string shown = m_status;
    if (!m_reason.empty()) {
        const bool lineEnded = shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0;
        shown += (lineEnded ? "\r\n" : "\r\n\r\n") + m_reason;
    }
    const QString status = StatusForPane(shown);
    if (m_statusPane->toPlainText() != status) m_statusPane->setPlainText(status);
    // No button checked is only reachable with all of them unchecked.
    m_versionGroup->setExclusive(false);
    for (int i = 0; i < 3; ++i) m_versionButtons[i]->setChecked(i == m_version);
    m_versionGroup->setExclusive(true);
    ShowSelection(m_authProtList, m_authProt);
    ShowSelection(m_privProtList, m_privProt);
    ShowText(m_userNameEdit, m_userName);
    ShowText(m_authPassEdit, m_authPass);
    ShowText(m_privPassEdit, m_privPass);
}

void CBrenvikDlg::OnVersionClicked() {
    ReadControls();
    const bool community = CommunityShown(m_version);
    m_communityEdit->setVisible(community);
    m_communityLabel->setVisible(community);
    m_userNameEdit->setVisible(!community);
    m_userNameLabel->setVisible(!community);
    m_authProtList->setEnabled(AuthProtEnabled(m_version));
    m_authProtLabel->setEnabled(AuthProtEnabled(m_version));
    OnAuthProtChanged();
}

void CBrenvikDlg::OnAuthProtChanged() {
    ReadControls();
    const bool enabled = AuthPassEnabled(m_version, m_authProt);
    for (QWidget* w : std::initializer_list<QWidget*>{m_privProtList, m_privProtLabel, m_authPassEdit, m_authPassLabel})
        w->setEnabled(enabled);
    OnPrivProtChanged();
}

void CBrenvikDlg::OnPrivProtChanged() {
    ReadControls();
    const bool enabled = PrivPassEnabled(m_version, m_authProt, m_privProt);
    m_privPassEdit->setEnabled(enabled);
    m_privPassLabel->setEnabled(enabled);
    OnInputChanged();
}

void CBrenvikDlg::OnInputChanged() {
    ReadControls();
    const DialogInputs in = Inputs();
    m_btnSubmit->setEnabled(SubmitAllowed(in));
    // Why Submit stays disabled when it is not plain from the screen.
    m_btnSubmit->setToolTip(FromText(SubmitHint(in)));
    m_status = "Idle...";
    m_reason.clear();
    diagnosable = false;
    ShowMembers();
}

void CBrenvikDlg::OnOK() {
    if (Polling()) return;
    ReadControls();
    uint8_t a = 0, b = 0, c = 0, d = 0;
    m_ipAddress->GetAddress(a, b, c, d);
    const std::string deviceAddress = FormatDeviceAddress(a, b, c, d);

    m_status = "Fetching information...";
    m_reason.clear();
    diagnosable = false;
    ShowMembers();

    const SnmpSessionSettings settings = Inputs().settings;
    RunOffThread([this, function = poll, deviceAddress, settings]() -> std::function<void()> {
        StatusRelay relay(*this);
        PollOutcome outcome;
        if (function) function(deviceAddress, settings, relay, outcome);
        return [this, deviceAddress, settings, outcome] {
            lastAddress = deviceAddress;
            lastSettings = settings;
            lastOutcome = outcome;
            diagnosable = !outcome.getAnswered;
            m_reason = outcome.getAnswered ? std::string() : outcome.reason;
        };
    });
}

void CBrenvikDlg::OnDiagnose() {
    if (Polling() || !diagnosable) return;
    diagnosable = false;
    const std::string before = m_reason;
    m_reason = before + (before.empty() ? "" : "\r\n\r\n") + "Diagnosing...";
    ShowMembers();
    RunOffThread([this, function = diagnose, address = lastAddress, settings = lastSettings,
                  outcome = lastOutcome, before]() -> std::function<void()> {
        const std::vector<std::string> findings =
            function ? function(address, settings, outcome) : std::vector<std::string>();
        return [this, findings, before] {
            std::string text = before;
            for (const std::string& finding : findings)
                text += (&finding == &findings.front() ? (text.empty() ? "" : "\r\n\r\n") : "\r\n") +
                        std::string("Diagnosis: ") + finding;
            m_reason = text;
        };
    });
}

void CBrenvikDlg::RunOffThread(std::function<std::function<void()>()> work) {
    // Disabling the focused button moves the focus on; it comes back after.
    focusBeforePoll = focusWidget();
    m_btnSubmit->setEnabled(false);
    m_btnQuit->setEnabled(false);
    pollGuard = std::make_unique<PollGuard>(*this);
    auto run = [this, work] {
        std::function<void()> finish = work();
        QMetaObject::invokeMethod(
            this,
            [this, finish] {
                if (finish) finish();
                OnPollFinished();
            },
            Qt::QueuedConnection);
    };
    try {
        pollThread = std::thread(run);
    } catch (const std::system_error&) {
        // No thread to be had: the work runs here, as polls did before threads.
        run();
        WaitForPoll();
    }
}

void CBrenvikDlg::WaitForPoll() {
    if (!Polling()) return;
    if (pollThread.joinable()) pollThread.join();
    // The poll's last texts and its end are waiting in the event queue.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (Polling()) OnPollFinished();
}

void CBrenvikDlg::OnPollFinished() {
    if (!Polling()) return;
    if (pollThread.joinable()) pollThread.join();
    const bool quitRequested = pollGuard->quitRequested;
    pollGuard.reset();

    m_btnSubmit->setEnabled(true);
    m_btnQuit->setEnabled(true);
    ShowMembers();
    if (focusBeforePoll && focusBeforePoll->isEnabled() && focusBeforePoll->isVisible()) focusBeforePoll->setFocus();
    if (quitRequested) QCoreApplication::quit();
}

void CBrenvikDlg::done(int result) {
    if (Polling()) return;
    QDialog::done(result);
}

void CBrenvikDlg::closeEvent(QCloseEvent* event) {
    if (Polling()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CBrenvikDlg::OnSysCommand(unsigned commandId) {
    if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(m_hIcon, this);
        about.exec();
    }
}

void CBrenvikDlg::OnLogoClicked() {
    if (openUrl) openUrl(QUrl(QString::fromLatin1(kMakerWebAddress)));
}

void CBrenvikDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromUtf8(kAboutMenuText));
    QAction* diagnosis = menu.addAction(QString::fromUtf8(kDiagnoseMenuText));
    diagnosis->setEnabled(diagnosable && !Polling());
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == about) OnSysCommand(IDM_ABOUTBOX);
    else if (chosen == diagnosis) OnDiagnose();
}
