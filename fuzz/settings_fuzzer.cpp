// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the settings file parser (ReadRegistryDword): the
// input is the file's contents, read through the same lookup a poll uses
// ($XDG_CONFIG_DIRS pointing at a private directory).  A value read must be
// what one of the file's lines states.
#include "SettingsStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dir, vendor, path;

void RemoveFiles() {
    unlink(path.c_str());
    rmdir(vendor.c_str());
    rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char temp[] = "/tmp/brenvik-settings-fuzz-XXXXXX";
    if (mkdtemp(temp) == nullptr) abort();
    dir = temp;
    setenv("XDG_CONFIG_DIRS", temp, 1);
    vendor = dir + "/Harlund";
    if (mkdir(vendor.c_str(), 0700) != 0) abort();
    path = vendor + "/Ostvale.conf";
    atexit(RemoveFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, out) != size) abort();
    fclose(out);
    uint32_t value = 0xfffffffe;
    if (ReadRegistryDword("Software\\Harlund\\Ostvale", "SNMPProxyPort", value)) {
        // Whatever was read is written in the file in decimal.
        const std::string digits = std::to_string(value);
        if (std::string(reinterpret_cast<const char*>(data), size).find(digits) == std::string::npos) abort();
    }
    return 0;
}
