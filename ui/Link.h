// SPDX-License-Identifier: BSD-3-Clause
// The logo area of the main dialog: the maker's logo stretched over a framed
// area that shows the pointing hand, names its web address as a tooltip and
// reports clicks.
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
    // The address a click opens, shown as the tooltip.
    void SetAddress(const QString& address);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCursor m_hCursor;
    QImage picture;
    bool pressed = false;
};
