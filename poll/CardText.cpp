// SPDX-License-Identifier: BSD-3-Clause
#include "CardText.h"

#include <cstdio>

std::string UptimeText(uint32_t ticks) {
    // Ticks are hundredths of a second and the division drops the remainder: 27030600 ticks give
    // 270306 s, which is 3 days, then 270306/3600 % 24 = 3, 4505 % 60 = 5 and 6 seconds, so "3
    // days, 03:05:06".
    const uint32_t seconds = ticks / 100;
    const uint32_t days = seconds / 86400;
    char text[48];
    // The singular is used only for exactly one day, so zero days reads "0 days".
    snprintf(text, sizeof text, "%u %s, %02u:%02u:%02u", days, days == 1 ? "day" : "days", seconds / 3600 % 24,
             seconds / 60 % 60, seconds % 60);
    return text;
}

std::string VendorText(const DeviceCard& card, const EnterpriseNames& names) {
    const std::optional<uint32_t> enterprise = EnterpriseOf(card.sysObjectId);
    if (!enterprise) return "";
    const std::optional<std::string> name = names.Name(*enterprise);
    return name ? *name : std::to_string(*enterprise);
}

// All three must hold: boots 1 with 120 s gives true, while boots 2 or 3600 s gives false.
bool BootsMayNotBeKept(const DeviceCard& card) {
    return card.engineKnown && card.engineBoots <= kFreshEngineBoots && card.engineTime < kFreshEngineSeconds;
}

// The six device lines are always present, even with an empty value; the engine lines come only
// when the engine is known, and its enterprise, format and data lines only when the ID decodes.
std::vector<std::pair<std::string, std::string>> CardLines(const DeviceCard& card, const EnterpriseNames& names) {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("Name", card.name);
    std::string vendor;
    if (const std::optional<uint32_t> enterprise = EnterpriseOf(card.sysObjectId))
        vendor = EnterpriseText(names, *enterprise);
    lines.emplace_back("Vendor", vendor);
    lines.emplace_back("Object ID", card.sysObjectId);
    lines.emplace_back("Uptime", card.uptimeKnown ? UptimeText(card.uptimeTicks) : "");
    lines.emplace_back("Contact", card.contact);
    lines.emplace_back("Location", card.location);
    if (card.engineKnown) {
        const EngineIdParts parts = DecodeEngineId(card.engineId.data(), card.engineId.size());
        lines.emplace_back("Engine ID", HexText(card.engineId));
        if (parts.valid) {
            lines.emplace_back("Engine enterprise", EnterpriseText(names, parts.enterprise));
            std::string format = parts.format;
            // The code is appended only when it is not negative, as in "name (3)".
            if (parts.formatCode >= 0) format += " (" + std::to_string(parts.formatCode) + ")";
            lines.emplace_back("Engine format", format);
            lines.emplace_back("Engine data", parts.data);
        }
        lines.emplace_back("Engine boots", std::to_string(card.engineBoots));
        std::string time = std::to_string(card.engineTime) + " s";
        if (BootsMayNotBeKept(card)) time += std::string(" (") + kBootsNotKept + ")";
        lines.emplace_back("Engine time", time);
    }
    return lines;
}
