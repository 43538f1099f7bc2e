#pragma once
// smbutil in the target's three forms:
//   view -g //@host   the host's shares, listed as a guest (libsmbclient), in the target's table;
//                     the host is resolved by the system's name service alone (the hosts file
//                     first), never by Samba's name cache or a NetBIOS broadcast;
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

    // view's table: a header whose "Type" column starts at byte 48, or one past the longest name
    // when that is longer, a rule, one line per share (name, type, comment), a blank line and the
    // count. The share list reads the name as everything before the "Type" column, trailing blanks
    // cut: the table holds only what reads back whole.
    struct ViewEntry {
        std::string name;
        std::string type; // "Disk", "Printer" or "Pipe"
        std::string comment;
    };
    struct ViewTable {
        std::string text;
        std::vector<std::string> leftOut; // why each share left out is missing, for standard error
    };
    static ViewTable viewTable(const std::vector<ViewEntry>& entries);
    // The name as the table writes it: control characters as "?"; none for a name that is not
    // UTF-8 (one such name would make the whole output unreadable) or that ends in a blank.
    static std::optional<std::string> printedName(const std::string& name);
    // A comment as the table writes it: control characters as "?", bytes that are not UTF-8 as U+FFFD.
    static std::string printedComment(const std::string& comment);
};

} // namespace platform::tools
