#include "Platform/tools/ShowmountTool.h"

#include <csignal>
#include <string>

#include <unistd.h>

extern "C" {
#include <nfsc/libnfs.h>
#include <nfsc/libnfs-raw-mount.h>
}

namespace platform::tools {
namespace {

constexpr unsigned kLimitSeconds = 15;
constexpr std::size_t kPathWidth = 35;

} // namespace

std::optional<std::string> ShowmountTool::exportsHost(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[0] != "-e" || arguments[1].empty() || arguments[1].front() == '-') {
        return std::nullopt;
    }
    return arguments[1];
}

int ShowmountTool::run(const ToolCall& call) {
    const auto exportsOf = exportsHost(call.arguments);
    if (!exportsOf) {
        call.err << "usage: showmount -e host\n";
        return kExitUsage;
    }
    const std::string& host = *exportsOf;
    // libnfs waits on an unanswering server without a limit of its own: the call gets one.
    struct sigaction action {};
    action.sa_handler = [](int) { ::_exit(1); };
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(kLimitSeconds);

    exportnode* exports = mount_getexports(host.c_str());
    ::alarm(0);
    if (!exports) {
        // An empty list and an unreachable server look alike here; the target fails both.
        call.err << "showmount: Cannot retrieve info from host: " << host << "\n";
        return kExitFailure;
    }
    call.out << "Exports list on " << host << ":\n";
    for (exportnode* entry = exports; entry; entry = entry->ex_next) {
        std::string line = entry->ex_dir ? entry->ex_dir : "";
        line += ' ';
        if (line.size() < kPathWidth) {
            line.append(kPathWidth - line.size(), ' ');
        }
        std::string clients;
        for (groupnode* group = entry->ex_groups; group; group = group->gr_next) {
            clients += (clients.empty() ? "" : " ") + std::string(group->gr_name ? group->gr_name : "");
        }
        call.out << line << (clients.empty() || clients == "*" ? "Everyone" : clients) << "\n";
    }
    mount_free_export_list(exports);
    return kExitSuccess;
}

} // namespace platform::tools
