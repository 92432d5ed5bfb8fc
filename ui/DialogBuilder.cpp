// SPDX-License-Identifier: BSD-3-Clause
#include "DialogBuilder.h"

#include "IPAddressCtrl.h"
#include "Link.h"

#include <algorithm>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseX = std::max(1, (alphabet / 26 + 1) / 2);
    baseY = std::max(1, metrics.height());
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

namespace {

// The status pane's frame, drawn around the text pane by a widget of its
// own: the pane keeps a pixel clear of it on every side, so that at a
// fractional scale neither its text area nor its scroll bar paints over a
// rounded frame row.  The frame shows the focus while the pane has it; the
// pane alone takes the focus (a focus proxy would make the unnamed frame
// look focused to screen readers too).
class StatusFrame : public QWidget {
public:
    explicit StatusFrame(QWidget* parent) : QWidget(parent) {
        setBackgroundRole(QPalette::Base);
        pane = new QPlainTextEdit(this);
        pane->setFrameShape(QFrame::NoFrame);
        pane->installEventFilter(this);
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 1;
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(frame, frame, frame, frame);
        layout->addWidget(pane);
    }
    QPlainTextEdit* pane;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == pane && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
        return QWidget::eventFilter(watched, event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        pane->setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionFrame option;
        option.initFrom(this);
        option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        if (pane->hasFocus()) option.state |= QStyle::State_HasFocus;
        option.state &= ~QStyle::State_ReadOnly;
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    }
};

// Tab and Shift+Tab into a group of radio buttons land on its checked one;
// Shift+Tab from a button of the group leaves the group, as Tab does.
class RadioGroupFocus : public QObject {
public:
    explicit RadioGroupFocus(QButtonGroup* group) : QObject(group), group(group) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && IsBacktab(*static_cast<QKeyEvent*>(event))) {
            // The control before the group in the tab order, skipping the
            // group's other buttons (which would only send the focus back
            // to the checked one).
            auto* from = static_cast<QWidget*>(watched);
            for (QWidget* w = from->previousInFocusChain(); w != from; w = w->previousInFocusChain()) {
                if (InGroup(w) || !TakesTab(w, from->window())) continue;
                w->setFocus(Qt::BacktabFocusReason);
                return true;
            }
            return false;
        }
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            QAbstractButton* checked = group->checkedButton();
            if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && checked &&
                checked != watched && checked->isEnabled() && checked->isVisible())
                checked->setFocus(reason);
        }
        return false;
    }

private:
    static bool IsBacktab(const QKeyEvent& key) {
        return key.key() == Qt::Key_Backtab || (key.key() == Qt::Key_Tab && (key.modifiers() & Qt::ShiftModifier));
    }
    bool InGroup(const QWidget* w) const {
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        return button != nullptr && group->buttons().contains(const_cast<QAbstractButton*>(button));
    }
    // What Tab can land on in `window`, as Qt's own tab order judges it.
    static bool TakesTab(const QWidget* w, const QWidget* window) {
        return w->window() == window && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
               w->focusProxy() == nullptr && w->isVisibleTo(window) && w->isEnabled();
    }
    QButtonGroup* group;
};

// The radio buttons of one group, held by a widget that draws nothing, so
// that screen readers have the group and its name.
class RadioGroupBox : public QWidget {
public:
    explicit RadioGroupBox(QWidget* parent) : QWidget(parent) {
        static const bool factoryInstalled = (QAccessible::installFactory(Factory), true);
        Q_UNUSED(factoryInstalled);
    }

private:
    static QAccessibleInterface* Factory(const QString&, QObject* object) {
        if (auto* box = dynamic_cast<RadioGroupBox*>(object)) return new QAccessibleWidget(box, QAccessible::Grouping);
        return nullptr;
    }
};

// Makes the control `c` on `parent`, at `origin` in the dialog; `item` is
// what the dialog binds its id to, when that is not the control itself (the
// text pane inside its frame).
QWidget* MakeControl(QDialog& dialog, QWidget* parent, QPoint origin, const ControlTemplate& c, const QIcon& icon,
                     const DialogUnits& units, QWidget*& item) {
    const QString text = QString::fromUtf8(c.text);
    const QRect rect = units.Rect(c.x, c.y, c.width, c.height).translated(-origin);
    QWidget* w = nullptr;
    switch (c.kind) {
    case ControlKind::AddressEntry:
        w = new CIPAddressCtrl(&dialog);
        break;
    case ControlKind::RadioButton:
        w = new QRadioButton(text, parent);
        break;
    case ControlKind::Edit:
    case ControlKind::PasswordEdit: {
        auto* edit = new QLineEdit(&dialog);
        if (c.kind == ControlKind::PasswordEdit) edit->setEchoMode(QLineEdit::Password);
        w = edit;
        break;
    }
    case ControlKind::DropList: {
        auto* combo = new QComboBox(&dialog);
        const ListItems items = DropListItems(c.id);
        for (std::size_t i = 0; i < items.count; ++i) {
            combo->addItem(QString::fromUtf8(items.items[i]));
            if (items.tips != nullptr && items.tips[i] != nullptr)
                combo->setItemData(int(i), QString::fromUtf8(items.tips[i]), Qt::ToolTipRole);
        }

        // The template's height is the open list's: the closed box (about 14
        // dialog units) and rows of about 11 each.
        combo->setMaxVisibleItems(std::max(1, (c.height - 14) / 11));
        w = combo;
        break;
    }
    case ControlKind::DefaultButton:
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, &dialog);
        button->setDefault(c.kind == ControlKind::DefaultButton);
        w = button;
        break;
    }
    case ControlKind::Label: {
        auto* label = new QLabel(text, &dialog);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = label;
        break;
    }
    case ControlKind::Logo:
        w = new CLink(&dialog);
        break;
    case ControlKind::StatusPane: {
        auto* framed = new StatusFrame(&dialog);
        QPlainTextEdit* pane = framed->pane;
        item = pane;
        pane->setReadOnly(true);
        pane->setTabChangesFocus(true);
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        pane->setPlainText(text);
        w = framed;
        break;
    }
    case ControlKind::Icon: {
        auto* picture = new QLabel(&dialog);
        picture->setPixmap(icon.pixmap(rect.size()));
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = picture;
        break;
    }
    }

    QRect geometry = rect;
    if (c.kind == ControlKind::DropList) {
        // The template gives the open list's height; closed, the box is as
        // tall as its style makes it.
        geometry.setHeight(w->sizeHint().height());
    } else if (c.kind == ControlKind::Label || c.kind == ControlKind::RadioButton) {
        // A text wider in this font than in the template's is not cut off.
        geometry.setWidth(std::max(geometry.width(), w->sizeHint().width()));
    }
    w->setGeometry(geometry);
    if (!c.tabStop && w->focusPolicy() != Qt::NoFocus && c.kind != ControlKind::RadioButton)
        w->setFocusPolicy(Qt::ClickFocus);
    w->setVisible(c.visible);
    w->setEnabled(c.enabled);
    return w;
}

}  // namespace

BuiltDialog BuildDialog(QDialog& dialog, const DialogTemplate& tmpl, const QIcon& icon) {
    BuiltDialog built;
    const DialogUnits units(dialog.font());
    QButtonGroup* group = nullptr;
    RadioGroupFocus* groupFocus = nullptr;
    RadioGroupBox* box = nullptr;
    for (std::size_t i = 0; i < tmpl.count; ++i) {
        const ControlTemplate& c = tmpl.controls[i];
        if (c.group) group = nullptr;
        if (c.kind == ControlKind::RadioButton && group == nullptr) {
            // The group's box covers its buttons, made before them so that
            // they keep their place in the tab order.
            QRect area;
            for (std::size_t j = i; j < tmpl.count && tmpl.controls[j].kind == ControlKind::RadioButton &&
                                    (j == i || !tmpl.controls[j].group);
                 ++j) {
                const ControlTemplate& b = tmpl.controls[j];
                area |= units.Rect(b.x, b.y, b.width, b.height);
            }
            box = new RadioGroupBox(&dialog);
            box->setGeometry(area);
            built.radioBoxes.insert(c.id, box);
        }
        QWidget* item = nullptr;
        const bool inBox = c.kind == ControlKind::RadioButton;
        QWidget* w = MakeControl(dialog, inBox ? static_cast<QWidget*>(box) : &dialog, inBox ? box->pos() : QPoint(), c, icon, units, item);
        if (c.kind == ControlKind::RadioButton) {
            if (group == nullptr) {
                group = new QButtonGroup(&dialog);
                groupFocus = new RadioGroupFocus(group);
                built.radioGroups.insert(c.id, group);
            }
            group->addButton(static_cast<QRadioButton*>(w), c.id);
            w->installEventFilter(groupFocus);
            // A text wider in this font than in the template's widens the box.
            box->resize(box->size().expandedTo(QSize(w->geometry().right() + 1, w->geometry().bottom() + 1)));
        }
        if (c.id != IDC_STATIC) built.items.insert(c.id, item != nullptr ? item : w);
    }
    dialog.setWindowTitle(QString::fromUtf8(tmpl.caption));
    dialog.setFixedSize(units.Size(tmpl.width, tmpl.height));
    return built;
}
