/*
 * Makes a script from the text and runs it; without a script, made stays false.
 */
#include "KivoClientKit/ScriptOutcome.h"

namespace kivo {

ScriptOutcome ScriptOutcome::run(const std::string& source) {
    const std::optional<platform::AppleScript> script = platform::AppleScript::make(source);
    if (!script) {
        return {};
    }
    return ScriptOutcome{true, script->execute()};
}

} // namespace kivo
