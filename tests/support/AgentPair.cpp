// SPDX-License-Identifier: BSD-3-Clause
#include "AgentPair.h"

// snmpd is started first, so if it fails, the pysnmp agent is never launched. A pysnmp failure
// carries that agent's log from pysnmp.log in the error.
bool AgentPair::Start(const SnmpdAgent::Options& options, const std::vector<std::string>& pysnmpOptions) {
    snmpd = std::make_unique<SnmpdAgent>(options);
    if (!snmpd->Start()) {
        error = snmpd->Error();
        return false;
    }
    std::vector<std::string> argv = {"/usr/bin/python3", FixturesDir() + "/pysnmp_agent.py"};
    argv.insert(argv.end(), pysnmpOptions.begin(), pysnmpOptions.end());
    if (!python.Start(argv, {}, dir.File("pysnmp.log")) || !python.WaitForLog("pysnmp agent ready", 20000)) {
        error = "pysnmp agent did not come up: " + python.Log();
        return false;
    }
    return true;
}
