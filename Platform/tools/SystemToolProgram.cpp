#include "Platform/tools/SystemToolProgram.h"

#include <iostream>
#include <string_view>

#include "Platform/tools/DsCacheUtilTool.h"
#include "Platform/tools/MdutilTool.h"
#include "Platform/tools/NetworkSetupTool.h"
#include "Platform/tools/PingTool.h"
#include "Platform/tools/ShowmountTool.h"
#include "Platform/tools/SmbUtilTool.h"
#include "Platform/tools/SysctlTool.h"
#include "Platform/tools/ToolCall.h"

namespace platform::tools {
namespace {

using ToolMain = int (*)(const ToolCall&);

struct Tool {
    std::string_view name;
    ToolMain main;
};

constexpr Tool kTools[] = {
    {"networksetup", &NetworkSetupTool::run},
    {"ping", &PingTool::run},
    {"sysctl", &SysctlTool::run},
    {"dscacheutil", &DsCacheUtilTool::run},
    {"smbutil", &SmbUtilTool::run},
    {"showmount", &ShowmountTool::run},
    {"mdutil", &MdutilTool::run},
};

std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ToolMain toolNamed(std::string_view name) {
    for (const auto& tool : kTools) {
        if (tool.name == name) {
            return tool.main;
        }
    }
    return nullptr;
}

} // namespace

int SystemToolProgram::run(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return kExitUsage;
    }
    std::vector<std::string> arguments(argv.begin() + 1, argv.end());
    ToolMain main = toolNamed(baseName(argv.front()));
    if (main == nullptr && !arguments.empty()) {
        main = toolNamed(arguments.front());
        if (main != nullptr) {
            arguments.erase(arguments.begin());
        }
    }
    if (main == nullptr) {
        std::cerr << "usage: vessamont-systool networksetup|ping|sysctl|dscacheutil "
                     "[arguments]\n";
        return kExitUsage;
    }
    return main(ToolCall{std::move(arguments), std::cout, std::cerr});
}

} // namespace platform::tools
