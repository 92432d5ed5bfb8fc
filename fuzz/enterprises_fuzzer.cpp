// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the reader of the enterprise number table
// (EnterpriseNames): the input is the file's contents.  Every name read is
// one column: not empty, without a tab or a line end, and without blanks
// at either end.  The input is also taken as an object ID for EnterpriseOf.
#include "Enterprises.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string path;

void RemoveFile() { unlink(path.c_str()); }

void CheckName(const std::string& name) {
    if (name.empty() || name.front() == ' ' || name.back() == ' ') abort();
    if (name.find_first_of("\t\n") != std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char temp[] = "/tmp/brenvik-enterprises-fuzz-XXXXXX";
    const int fd = mkstemp(temp);
    if (fd < 0) abort();
    close(fd);
    path = temp;
    atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, out) != size) abort();
    fclose(out);
    const EnterpriseNames names(path);

    // Every line that starts with a number: its name, if the table has one.
    for (size_t start = 0; start < text.size();) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) stop = text.size();
        uint64_t number = 0;
        size_t i = start;
        while (i < stop && i - start < 10 && text[i] >= '0' && text[i] <= '9') number = number * 10 + (text[i++] - '0');
        if (i > start && number <= UINT32_MAX) {
            if (const auto name = names.Name(static_cast<uint32_t>(number))) {
                CheckName(*name);
                if (EnterpriseText(names, static_cast<uint32_t>(number)) !=
                    *name + " (" + std::to_string(number) + ")")
                    abort();
            }
        }
        start = stop + 1;
    }
    (void)EnterpriseOf(text);
    return 0;
}
