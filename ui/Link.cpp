// SPDX-License-Identifier: BSD-3-Clause
#include "Link.h"

#include <QMouseEvent>
#include <QPainter>

CLink::CLink(QWidget* parent) : QFrame(parent), m_hCursor(Qt::PointingHandCursor) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setCursor(m_hCursor);
}

void CLink::SetPicture(const QImage& image) {
    picture = image;
    update();
}

void CLink::SetAddress(const QString& address) { setToolTip(address); }

void CLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), picture, picture.rect());
    }
    drawFrame(&painter);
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
