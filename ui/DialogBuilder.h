// SPDX-License-Identifier: BSD-3-Clause
// Builds a dialog's controls from its template: each control at its place in
// dialog units, converted to pixels from the dialog font's metrics as dialog
// units are, so the layout keeps its proportions at any font size and DPI.
#pragma once

#include "DialogTemplate.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QRect>

class QButtonGroup;
class QDialog;
class QWidget;

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int X(int units) const { return (units * baseX + 2) / 4; }
    int Y(int units) const { return (units * baseY + 4) / 8; }
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }

private:
    int baseX;   // average character width in pixels
    int baseY;   // character height in pixels
};

struct BuiltDialog {
    QHash<int, QWidget*> items;                 // controls that have an id
    QHash<int, QButtonGroup*> radioGroups;      // by the id of the group's first button
    QHash<int, QWidget*> radioBoxes;            // the widget that holds each group's buttons, likewise
};

// Creates the controls of `tmpl` on `dialog`, in template (and so tab) order,
// with their texts, list items, initial visibility and enabled state, and
// gives the dialog its caption and fixed client size.  `icon` is what icon
// controls show.
BuiltDialog BuildDialog(QDialog& dialog, const DialogTemplate& tmpl, const QIcon& icon);
