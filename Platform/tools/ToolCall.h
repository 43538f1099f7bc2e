#pragma once
// One run of a stand-in: its arguments after the tool's name, and where it writes.
#include <ostream>
#include <string>
#include <vector>

namespace platform::tools {

struct ToolCall {
    std::vector<std::string> arguments;
    std::ostream& out;
    std::ostream& err;
};

// The target's exit statuses the stand-ins share.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64; // EX_USAGE

} // namespace platform::tools
