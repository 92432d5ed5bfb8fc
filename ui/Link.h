// The logo area of the main dialog: a framed picture area that shows the
// pointing hand and reports clicks.  The dialog paints the picture itself.
#pragma once

#include <QCursor>
#include <QFrame>

class CLink : public QFrame {
    Q_OBJECT

public:
    explicit CLink(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCursor m_hCursor;
    bool pressed = false;
};
