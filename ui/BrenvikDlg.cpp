// SPDX-License-Identifier: BSD-3-Clause
#include "BrenvikDlg.h"

#include "AboutDlg.h"
#include "CardText.h"
#include "Diagnosis.h"
#include "DialogBuilder.h"
#include "IPAddressCtrl.h"
#include "Link.h"
#include "RunPoll.h"
#include "SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QAbstractTextDocumentLayout>
#include <QScreen>
#include <QScrollBar>
#include <QtMath>
#include <QSessionManager>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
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
    // Closed, a list's tooltip is its choice's.
    const QString tip = list->itemData(index, Qt::ToolTipRole).toString();
    if (list->toolTip() != tip) list->setToolTip(tip);
}

// The control the template gives `id`, which must be a T: the template and
// this dialog are made for each other.
template <typename T>
T* Bound(const BuiltDialog& built, int id) {
    T* control = qobject_cast<T*>(built.items.value(id));
    if (control == nullptr) qFatal("main dialog template: control %d is missing or of another kind", id);
    return control;
}

// The label names the control: its buddy, and the name a screen reader
// announces (the label's text without its colon).
void TieLabel(QLabel* label, QWidget* control) {
    label->setBuddy(control);
    QString name = label->text();
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    control->setAccessibleName(name);
}

// An input control and the label that names it.
template <typename T>
void BoundWithLabel(const BuiltDialog& built, int id, T*& control, int labelId, QLabel*& label) {
    control = Bound<T>(built, id);
    label = Bound<QLabel>(built, labelId);
    TieLabel(label, control);
}

// A label without an id of its own, found by its text.
QLabel* LabelWithText(const QDialog& dialog, const char* text) {
    for (QLabel* label : dialog.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == QString::fromUtf8(text)) return label;
    return nullptr;
}

// Paragraphs below the status text are set apart by a blank line.
const char* const kParagraphBreak = "\r\n\r\n";

// Where a reason that a diagnosis can take further says so.
const char* const kDiagnoseHint = " Press Ctrl+D to diagnose.";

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
    explicit PollGuard(CBrenvikDlg& dialog) : dialog(dialog), focus(QApplication::focusWidget()) {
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
        if (event->type() == QEvent::FocusIn && Owned(watched) && focus && watched != focus &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
            // A refused click leaves the focus where it was.
            focus->setFocus(Qt::OtherFocusReason);
            return false;
        }
        if (!IsUserInput(event->type()) || !Owned(watched)) return false;
        if (Scrolling(watched, event)) return false;
        if (dialog.Diagnosing()) {
            // A diagnosis is stopped by its own action: Ctrl+D again, or
            // the entry of either menu, which the menus offer meanwhile.
            // Escape is no part of it: pressed a moment too late, it
            // would quit the program.
            if (event->type() == QEvent::KeyPress && dialog.IsDiagnoseKey(*static_cast<QKeyEvent*>(event))) {
                dialog.OnCancelDiagnosis();
                return true;
            }
            if (event->type() == QEvent::ContextMenu || InMenu(watched)) return false;
        }
        // An accepted override keeps the key from any shortcut; the key
        // press that follows is dropped here too.
        if (event->type() == QEvent::ShortcutOverride) event->accept();
        return true;
    }

private:
    static bool InMenu(const QObject* object) {
        for (; object != nullptr; object = object->parent())
            if (qobject_cast<const QMenu*>(object) != nullptr) return true;
        return false;
    }
    bool Owned(const QObject* object) const {
        for (; object != nullptr; object = object->parent())
            if (object == &dialog) return true;
        return false;
    }

    // The status pane may still be scrolled, with the wheel or its scroll
    // bar, to read what is there.
    bool Scrolling(const QObject* watched, const QEvent* event) const {
        const QPlainTextEdit* pane = dialog.m_statusPane;
        const QScrollBar* bar = pane->verticalScrollBar();
        if (event->type() == QEvent::Wheel) return watched == pane->viewport() || watched == bar;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return watched == bar;
        default:
            return false;
        }
    }

    CBrenvikDlg& dialog;
    QPointer<QWidget> focus;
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
              PollOutcome& outcome) { RunPoll(PollDestination(address), settings, holder, outcome); }),
      diagnose([](const std::string& address, const SnmpSessionSettings& settings, const PollOutcome& outcome,
                  const std::atomic<bool>& cancel) { return RunDiagnosis(address, settings, outcome, &cancel); }),
      card([](const std::string& address, const SnmpSessionSettings& settings, DeviceCard& found) {
          return FetchDeviceCard(address, settings, found);
      }),
      openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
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
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (diagnosisCancel) diagnosisCancel->store(true);
        WaitForPoll();
    });
#if QT_CONFIG(sessionmanager)
    connect(qApp, &QGuiApplication::commitDataRequest, this, &CBrenvikDlg::WaitForPoll, Qt::DirectConnection);
#endif

    OnInitDialog();
}

CBrenvikDlg::~CBrenvikDlg() {
    // A diagnosis need not run to its end for a window that goes.
    if (diagnosisCancel) diagnosisCancel->store(true);
    WaitForPoll();
}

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
    for (const auto& [text, control] : {std::pair<const char*, QWidget*>{"Device address:", m_ipAddress},
                                        std::pair<const char*, QWidget*>{"Status:", m_statusPane}})
        if (QLabel* label = LabelWithText(*this, text)) TieLabel(label, control);
    for (int i = 0; i < 4; ++i)
        m_ipAddress->Field(i)->setAccessibleName(QStringLiteral("Device address, field %1").arg(i + 1));

    m_link->SetPicture(QImage(QStringLiteral(":/brenvik/icons/logo.png")));
    m_link->SetAddress(QString::fromLatin1(kMakerWebAddress), QString::fromUtf8(kMakerWebSiteName));
    if (QWidget* versions = built.radioBoxes.value(IDC_V1))
        versions->setAccessibleName(QString::fromUtf8(kVersionGroupName));
}

void CBrenvikDlg::SetPollFunction(PollFunction function) { poll = std::move(function); }

void CBrenvikDlg::SetDiagnoseFunction(DiagnoseFunction function) { diagnose = std::move(function); }

void CBrenvikDlg::SetCardFunction(CardFunction function) { card = std::move(function); }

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

    // The window's commands, each with its key anywhere in the window and
    // shown beside its entry in the menus.
    const auto command = [this](const char* text, QKeySequence key, void (CBrenvikDlg::*slot)()) {
        auto* action = new QAction(QString::fromUtf8(text), this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
        addAction(action);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // The About entry: the window's context menu and F1 stand in for the
    // window menu, which a program cannot extend on every desktop.
    m_aboutAction = command(kAboutMenuText, QKeySequence(Qt::Key_F1), &CBrenvikDlg::OnAbout);
    setWindowIcon(m_hIcon);

    // Diagnose: Ctrl+D anywhere in the window, and in the window's and the
    // status pane's menus; enabled only where it can add something.  While
    // a diagnosis runs, the same entry and key stop it.
    m_diagnoseAction = command(kDiagnoseMenuText, QKeySequence(Qt::CTRL | Qt::Key_D), &CBrenvikDlg::OnDiagnose);
    m_diagnoseAction->setEnabled(false);
    m_statusPane->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_statusPane, &QWidget::customContextMenuRequested, this, &CBrenvikDlg::ShowPaneMenu);
    // Device details, after a successful poll.
    m_detailsAction = command(kDetailsMenuText, QKeySequence(Qt::CTRL | Qt::Key_I), &CBrenvikDlg::OnDeviceDetails);
    m_detailsAction->setEnabled(false);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(1000);
    connect(m_progressTimer, &QTimer::timeout, this, &CBrenvikDlg::ShowDiagnosisProgress);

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
    const QString status = StatusForPane(PaneText());
    if (m_statusPane->toPlainText() != status) {
        m_statusPane->setPlainText(status);
        GrowForPaneText();
        ShowNewestParagraph();
    }
    if (m_diagnoseAction != nullptr) {
        m_diagnoseAction->setText(QString::fromUtf8(Diagnosing() ? kStopDiagnosisMenuText : kDiagnoseMenuText));
        m_diagnoseAction->setEnabled(CanDiagnoseNow() || (Diagnosing() && !diagnosisCancel->load()));
    }
    if (m_detailsAction != nullptr) {
        m_detailsAction->setEnabled(CanShowDetailsNow());
        // Where the details are to be had, the pane says how (its text
        // stays the poll's).
        const QString tip = CanShowDetailsNow() ? QStringLiteral("%1: %2").arg(
                                                      m_detailsAction->text().remove(QLatin1Char('&')),
                                                      m_detailsAction->shortcut().toString(QKeySequence::NativeText))
                                                : QString();
        if (m_statusPane->toolTip() != tip) m_statusPane->setToolTip(tip);
    }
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

std::string CBrenvikDlg::PaneText() const {
    // Why a poll failed (or why Submit waits) stands as a paragraph of its
    // own below the status.
    std::string shown = m_status;
    for (const std::string* paragraph : {&m_reason, &m_hint}) {
        if (paragraph->empty()) continue;
        const bool lineEnded = shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0;
        shown += (lineEnded ? "\r\n" : kParagraphBreak) + *paragraph;
    }
    return shown;
}

void CBrenvikDlg::GrowForPaneText() {
    if (!isVisible()) return;
    QWidget* framed = m_statusPane->parentWidget() != this ? m_statusPane->parentWidget() : m_statusPane;
    if (defaultHeight == 0) {
        defaultHeight = height();
        paneBase = framed->geometry();
        quitBase = m_btnQuit->geometry();
    }
    // Twice at most: a scroll bar that goes once the pane is taller gives
    // the text more width, never less.
    for (int pass = 0; pass < 2; ++pass) {
        QTextDocument* document = m_statusPane->document();
        qreal needed = 2 * document->documentMargin();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            needed += document->documentLayout()->blockBoundingRect(block).height();
        const int more = qCeil(needed) - m_statusPane->viewport()->height();
        if (more <= 0) return;
        // No taller than the screen leaves room for.
        const QScreen* screen = this->screen();
        const int room = screen != nullptr
                             ? screen->availableGeometry().height() - (frameGeometry().height() - height())
                             : height() + more;
        const int grown = std::min(height() + more, std::max(room, defaultHeight));
        if (grown <= height()) return;
        const int by = grown - defaultHeight;
        setFixedHeight(grown);
        framed->setGeometry(paneBase.adjusted(0, 0, 0, by));
        m_btnQuit->move(quitBase.topLeft() + QPoint(0, by));
        // The window's bottom stays on the screen.
        if (screen != nullptr) {
            const int below = frameGeometry().bottom() - screen->availableGeometry().bottom();
            if (below > 0) move(x(), std::max(screen->availableGeometry().top(), y() - below));
        }
    }
}

void CBrenvikDlg::ShowNewestParagraph() {
    const QString text = m_statusPane->toPlainText();
    const qsizetype at = text.lastIndexOf(QLatin1String("\n\n"));
    QScrollBar* bar = m_statusPane->verticalScrollBar();
    if (at < 0) {
        bar->setValue(0);
        return;
    }
    // The pane scrolls by lines, wrapped lines included.
    const QTextBlock block = m_statusPane->document()->findBlock(int(at) + 2);
    bar->setValue(block.firstLineNumber());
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
    // Why Submit stays disabled when it is not plain from the screen: in
    // the pane, where keyboard users and screen readers find it too.
    m_hint = SubmitHint(in);
    m_btnSubmit->setAccessibleDescription(FromText(m_hint));
    m_status = "Idle...";
    m_reason.clear();
    diagnosable = false;
    detailsAvailable = false;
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
    m_hint.clear();
    diagnosable = false;
    detailsAvailable = false;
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
            diagnosable = !outcome.getAnswered && CanDiagnose(outcome.observation);
            detailsAvailable = outcome.getAnswered;
            m_reason = outcome.getAnswered ? AnswerNote(outcome.observation) : outcome.reason;
            if (diagnosable) m_reason += kDiagnoseHint;
        };
    });
}

void CBrenvikDlg::OnDiagnose() {
    if (Diagnosing()) {
        OnCancelDiagnosis();
        return;
    }
    if (!CanDiagnoseNow()) return;
    diagnosable = false;
    std::string before = m_reason;
    // The hint has served its purpose once the diagnosis runs.
    if (before.size() >= std::strlen(kDiagnoseHint) &&
        before.compare(before.size() - std::strlen(kDiagnoseHint), std::string::npos, kDiagnoseHint) == 0)
        before.resize(before.size() - std::strlen(kDiagnoseHint));
    m_reason = before;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    diagnosisCancel = cancel;
    diagnosisStart = std::chrono::steady_clock::now();
    ShowDiagnosisProgress();
    m_progressTimer->start();
    RunOffThread([this, function = diagnose, address = lastAddress, settings = lastSettings,
                  outcome = lastOutcome, before, cancel]() -> std::function<void()> {
        const std::vector<std::string> findings =
            function ? function(address, settings, outcome, *cancel) : std::vector<std::string>();
        return [this, findings, before] {
            m_progressTimer->stop();
            diagnosisCancel.reset();
            std::string text = before;
            for (const std::string& finding : findings)
                text += (&finding == &findings.front() ? (text.empty() ? "" : kParagraphBreak) : "\r\n") +
                        std::string("Diagnosis: ") + finding;
            m_reason = text;
        };
    });
}

void CBrenvikDlg::ShowDiagnosisProgress() {
    if (!Diagnosing()) return;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - diagnosisStart).count();
    std::string progress = diagnosisCancel->load()
                               ? std::string("Diagnosing... stopping after the request under way.")
                               : "Diagnosing... " + std::to_string(seconds) + " s (at most 15; Ctrl+D stops it)";
    const size_t at = m_reason.rfind("Diagnosing... ");
    std::string text = at == std::string::npos ? m_reason : m_reason.substr(0, at);
    if (at == std::string::npos && !text.empty()) text += kParagraphBreak;
    m_reason = text + progress;
    ShowMembers();
}

void CBrenvikDlg::OnDeviceDetails() {
    if (!CanShowDetailsNow()) return;
    RunOffThread([this, function = card, address = lastAddress, settings = lastSettings]() -> std::function<void()> {
        DeviceCard found;
        const bool answered = function && function(address, settings, found);
        return [this, answered, found] { ShowDetails(answered, found); };
    });
}

void CBrenvikDlg::ShowDetails(bool answered, const DeviceCard& found) {
    // One line a field, whatever a device's texts hold: control characters
    // are shown escaped.
    const auto oneLine = [](const std::string& text) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : text) {
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    };
    m_details.clear();
    if (!answered) {
        m_details = "The device did not answer the request for its details.";
    } else {
        for (const auto& [label, value] : CardLines(found, EnterpriseNames::System()))
            m_details += (m_details.empty() ? "" : "\n") + label + ": " + oneLine(value);
    }
    if (!m_detailsWindow) {
        m_detailsWindow = new QDialog(this);
        m_detailsWindow->setWindowTitle(QStringLiteral("Device details"));
        auto* layout = new QVBoxLayout(m_detailsWindow);
        m_detailsPane = new QPlainTextEdit(m_detailsWindow);
        m_detailsPane->setReadOnly(true);
        m_detailsPane->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_detailsPane->setAccessibleName(QStringLiteral("Device details"));
        layout->addWidget(m_detailsPane);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, m_detailsWindow);
        m_btnCopyDetails = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
        layout->addWidget(buttons);
        connect(m_btnCopyDetails, &QPushButton::clicked, this, &CBrenvikDlg::CopyDetails);
        connect(buttons, &QDialogButtonBox::rejected, m_detailsWindow.data(), &QDialog::close);
        m_detailsWindow->resize(520, 300);
    }
    m_detailsPane->setPlainText(FromText(m_details));
    m_detailsWindow->show();
    m_detailsWindow->raise();
}

void CBrenvikDlg::CopyDetails() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(FromText(m_details));
}

void CBrenvikDlg::OnCancelDiagnosis() {
    if (!Diagnosing() || diagnosisCancel->load()) return;
    diagnosisCancel->store(true);
    ShowDiagnosisProgress();
}

void CBrenvikDlg::ShowPaneMenu(const QPoint& position) {
    // While a diagnosis runs, the menu is there to stop it.
    if (Polling() && !Diagnosing()) return;
    std::unique_ptr<QMenu> menu(m_statusPane->createStandardContextMenu(position));
    menu->addSeparator();
    menu->addAction(m_diagnoseAction);
    if (CanShowDetailsNow()) menu->addAction(m_detailsAction);
    menu->exec(m_statusPane->viewport()->mapToGlobal(position));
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
    const QUrl address(QString::fromLatin1(kMakerWebAddress));
    if (!openUrl || openUrl(address)) return;
    // Said where the user looks, not only on standard error.
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("No web browser could be opened for %1.").arg(address.toString()));
}

void CBrenvikDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    m_aboutAction->setEnabled(!Polling());
    menu.addAction(m_aboutAction);
    menu.addAction(m_diagnoseAction);
    if (CanShowDetailsNow()) menu.addAction(m_detailsAction);
    menu.exec(event->globalPos());
    m_aboutAction->setEnabled(true);
}

void CBrenvikDlg::OnAbout() { OnSysCommand(IDM_ABOUTBOX); }

bool CBrenvikDlg::IsDiagnoseKey(const QKeyEvent& key) const {
    return QKeySequence(key.keyCombination()) == m_diagnoseAction->shortcut();
}
