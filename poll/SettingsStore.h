// The one stored setting: the UDP port of the local SNMP proxy.
#pragma once

#include <cstdint>

// The process-wide proxy port: 4747 until a read of the setting replaces it.
extern uint32_t SnmpProxyPort;

// Reads a 32-bit unsigned value named `valueName` from the system
// configuration stored under `keyPath` (for example "Software\\Harlund\\Ostvale").
// Gives true and fills `target` when the value is there and readable;
// otherwise gives false and leaves `target` as it was.  Never writes.
bool ReadRegistryDword(const char* keyPath, const char* valueName, uint32_t& target);
