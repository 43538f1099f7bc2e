/*
 * Builds two to four lines in a fixed order, so the header and footer still frame an error that
 * has neither message nor number.
 */
#include "KivoClientKit/AppleScriptErrorLog.h"

namespace kivo {

std::vector<std::string> AppleScriptErrorLog::lines(const platform::AppleScriptError& error) {
    std::vector<std::string> out{"ERROR apple script error message remove temp files"};
    if (error.message) {
        out.push_back(*error.message);
    }
    if (error.number) {
        out.push_back(std::to_string(*error.number));
    }
    out.emplace_back("ERROR end apple script error message");
    return out;
}

} // namespace kivo
