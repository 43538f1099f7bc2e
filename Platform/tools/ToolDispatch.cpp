/*
 * Matches a command line against a table of tools and calls the entry found. choose() settles the
 * name and strips it from the arguments; run() then looks that name up again to get the function,
 * or prints the usage.
 */
#include "Platform/tools/ToolDispatch.h"

#include <iostream>

namespace platform::tools {
namespace {

const ToolDispatch::Tool* toolNamed(std::span<const ToolDispatch::Tool> tools, std::string_view name) {
    for (const auto& tool : tools) {
        if (tool.name == name) {
            return &tool;
        }
    }
    return nullptr;
}

} // namespace

std::string_view ToolDispatch::baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ToolDispatch::Choice ToolDispatch::choose(const std::vector<std::string>& argv, std::span<const Tool> tools) {
    if (argv.empty()) {
        return {};
    }
    // Needs the non-empty argv checked above, as begin() + 1 would otherwise pass the end.
    std::vector<std::string> arguments(argv.begin() + 1, argv.end());
    // The start name wins: {"/x/ping", "sysctl"} runs ping with "sysctl" as its argument, while
    // {"/x/other", "sysctl", "-n"} runs sysctl with "-n".
    if (const Tool* tool = toolNamed(tools, baseName(argv.front()))) {
        // The name returned is the table's own view, not one into argv.
        return {tool->name, std::move(arguments)};
    }
    if (!arguments.empty()) {
        if (const Tool* tool = toolNamed(tools, arguments.front())) {
            arguments.erase(arguments.begin());
            return {tool->name, std::move(arguments)};
        }
    }
    return {};
}

int ToolDispatch::run(const std::vector<std::string>& argv, std::span<const Tool> tools, std::string_view usage) {
    Choice choice = choose(argv, tools);
    const Tool* tool = toolNamed(tools, choice.name);
    if (choice.name.empty() || tool == nullptr) {
        std::cerr << usage << "\n";
        return kExitUsage;
    }
    return tool->main(ToolCall{std::move(choice.arguments), std::cout, std::cerr});
}

} // namespace platform::tools
