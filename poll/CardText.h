// SPDX-License-Identifier: BSD-3-Clause
// The device card in words: the labelled lines a poll of one device prints,
// and the facts a sweep gives per device.
#pragma once

#include "DeviceCard.h"
#include "Enterprises.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// An engine that has booted at most this often and has run for less than
// this many seconds may not keep its boot counter across restarts.
constexpr uint32_t kFreshEngineBoots = 1;
constexpr uint32_t kFreshEngineSeconds = 3600;
constexpr const char* kBootsNotKept = "boots may not be kept";

// "3 days, 04:05:06" from hundredths of a second.
std::string UptimeText(uint32_t ticks);

// The vendor behind the object ID's enterprise: its name where the table
// has one, else its number; empty when the ID is not under an enterprise.
std::string VendorText(const DeviceCard& card, const EnterpriseNames& names);

// Whether the engine's boots and time suggest a counter that is not kept.
bool BootsMayNotBeKept(const DeviceCard& card);

// The card as labelled lines: (label, value), in the order printed.
std::vector<std::pair<std::string, std::string>> CardLines(const DeviceCard& card, const EnterpriseNames& names);
