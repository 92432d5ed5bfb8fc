// SPDX-License-Identifier: BSD-3-Clause
// Drives the main dialog as a user does: keys into its edits and address
// entry, mouse clicks on its buttons, keyboard choices in its lists.
#pragma once

#include "BrenvikDlg.h"
#include "DialogTemplate.h"

#include <QString>

class QPlainTextEdit;

// Runs the steps, separated by blanks:
//   ip=10.0.0.1  v1 v2c v3  community=TEXT user=TEXT authpass=TEXT privpass=TEXT
//   auth=INDEX priv=INDEX  submit
// A step on a hidden or disabled control fails the current test; submit
// returns once the poll is over.
void Drive(CBrenvikDlg& dialog, const QString& steps);

// Types into whatever has the focus.
void TypeIntoFocus(const QString& text);

// Where keys go: the focus widget, or the window while none has the focus
// (as for a moment after a menu closes); the window is made active first,
// so that its shortcuts answer.
QWidget* KeyTarget(QWidget& window);

// Clicks a button where its text is, as a user does.
void ClickButton(QWidget* button);

QPlainTextEdit* StatusPane(CBrenvikDlg& dialog);
QString PaneText(CBrenvikDlg& dialog);
bool Shown(CBrenvikDlg& dialog, int id);
bool Enabled(CBrenvikDlg& dialog, int id);
