// SPDX-License-Identifier: BSD-3-Clause
// Debian's snmpd and the pysnmp agent (tests/fixtures/pysnmp_agent.py, run
// with /usr/bin/python3) side by side, for the tests that poll the same
// users on both.
#pragma once

#include "ChildProcess.h"
#include "SnmpdAgent.h"

#include <memory>
#include <string>
#include <vector>

class AgentPair {
public:
    // Starts snmpd with `snmpd` and the pysnmp agent with `pysnmpOptions`
    // (what follows the script on its command line) and waits until both
    // listen; false, with Error(), when either does not come up.
    bool Start(const SnmpdAgent::Options& snmpd, const std::vector<std::string>& pysnmpOptions);
    const std::string& Error() const { return error; }

private:
    std::unique_ptr<SnmpdAgent> snmpd;
    TempDir dir;
    ChildProcess python;
    std::string error;
};
