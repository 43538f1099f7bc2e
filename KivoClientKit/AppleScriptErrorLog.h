#pragma once
// The debug-log lines of a failed privileged or Spotlight script: a header, the error's message,
// its number and a footer (a missing message or number leaves its line out).
#include <string>
#include <vector>

#include "Platform/system/AppleScript.h"

namespace kivo {

class AppleScriptErrorLog {
public:
    static std::vector<std::string> lines(const platform::AppleScriptError& error);
};

} // namespace kivo
