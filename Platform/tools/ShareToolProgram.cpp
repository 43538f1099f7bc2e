/*
 * Maps the name or first argument a process was started with to one of two tools, smbutil or
 * showmount, through a table handed to ToolDispatch.
 */
#include "Platform/tools/ShareToolProgram.h"

#include "Platform/tools/ShowmountTool.h"
#include "Platform/tools/SmbUtilTool.h"
#include "Platform/tools/ToolDispatch.h"

namespace platform::tools {
namespace {

constexpr ToolDispatch::Tool kTools[] = {
    {"smbutil", &SmbUtilTool::run},
    {"showmount", &ShowmountTool::run},
};

} // namespace

int ShareToolProgram::run(const std::vector<std::string>& argv) {
    return ToolDispatch::run(argv, kTools, "usage: vessamont-sharetool smbutil|showmount [arguments]");
}

} // namespace platform::tools
