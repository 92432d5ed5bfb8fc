#include "BrenvikDlg.h"

#include "AboutDlg.h"
#include "DialogBuilder.h"
#include "IPAddressCtrl.h"
#include "Link.h"
#include "RunPoll.h"
#include "SettingsStore.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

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

void WriteText(QWidget* control, const std::string& value) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        const QString text = FromText(value);
        if (edit->text() != text) edit->setText(text);
    }
}

void ReadText(QWidget* control, std::string& value) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) value = ToText(edit->text());
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/brenvik/icons/brenvik-%1.png").arg(size), QSize(size, size));
    return icon;
}

CBrenvikDlg::CBrenvikDlg(QWidget* parent)
    : QDialog(parent),
      poll([](const std::string& address, const SnmpSessionSettings& settings, StatusTextHolder& holder) {
          RunPoll(address, settings, holder);
      }),
      openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      m_logo(QStringLiteral(":/brenvik/icons/logo.png")),
      m_hIcon(ProgramIcon()) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const BuiltDialog built = BuildDialog(*this, kMainDialogTemplate, m_hIcon);
    items = built.items;
    versionGroup = built.radioGroups.value(IDC_V1);
    m_link = qobject_cast<CLink*>(GetDlgItem(IDC_LOGO));
    m_btnQuit = qobject_cast<QPushButton*>(GetDlgItem(IDCANCEL));
    m_ipAddress = qobject_cast<CIPAddressCtrl*>(GetDlgItem(IDC_IPADDRESS));
    m_btnSubmit = qobject_cast<QPushButton*>(GetDlgItem(IDOK));

    connect(m_ipAddress, &CIPAddressCtrl::fieldChanged, this, &CBrenvikDlg::OnInputChanged);
    for (int id : {IDC_COMMUNITY, IDC_USERNAME, IDC_AUTHPASS, IDC_PRIVPASS})
        if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id)))
            connect(edit, &QLineEdit::textEdited, this, &CBrenvikDlg::OnInputChanged);
    if (versionGroup) connect(versionGroup, &QButtonGroup::buttonClicked, this, &CBrenvikDlg::OnVersionClicked);
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_AUTHPROT)))
        connect(combo, &QComboBox::activated, this, &CBrenvikDlg::OnAuthProtChanged);
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PRIVPROT)))
        connect(combo, &QComboBox::activated, this, &CBrenvikDlg::OnPrivProtChanged);
    connect(m_link, &CLink::clicked, this, &CBrenvikDlg::OnLogoClicked);
    connect(m_btnSubmit, &QPushButton::clicked, this, &CBrenvikDlg::OnOK);
    connect(m_btnQuit, &QPushButton::clicked, this, &QDialog::reject);

    OnInitDialog();
}

CBrenvikDlg::~CBrenvikDlg() = default;

void CBrenvikDlg::SetPollFunction(PollFunction function) { poll = std::move(function); }

void CBrenvikDlg::SetUrlOpener(UrlOpener opener) { openUrl = std::move(opener); }

DialogInputs CBrenvikDlg::Inputs() const {
    DialogInputs in;
    in.version = m_version;
    if (m_ipAddress) m_ipAddress->GetAddress(in.address);
    in.community = m_community;
    in.userName = m_userName;
    in.authPass = m_authPass;
    in.privPass = m_privPass;
    in.authProt = m_authProt;
    in.privProt = m_privProt;
    return in;
}

void CBrenvikDlg::OnInitDialog() {
    UpdateData(false);

    // The About entry: the window's context menu and F1 stand in for the
    // window menu, which a program cannot extend on every desktop.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    setWindowIcon(m_hIcon);

    // The proxy port is read once, before any poll can start; without a
    // readable setting it stays at its default.
    ReadRegistryDword("Software\\Harlund\\Ostvale", "SNMPProxyPort", SnmpProxyPort);

    OnVersionClicked();
    if (m_ipAddress) m_ipAddress->setFocus();
}

void CBrenvikDlg::UpdateData(bool saveAndValidate) {
    auto* authProt = qobject_cast<QComboBox*>(GetDlgItem(IDC_AUTHPROT));
    auto* privProt = qobject_cast<QComboBox*>(GetDlgItem(IDC_PRIVPROT));
    auto* status = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_STATUS));
    const int versionIds[] = {IDC_V1, IDC_V2C, IDC_V3};

    if (saveAndValidate) {
        ReadText(GetDlgItem(IDC_COMMUNITY), m_community);
        // The status pane is read-only: m_status is always what it shows.
        if (versionGroup) {
            m_version = -1;
            for (int i = 0; i < 3; ++i)
                if (QAbstractButton* b = versionGroup->button(versionIds[i]); b && b->isChecked()) m_version = i;
        }
        if (authProt) m_authProt = authProt->currentIndex();
        if (privProt) m_privProt = privProt->currentIndex();
        ReadText(GetDlgItem(IDC_USERNAME), m_userName);
        ReadText(GetDlgItem(IDC_AUTHPASS), m_authPass);
        ReadText(GetDlgItem(IDC_PRIVPASS), m_privPass);
        return;
    }

    WriteText(GetDlgItem(IDC_COMMUNITY), m_community);
    if (status) {
        const QString text = StatusForPane(m_status);
        if (status->toPlainText() != text) status->setPlainText(text);
    }
    if (versionGroup) {
        // No button checked is only reachable with all of them unchecked.
        versionGroup->setExclusive(false);
        for (int i = 0; i < 3; ++i)
            if (QAbstractButton* b = versionGroup->button(versionIds[i])) b->setChecked(i == m_version);
        versionGroup->setExclusive(true);
    }
    if (authProt) authProt->setCurrentIndex(m_authProt);
    if (privProt) privProt->setCurrentIndex(m_privProt);
    WriteText(GetDlgItem(IDC_USERNAME), m_userName);
    WriteText(GetDlgItem(IDC_AUTHPASS), m_authPass);
    WriteText(GetDlgItem(IDC_PRIVPASS), m_privPass);
}

void CBrenvikDlg::ShowItem(int id, bool shown) {
    if (QWidget* w = GetDlgItem(id)) w->setVisible(shown);
}

void CBrenvikDlg::EnableItem(int id, bool enabled) {
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(enabled);
}

void CBrenvikDlg::OnVersionClicked() {
    UpdateData(true);
    const bool community = CommunityShown(m_version);
    ShowItem(IDC_COMMUNITY, community);
    ShowItem(IDC_COMMUNITY_LABEL, community);
    ShowItem(IDC_USERNAME, !community);
    ShowItem(IDC_USERNAME_LABEL, !community);
    EnableItem(IDC_AUTHPROT, AuthProtEnabled(m_version));
    EnableItem(IDC_AUTHPROT_LABEL, AuthProtEnabled(m_version));
    OnAuthProtChanged();
}

void CBrenvikDlg::OnAuthProtChanged() {
    UpdateData(true);
    const bool enabled = AuthPassEnabled(m_version, m_authProt);
    for (int id : {IDC_PRIVPROT, IDC_PRIVPROT_LABEL, IDC_AUTHPASS, IDC_AUTHPASS_LABEL}) EnableItem(id, enabled);
    OnPrivProtChanged();
}

void CBrenvikDlg::OnPrivProtChanged() {
    UpdateData(true);
    const bool enabled = PrivPassEnabled(m_version, m_authProt, m_privProt);
    EnableItem(IDC_PRIVPASS, enabled);
    EnableItem(IDC_PRIVPASS_LABEL, enabled);
    OnInputChanged();
}

void CBrenvikDlg::OnInputChanged() {
    UpdateData(true);
    if (m_btnSubmit) m_btnSubmit->setEnabled(SubmitAllowed(Inputs()));
    m_status = "Idle...";
    UpdateData(false);
}

void CBrenvikDlg::OnOK() {
    UpdateData(true);
    uint8_t a = 0, b = 0, c = 0, d = 0;
    if (m_ipAddress) m_ipAddress->GetAddress(a, b, c, d);
    const std::string deviceAddress = FormatDeviceAddress(a, b, c, d);

    // Disabling the focused button moves the focus on; it comes back after.
    QWidget* focused = focusWidget();
    m_btnSubmit->setEnabled(false);
    m_btnQuit->setEnabled(false);
    m_status = "Fetching information...";
    RefreshStatus();

    const SnmpSessionSettings settings = SessionSettingsFor(Inputs());
    if (poll) poll(deviceAddress, settings, *this);

    m_btnSubmit->setEnabled(true);
    m_btnQuit->setEnabled(true);
    UpdateData(false);
    if (focused && focused->isEnabled() && focused->isVisible()) focused->setFocus();
}

void CBrenvikDlg::ReplaceStatus(const std::string& text) { m_status = text; }

void CBrenvikDlg::AppendStatus(const std::string& text) { m_status += text; }

void CBrenvikDlg::RefreshStatus() {
    UpdateData(false);
    repaint();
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
    if (menu.exec(event->globalPos()) == about) OnSysCommand(IDM_ABOUTBOX);
}

// The logo, stretched into the logo control's rectangle; the control's
// frame is drawn over it.
void CBrenvikDlg::paintEvent(QPaintEvent*) {
    if (!m_link || m_logo.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_link->geometry(), m_logo, m_logo.rect());
}
