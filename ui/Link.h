// SPDX-License-Identifier: BSD-3-Clause
// The logo area of the main dialog: the maker's logo stretched over a framed
// area that shows the pointing hand, names its web address as a tooltip and
// reports clicks.  It is a link for the keyboard and screen readers too: it
// takes the focus, Enter or Space opens it, and it says what it opens.
#pragma once

#include <QCursor>
#include <QFrame>
#include <QImage>

class CLink : public QFrame {
    Q_OBJECT

public:
    explicit CLink(QWidget* parent = nullptr);

    // The picture, stretched into the whole area (its proportions are not
    // kept); the frame is drawn over it.
    void SetPicture(const QImage& picture);
    // The address a click opens, shown as the tooltip; `what` names it for
    // screen readers ("Brenvik web site"), with the address.
    void SetAddress(const QString& address, const QString& what = QString());

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QCursor m_hCursor;
    QImage picture;
    bool pressed = false;
};
