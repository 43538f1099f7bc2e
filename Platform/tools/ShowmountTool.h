#pragma once
// showmount -e host: the NFS server's export list (libnfs, through the server's portmapper):
// "Exports list on host:", then one "path  clients" line per export ("Everyone" when open to all).
// A call that has not finished after 15 s exits 1.
#include <optional>
#include <string>
#include <vector>

#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class ShowmountTool {
public:
    static int run(const ToolCall& call);
    // The host of "-e host"; none for any other call (usage). A host never starts with "-".
    static std::optional<std::string> exportsHost(const std::vector<std::string>& arguments);
};

} // namespace platform::tools
