// SPDX-License-Identifier: BSD-3-Clause
#include "BrenvikApp.h"

#include <cstdio>
#include <cstring>

#ifndef BRENVIK_VERSION
// The version printed by --version when the build defines none.
#define BRENVIK_VERSION "unknown"
#endif

namespace {

const char* const kHelp =
    "Usage: brenvik [--help] [--version] [Qt options]\n"
    "Opens the dialog that checks whether a device answers ICMP echo and SNMP.\n"
    "\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Other options are Qt's (for example -platform NAME). Polls without a window:\n"
    "brenvik-poll(1). More in brenvik(1).\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window system is looked for: they need no display.
    for (int i = 1; i < argc; ++i) {
        // The first of these options, read from the left, decides: "--version --help" prints only
        // the version.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            // Exits with 1 when flushing or writing stdout failed, so a lost help text is not
            // reported as success.
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("brenvik %s\n", BRENVIK_VERSION);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }
    // Every argument, Qt's included, goes on to CBrenvikApp; what InitInstance returns becomes the
    // exit status.
    CBrenvikApp app(argc, argv);
    return app.InitInstance();
}
