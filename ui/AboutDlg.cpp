// SPDX-License-Identifier: BSD-3-Clause
#include "AboutDlg.h"

#include "DialogBuilder.h"

#include <QPushButton>

CAboutDlg::CAboutDlg(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    // CustomizeWindowHint leaves only the hints listed here: a title, the system menu and a close
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const BuiltDialog built = BuildDialog(*this, kAboutDialogTemplate, icon);
    // If the template has no OK item, or it is no push button, the box can still be closed from
    // its frame.
    if (auto* ok = qobject_cast<QPushButton*>(built.items.value(IDOK))) {
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        ok->setFocus();
    }
}
