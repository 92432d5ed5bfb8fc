// SPDX-License-Identifier: BSD-3-Clause
// Names of the IANA private enterprise numbers, read from the system's copy
// of the registry where one is installed (Debian's libwireshark-data has
// it); without one a number stays a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

// Where the system keeps the registry as "number<TAB>name" lines.
constexpr const char* kEnterprisesFile = "/usr/share/wireshark/enterprises.tsv";
// The environment variable that names another copy of it.
constexpr const char* kEnterprisesVariable = "BRENVIK_ENTERPRISES_FILE";

// Largest table read: the registry's copy is under 2 MB.
constexpr size_t kMaxEnterprisesFileSize = 16 << 20;

class EnterpriseNames {
public:
    // Reads the table at `path`; a missing or unreadable file, anything
    // but a regular file (a FIFO, a device) and a file larger than
    // kMaxEnterprisesFileSize give an empty table.  Lines that are not
    // "number, white space, name" are passed over; a tab after the name
    // ends it (what follows, such as a comment, is no part of it).
    explicit EnterpriseNames(const std::string& path);
    std::optional<std::string> Name(uint32_t enterprise) const;
    bool Empty() const { return names.empty(); }

    // The table of the system's copy, or of the file the environment
    // names; read once, on first use.
    static const EnterpriseNames& System();

private:
    std::unordered_map<uint32_t, std::string> names;
};

// "name (number)" when the table names it, else the number alone.
std::string EnterpriseText(const EnterpriseNames& names, uint32_t enterprise);

// The enterprise an object ID lies under (1.3.6.1.4.1.N...); none when it
// lies elsewhere.
std::optional<uint32_t> EnterpriseOf(const std::string& dottedOid);
