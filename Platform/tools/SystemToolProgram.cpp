/*
 * Looks up the tool asked for in a fixed name table, which ToolDispatch searches, and runs it in
 * this process or replaces the process with a neighbouring program. The two share tools take the
 * second path through handOver(), so their table entries are thin wrappers that add just the name.
 * On success that path does not come back: the new program's exit status becomes this one's.
 */
#include "Platform/tools/SystemToolProgram.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include <limits.h>
#include <unistd.h>

#include "Platform/tools/DsCacheUtilTool.h"
#include "Platform/tools/MdutilTool.h"
#include "Platform/tools/NetworkSetupTool.h"
#include "Platform/tools/PingTool.h"
#include "Platform/tools/SysctlTool.h"
#include "Platform/tools/ToolCall.h"
#include "Platform/tools/ToolDispatch.h"

namespace platform::tools {
namespace {

// Replaces this process with the share-tool program beside this one, started under `name`.
int handOver(std::string_view name, const ToolCall& call) {
    // readlink() adds no terminating zero, so the string below is built from the returned length.
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        call.err << name << ": cannot find the program's folder: " << std::strerror(errno) << "\n";
        return kExitFailure;
    }
    std::string path(self, static_cast<size_t>(length));
    // Keeps everything up to the last slash: "/opt/a/tool" gives "/opt/a/" plus the program name.
    path = path.substr(0, path.rfind('/') + 1) + SystemToolProgram::kShareToolProgram;

    std::vector<std::string> words{path, std::string(name)};
    words.insert(words.end(), call.arguments.begin(), call.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, which must not change from here until
    // execv().
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // execv() discards this process's memory, and unflushed output with it.
    call.out.flush();
    call.err.flush();
    ::execv(path.c_str(), argv.data());
    // Reached just when execv() failed, as it does not return otherwise.
    call.err << name << ": cannot run " << path << ": " << std::strerror(errno) << "\n";
    return kExitFailure;
}

int smbutil(const ToolCall& call) { return handOver("smbutil", call); }
int showmount(const ToolCall& call) { return handOver("showmount", call); }

constexpr ToolDispatch::Tool kTools[] = {
    {"networksetup", &NetworkSetupTool::run},
    {"ping", &PingTool::run},
    {"sysctl", &SysctlTool::run},
    {"dscacheutil", &DsCacheUtilTool::run},
    {"mdutil", &MdutilTool::run},
    {"smbutil", &smbutil},
    {"showmount", &showmount},
};

} // namespace

int SystemToolProgram::run(const std::vector<std::string>& argv) {
    return ToolDispatch::run(argv, kTools,
                             "usage: vessamont-systool "
                             "networksetup|ping|sysctl|dscacheutil|mdutil|smbutil|showmount [arguments]");
}

} // namespace platform::tools
