#pragma once
// Outcome of running a script text: whether a script could be made from it, and its error.
#include <optional>
#include <string>

#include "Platform/system/AppleScript.h"

namespace kivo {

struct ScriptOutcome {
    bool made = false;
    std::optional<platform::AppleScriptError> error;

    // Runs the text with the platform's AppleScript.
    static ScriptOutcome run(const std::string& source);
};

} // namespace kivo
