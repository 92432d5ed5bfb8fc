// SPDX-License-Identifier: BSD-3-Clause
// The holder of the status text that a poll writes: the dialog in the
// desktop program, a plain text buffer in the command-line front end.
// Lines end with "\r\n"; a phase text is completed on its line by the
// result text appended after it.
#pragma once

#include <string>

class StatusTextHolder {
public:
    // The whole status text becomes `text`.
    virtual void ReplaceStatus(const std::string& text) = 0;
    // `text` is added at the end of the status text.
    virtual void AppendStatus(const std::string& text) = 0;
    // Shows the status text at once, although the caller keeps the thread.
    virtual void RefreshStatus() = 0;

protected:
    ~StatusTextHolder() = default;
};
