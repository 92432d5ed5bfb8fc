// SPDX-License-Identifier: BSD-3-Clause
// The one stored setting: the UDP port of the local SNMP proxy.
#pragma once

#include <cstddef>
#include <cstdint>

// The process-wide proxy port: 4747 until a read of the setting replaces it.
extern uint32_t SnmpProxyPort;

// Where the proxy port is stored.
constexpr const char* kSettingsKeyPath = "Software\\Harlund\\Ostvale";
constexpr const char* kProxyPortValueName = "SNMPProxyPort";

// Longest line of a settings file, line end not counted.
constexpr size_t kMaxSettingsLineLength = 1024;

// Reads the proxy port into SnmpProxyPort: what a front end does once at
// start, before any poll.  A missing or unreadable value, or one outside
// 1-65535, leaves the port as it was; gives whether it was read.
bool LoadSnmpProxyPort();

// Reads a 32-bit unsigned value named `valueName` from the system
// configuration stored under `keyPath` (for example "Software\\Harlund\\Ostvale").
// Gives true and fills `target` when the value is there and readable;
// otherwise gives false and leaves `target` as it was.  Never writes.
bool ReadRegistryDword(const char* keyPath, const char* valueName, uint32_t& target);
// The system configuration takes the registry's place: a key path such as
// "Software\Harlund\Ostvale" names the file "Harlund/Ostvale.conf" below the
// user's configuration directory ($XDG_CONFIG_HOME, ~/.config when unset or
// empty; not used when it is no absolute path), then below the system
// configuration directories ($XDG_CONFIG_DIRS, colon-separated, /etc/xdg
// when unset or empty; relative entries are skipped).
//
// Which file is read: the directories are tried in order, and the first one
// where the name opens for reading as a regular file decides; later ones are
// not looked at.  A location where nothing opens for reading (no such file,
// a dangling symbolic link, no permission) or something other than a regular
// file (a directory, a FIFO) does not count: the search moves on.
//
// File format, one value a line:
//     # a comment
//     SNMPProxyPort=5000
// Blanks and tabs around the name and the value are ignored, and so is a
// carriage return at the end of a line.  Blank lines and lines starting
// with '#' or ';' are comments; other lines without '=' are ignored.  The
// key's values are those above the first section header ("[Name]" on a
// line of its own): a section is another key, and the read ends there.  Names
// are matched without regard to case, as registry value names are; the
// first line with the name decides.  A 32-bit value is written in decimal
// digits only and must not exceed 4294967295; anything else counts as
// unreadable.  A line longer than kMaxSettingsLineLength bytes, or holding a
// NUL byte, is invalid and skipped as a whole: it names nothing, so a later
// line may still give the value.  The file is read line by line; memory
// stays within one line's limit whatever the file holds.
