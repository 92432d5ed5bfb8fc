// SPDX-License-Identifier: BSD-3-Clause
#include "Link.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

// What a screen reader makes of the logo: a link, named by what it opens,
// that its press action follows.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(CLink* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) emit static_cast<CLink*>(widget())->clicked();
    }
};

QAccessibleInterface* LinkAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CLink") && object != nullptr && object->isWidgetType())
        return new LinkAccessible(static_cast<CLink*>(object));
    return nullptr;
}

}  // namespace

CLink::CLink(QWidget* parent) : QFrame(parent), m_hCursor(Qt::PointingHandCursor) {
    static const bool factoryInstalled = (QAccessible::installFactory(LinkAccessibleFactory), true);
    Q_UNUSED(factoryInstalled);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setCursor(m_hCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void CLink::SetPicture(const QImage& image) {
    picture = image;
    update();
}

void CLink::SetAddress(const QString& address, const QString& what) {
    setToolTip(address);
    setAccessibleName(what.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(what, address));
}

void CLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), picture, picture.rect());
    }
    drawFrame(&painter);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = contentsRect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CLink::mousePressEvent(QMouseEvent* event) {
    pressed = event->button() == Qt::LeftButton;
    event->accept();
}

// The second press of a double-click starts no click of its own: a
// double-click opens the address once, like a single click.
void CLink::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed = false;
    event->accept();
}

// A click is a press and a release of the left button, both over the logo.
void CLink::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed = false;
    event->accept();
    if (click) emit clicked();
}

// Enter or Space on the focused link opens it, as a click does; Enter does
// not reach the dialog's default button then.
void CLink::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            event->accept();
            if (!event->isAutoRepeat()) emit clicked();
            return;
        }
        break;
    default:
        break;
    }
    QFrame::keyPressEvent(event);
}

void CLink::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    update();
}

void CLink::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    update();
}
