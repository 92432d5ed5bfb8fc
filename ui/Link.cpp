#include "Link.h"

#include <QMouseEvent>

CLink::CLink(QWidget* parent) : QFrame(parent), m_hCursor(Qt::PointingHandCursor) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setCursor(m_hCursor);
}

void CLink::mousePressEvent(QMouseEvent* event) {
    pressed = event->button() == Qt::LeftButton;
    event->accept();
}

// A click is a press and a release of the left button, both over the logo.
void CLink::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed = false;
    event->accept();
    if (click) emit clicked();
}
