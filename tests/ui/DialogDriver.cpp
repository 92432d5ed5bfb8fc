// SPDX-License-Identifier: BSD-3-Clause
#include "DialogDriver.h"

#include "IPAddressCtrl.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// Fails the current test, naming the control id, when the control is hidden within the dialog or
// disabled; the keys then go straight to the edit, wherever the focus is.
void TypeInto(CBrenvikDlg& dialog, int id, const QString& text) {
    QWidget* edit = dialog.GetDlgItem(id);
    QVERIFY2(edit && edit->isVisibleTo(&dialog) && edit->isEnabled(), qPrintable(QString::number(id)));
    QTest::keyClicks(edit, text);
}

// Home, then one Down per step, picks the entry as the keyboard does: auth=2 is Home and two
// Downs, and the compare proves the list really reached index 2.
void Choose(CBrenvikDlg& dialog, int id, int index) {
    auto* combo = qobject_cast<QComboBox*>(dialog.GetDlgItem(id));
    QVERIFY2(combo && combo->isVisibleTo(&dialog) && combo->isEnabled(), qPrintable(QString::number(id)));
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), index);
}

}  // namespace

// The focus is looked up for every character, so moves between the address fields are followed;
// characters outside Latin-1 do not survive toLatin1.
void TypeIntoFocus(const QString& text) {
    for (QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, c.toLatin1());
    }
}

QWidget* KeyTarget(QWidget& window) {
    // A window's shortcuts answer only while it is the active window, which
    // it becomes again a moment after a menu closes.
    if (!window.isActiveWindow()) {
        window.activateWindow();
        QTest::qWaitForWindowActive(&window);
    }
    QWidget* focused = QApplication::focusWidget();
    // Falls back to the window while no widget has the focus.
    return focused != nullptr ? focused : &window;
}

void ClickButton(QWidget* button) {
    QVERIFY(button && button->isVisible());
    // Clicks 6 pixels in from the left edge, halfway down, instead of at the center.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
}

void Drive(CBrenvikDlg& dialog, const QString& steps) {
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The key is the text before the first '='; the value is all after it, so "community=a=b"
        // gives "a=b", and a step with no '=', such as "submit", has an empty value.
        const QString key = step.section(QLatin1Char('='), 0, 0);
        const QString value = step.section(QLatin1Char('='), 1);
        if (key == QLatin1String("ip")) {
            auto* entry = qobject_cast<CIPAddressCtrl*>(dialog.GetDlgItem(IDC_IPADDRESS));
            QVERIFY(entry);
            // Clicking field 0 puts the focus there, so the typed dots then move through the
            // fields.
            QTest::mouseClick(entry->Field(0), Qt::LeftButton);
            TypeIntoFocus(value);
        } else if (key == QLatin1String("v1")) {
            ClickButton(dialog.GetDlgItem(IDC_V1));
        } else if (key == QLatin1String("v2c")) {
            ClickButton(dialog.GetDlgItem(IDC_V2C));
        } else if (key == QLatin1String("v3")) {
            ClickButton(dialog.GetDlgItem(IDC_V3));
        } else if (key == QLatin1String("community")) {
            TypeInto(dialog, IDC_COMMUNITY, value);
        } else if (key == QLatin1String("user")) {
            TypeInto(dialog, IDC_USERNAME, value);
        } else if (key == QLatin1String("authpass")) {
            TypeInto(dialog, IDC_AUTHPASS, value);
        } else if (key == QLatin1String("privpass")) {
            TypeInto(dialog, IDC_PRIVPASS, value);
        } else if (key == QLatin1String("auth")) {
            // value.toInt() gives 0 for anything that is not a number.
            Choose(dialog, IDC_AUTHPROT, value.toInt());
        } else if (key == QLatin1String("priv")) {
            Choose(dialog, IDC_PRIVPROT, value.toInt());
        } else if (key == QLatin1String("submit")) {
            QWidget* submit = dialog.GetDlgItem(IDOK);
            QVERIFY2(submit && submit->isEnabled(), "Submit is disabled");
            ClickButton(submit);
            // Waits up to 20 s for the poll to end, so the pane holds its final text.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.Polling(), 20000);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        // A failed check in a helper returns only from that helper, so the state of the test is
        // checked after each step and the steps stop at the first failure.
        if (QTest::currentTestFailed()) return;
    }
}

QPlainTextEdit* StatusPane(CBrenvikDlg& dialog) {
    return qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(IDC_STATUS));
}

QString PaneText(CBrenvikDlg& dialog) {
    QPlainTextEdit* pane = StatusPane(dialog);
    // An empty string when the status control is not a plain-text pane.
    return pane ? pane->toPlainText() : QString();
}

// Visible relative to the dialog, so this also holds while the dialog itself is hidden.
bool Shown(CBrenvikDlg& dialog, int id) {
    QWidget* w = dialog.GetDlgItem(id);
    return w && w->isVisibleTo(&dialog);
}

// False for an id with no control.
bool Enabled(CBrenvikDlg& dialog, int id) {
    QWidget* w = dialog.GetDlgItem(id);
    return w && w->isEnabled();
}
