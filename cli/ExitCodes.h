// SPDX-License-Identifier: BSD-3-Clause
// brenvik-poll's exit status, the same for the poll of one device and for a
// sweep (where "answered" means every device answered).
#pragma once

enum ExitCode : int {
    kExitAnswered = 0,     // the GET was answered (a sweep: by every device)
    kExitNotAnswered = 1,  // it was not (a sweep: not by every device)
    kExitUsage = 2,        // a usage error, printed; nothing was sent
    kExitOutput = 3,       // the output could not be written
};
