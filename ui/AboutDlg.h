// SPDX-License-Identifier: BSD-3-Clause
// The About box: the program icon, name and version, and the maker's notice.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(const QIcon& icon, QWidget* parent = nullptr);
};
