// SPDX-License-Identifier: BSD-3-Clause
#include "IPAddressCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

namespace {
const char* const kLargestValueText = "255 is the largest value for this field.";
const char* const kRejectedPasteText = "Only an IPv4 address such as 192.0.2.1, or a number up to 255, can be "
                                       "pasted here.";
constexpr int kBalloonMilliseconds = 4000;
}

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QWidget(parent) {
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::NoFocus);

    // The fields keep a pixel clear of the frame on every side, so that at
    // a fractional scale no field paints over a rounded frame line.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 1;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(frame + 1, frame, frame + 1, frame);
    layout->setSpacing(0);
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) layout->addWidget(new QLabel(QStringLiteral("."), this));
        QLineEdit* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(digits);
        // The menu copies and pastes the whole address, not one field.
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(field, &QWidget::customContextMenuRequested, this,
                [this, i](const QPoint& position) { ShowFieldMenu(i, position); });
        // Only the first field is reached with Tab: the entry is one stop.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i] { TakeEdit(i); });
        layout->addWidget(field, 1);
        fields[i] = field;
    }
    setFocusProxy(fields[0]);

    // A tooltip would vanish with the release of the key that called it up:
    // the note is a label of its own, in the tooltip's colours, that stays
    // for a few seconds or until the focus leaves the entry.
    balloon = new QLabel(this, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
    balloon->setObjectName(QStringLiteral("balloon"));
    balloon->setForegroundRole(QPalette::ToolTipText);
    balloon->setBackgroundRole(QPalette::ToolTipBase);
    balloon->setFrameStyle(QFrame::Box | QFrame::Plain);
    balloon->setMargin(4);
    balloon->setTextFormat(Qt::PlainText);
    balloonTimer = new QTimer(this);
    balloonTimer->setSingleShot(true);
    balloonTimer->setInterval(kBalloonMilliseconds);
    connect(balloonTimer, &QTimer::timeout, balloon, &QWidget::hide);
}

int CIPAddressCtrl::GetAddress(uint32_t& address) const {
    address = 0;
    int filled = 0;
    for (int i = 0; i < 4; ++i) {
        int value = FieldValue(i);
        if (value >= 0) ++filled;
        address = (address << 8) | static_cast<uint32_t>(value < 0 ? 0 : value);
    }
    return filled;
}

int CIPAddressCtrl::GetAddress(uint8_t& field0, uint8_t& field1, uint8_t& field2, uint8_t& field3) const {
    uint32_t address = 0;
    int filled = GetAddress(address);
    field0 = static_cast<uint8_t>(address >> 24);
    field1 = static_cast<uint8_t>(address >> 16);
    field2 = static_cast<uint8_t>(address >> 8);
    field3 = static_cast<uint8_t>(address);
    return filled;
}

void CIPAddressCtrl::SetAddress(uint32_t address) {
    for (int i = 0; i < 4; ++i) fields[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFF));
}

void CIPAddressCtrl::ClearAddress() {
    for (QLineEdit* field : fields) field->clear();
}

bool CIPAddressCtrl::IsBlank() const {
    for (QLineEdit* field : fields)
        if (!field->text().isEmpty()) return false;
    return true;
}

int CIPAddressCtrl::IndexOf(QObject* field) const {
    for (int i = 0; i < 4; ++i)
        if (fields[i] == field) return i;
    return -1;
}

int CIPAddressCtrl::FieldValue(int index) const {
    const QString text = fields[index]->text();
    if (text.isEmpty()) return -1;
    return std::min(text.toInt(), 255);
}

// A field's text was changed by the user: values above 255 become 255 (and
// the user is told), a third digit typed at the end moves on, and the
// change is reported.
void CIPAddressCtrl::TakeEdit(int index) {
    QLineEdit* field = fields[index];
    const QString text = field->text();
    if (!text.isEmpty() && text.toInt() > 255) {
        field->setText(QStringLiteral("255"));
        TellLargest(index);
    }
    emit fieldChanged(index, FieldValue(index));
    if (text.size() == 3 && field->cursorPosition() == 3 && index < 3) MoveToField(index + 1, true);
}

void CIPAddressCtrl::MoveToField(int index, bool selectAll) {
    QLineEdit* field = fields[index];
    field->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        field->selectAll();
    else
        field->setCursorPosition(field->text().size());
}

// "007" is shown as "7" once the caret leaves the field.
void CIPAddressCtrl::NormaliseField(int index) {
    int value = FieldValue(index);
    if (value >= 0 && fields[index]->text() != QString::number(value)) fields[index]->setText(QString::number(value));
}

// A balloon under the field: the value typed there was too large.
void CIPAddressCtrl::TellLargest(int index) { Tell(index, tr(kLargestValueText)); }

void CIPAddressCtrl::Tell(int index, const QString& text) {
    QLineEdit* field = fields[index];
    balloon->setPalette(QPalette());
    balloon->setText(text);
    balloon->adjustSize();
    balloon->move(field->mapToGlobal(QPoint(0, field->height() + 2)));
    balloon->show();
    balloonTimer->start();
}

// A whole dotted address pasted into a field fills all four; a number goes
// into the field like typed digits; anything else is not taken.
bool CIPAddressCtrl::PasteAddress(QClipboard::Mode mode) {
    const QString text = QApplication::clipboard()->text(mode).trimmed();
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
    if (number.match(text).hasMatch()) return false;
    // What is not taken is said, under the field that has the focus.
    const auto refuse = [this] {
        for (int i = 0; i < 4; ++i)
            if (fields[i]->hasFocus()) Tell(i, tr(kRejectedPasteText));
        return true;
    };
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return refuse();
    for (const QString& part : parts)
        if (!number.match(part).hasMatch() || part.toInt() > 255) return refuse();
    for (int i = 0; i < 4; ++i) {
        const QString value = QString::number(parts[i].toInt());
        if (fields[i]->text() == value) continue;
        fields[i]->setText(value);
        emit fieldChanged(i, value.toInt());
    }
    MoveToField(3, false);
    return true;
}

QString CIPAddressCtrl::AddressText() const {
    if (IsBlank()) return QString();
    QStringList parts;
    for (int i = 0; i < 4; ++i) parts << QString::number(std::max(FieldValue(i), 0));
    return parts.join(QLatin1Char('.'));
}

void CIPAddressCtrl::ShowFieldMenu(int index, const QPoint& position) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("&Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!IsBlank());
    QAction* paste = menu.addAction(tr("&Paste"));
    paste->setShortcut(QKeySequence::Paste);
    paste->setEnabled(!QApplication::clipboard()->text().trimmed().isEmpty());
    QAction* chosen = menu.exec(fields[index]->mapToGlobal(position));
    if (chosen == copy) {
        QApplication::clipboard()->setText(AddressText());
    } else if (chosen == paste) {
        fields[index]->setFocus(Qt::OtherFocusReason);
        // A single number goes into the field as if typed.
        if (!PasteAddress(QClipboard::Clipboard)) fields[index]->paste();
    }
}

bool CIPAddressCtrl::HandleKey(int index, QKeyEvent* key) {
    QLineEdit* field = fields[index];
    if (key->matches(QKeySequence::Paste)) return PasteAddress(QClipboard::Clipboard);
    switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
        // Moves on only from a field that holds a number; never into the text.
        if (index < 3 && !field->text().isEmpty()) MoveToField(index + 1, true);
        return true;
    case Qt::Key_Backspace:
        if (index > 0 && field->text().isEmpty()) {
            MoveToField(index - 1, false);
            return true;
        }
        return false;
    case Qt::Key_Left:
        if (index > 0 && field->cursorPosition() == 0 && !field->hasSelectedText() &&
            key->modifiers() == Qt::NoModifier) {
            MoveToField(index - 1, false);
            return true;
        }
        return false;
    case Qt::Key_Right:
        if (index < 3 && field->cursorPosition() == field->text().size() && !field->hasSelectedText() &&
            key->modifiers() == Qt::NoModifier) {
            fields[index + 1]->setFocus(Qt::OtherFocusReason);
            fields[index + 1]->setCursorPosition(0);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
    const int index = IndexOf(watched);
    if (index >= 0) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (HandleKey(index, static_cast<QKeyEvent*>(event))) return true;
            break;
        case QEvent::MouseButtonRelease:
            // The middle button pastes the primary selection where the
            // platform has one; the field then has the focus, as with Ctrl+V.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
                QApplication::clipboard()->supportsSelection()) {
                fields[index]->setFocus(Qt::MouseFocusReason);
                if (PasteAddress(QClipboard::Selection)) return true;
            }
            break;
        case QEvent::FocusIn:
            update();
            break;
        case QEvent::FocusOut:
            NormaliseField(index);
            if (!isAncestorOf(QApplication::focusWidget())) balloon->hide();
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shift+Tab from a later field leaves the entry like Shift+Tab from the
// first one, instead of landing on the first field.
bool CIPAddressCtrl::focusNextPrevChild(bool next) {
    if (!next) {
        for (int i = 1; i < 4; ++i) {
            if (fields[i]->hasFocus()) {
                fields[0]->setFocus(Qt::BacktabFocusReason);
                break;
            }
        }
    }
    return QWidget::focusNextPrevChild(next);
}

// The frame of a line edit, with the focus shown on it while any field has
// the focus.
void CIPAddressCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (isAncestorOf(QApplication::focusWidget())) option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}
