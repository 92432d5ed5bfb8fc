// SPDX-License-Identifier: BSD-3-Clause
// Why a poll failed, as a short token that scripts can match: one token for
// each kind of failure that `FailureReason` words, stable across releases
// (the words may change, the tokens do not).  The manual page lists them.
#pragma once

#include "FailureReason.h"

#include <vector>

// The token for what the poll saw; null when the GET was answered without
// error status.
const char* ReasonCode(const PollObservation& seen);

// Every token ReasonCode can give, in the order the manual page lists them.
const std::vector<const char*>& ReasonCodes();
