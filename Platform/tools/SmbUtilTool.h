#pragma once
// smbutil in the target's three forms:
//   view -g //@host   the host's shares, listed as a guest (libsmbclient), in the target's table;
//   status address    the NetBIOS names of the machine at the address (nmblookup -A):
//                     "Workgroup: " (the group name <00>) and "Server: " (the unique name <00>);
//   statshares -a     the user's mounted SMB shares (GIO) with their attributes.
// A call that has not finished after 15 s exits 1.
#include <optional>
#include <string>
#include <vector>

#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class SmbUtilTool {
public:
    static int run(const ToolCall& call);
    // "Workgroup: W\nServer: S\n" from nmblookup -A's answer; empty when it names neither.
    static std::string statusFromNodeStatus(const std::string& nmblookupOutput);
    // The host of view's "//@host" (the guest form, no user, no path); none for another target.
    static std::optional<std::string> viewHost(const std::string& target);

    // view's table: a header whose "Type" column starts at byte 48, a rule, one line per share
    // (name, type, comment), a blank line and the count.
    struct ViewEntry {
        std::string name;
        std::string type; // "Disk", "Printer" or "Pipe"
        std::string comment;
    };
    static std::string viewTable(const std::vector<ViewEntry>& entries);
};

} // namespace platform::tools
