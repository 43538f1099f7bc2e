#pragma once
// Picks the tool a multi-call program answers for: by the name it was started under
// (".../SystemTools/networksetup") or, started as itself, by its first argument.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class ToolDispatch {
public:
    using ToolMain = int (*)(const ToolCall&);
    struct Tool {
        std::string_view name;
        ToolMain main;
    };
    struct Choice {
        std::string_view name; // empty: none of the table's tools
        std::vector<std::string> arguments; // after the tool's name
    };

    static Choice choose(const std::vector<std::string>& argv, std::span<const Tool> tools);
    // Runs the chosen tool on standard output and error; none → `usage` on standard error, 64.
    static int run(const std::vector<std::string>& argv, std::span<const Tool> tools, std::string_view usage);
    static std::string_view baseName(std::string_view path);
};

} // namespace platform::tools
