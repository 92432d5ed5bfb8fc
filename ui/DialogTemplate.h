// SPDX-License-Identifier: BSD-3-Clause
// The dialogs' templates as plain data: every control with its id, kind,
// text, position and size in dialog units, and its state before the rules
// first run.  The widget layer builds the windows from these tables; nothing
// here depends on a window system.
#pragma once

#include <cstddef>

// Resource and command ids.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDC_STATIC = -1,

    IDM_ABOUTBOX = 0x0010,   // window-menu command of the About entry

    IDC_IPADDRESS = 1000,
    IDC_COMMUNITY = 1001,
    IDC_STATUS = 1002,
    IDC_USERNAME = 1003,
    IDC_LOGO = 1004,
    IDC_V1 = 1005,
    IDC_V2C = 1006,
    IDC_V3 = 1007,
    IDC_COMMUNITY_LABEL = 1008,
    IDC_USERNAME_LABEL = 1009,
    IDC_AUTHPROT_LABEL = 1010,
    IDC_AUTHPROT = 1011,
    IDC_PRIVPROT_LABEL = 1012,
    IDC_PRIVPROT = 1013,
    IDC_AUTHPASS = 1014,
    IDC_AUTHPASS_LABEL = 1015,
    IDC_PRIVPASS = 1016,
    IDC_PRIVPASS_LABEL = 1017,
};

enum class ControlKind {
    AddressEntry,    // four-field IPv4 address entry
    RadioButton,     // auto radio button
    Edit,            // single line, border, horizontal auto-scroll
    PasswordEdit,    // the same with masked characters
    DropList,        // drop-down list, not editable, not sorted
    DefaultButton,   // default push button
    PushButton,
    Label,           // static text, left-aligned
    Logo,            // framed, sunken, clickable picture area
    StatusPane,      // read-only multi-line text with vertical scroll bar
    Icon,            // the program icon
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, width, height;   // dialog units; a drop list's height is its open list's
    bool tabStop;
    bool group;                // starts a new group
    bool visible;
    bool enabled;
};

struct DialogTemplate {
    const char* caption;
    int width, height;         // client area in dialog units
    const ControlTemplate* controls;   // in tab order
    std::size_t count;
};

extern const DialogTemplate kMainDialogTemplate;
extern const DialogTemplate kAboutDialogTemplate;

// The initial items of a drop list, in list order (a position in the list is
// the value the dialog hands on); null count for other controls.
struct ListItems {
    const char* const* items;
    std::size_t count;
    const char* const* tips = nullptr;  // each item's tooltip (null: none), or null for the list
};
ListItems DropListItems(int controlId);

// Text of the window-menu entry that opens the About box.
extern const char* const kAboutMenuText;
// Text of the context-menu entry that runs the deeper diagnosis of a failed poll.
extern const char* const kDiagnoseMenuText;
// The same entry while a diagnosis runs: it stops it.
extern const char* const kStopDiagnosisMenuText;
// Text of the menu entry that shows the device card after a successful poll.
extern const char* const kDetailsMenuText;
// The maker's web site, opened from the logo.
extern const char* const kMakerWebAddress;
// What the logo opens, as screen readers name it (with the address).
extern const char* const kMakerWebSiteName;
// The name of the group of version buttons, for screen readers.
extern const char* const kVersionGroupName;
