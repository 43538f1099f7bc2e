#pragma once
// showmount -e host: the NFS server's export list (libnfs, through the server's portmapper):
// "Exports list on host:", then one "path  clients" line per export ("Everyone" when open to all).
// The host is resolved by the system's name service alone (the hosts file first).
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

    // The export list's text. The share list reads a line's path up to its first blank and skips
    // every line that reads "exports list" in any case: an export whose line would not read back as
    // its whole path (a blank or a control character in it, not UTF-8, empty, or a line that reads
    // as the header) is left out. Clients' blanks and control characters are written as "?".
    struct Export {
        std::string path;
        std::vector<std::string> clients; // none: open to everyone
    };
    struct ExportList {
        std::string text;
        std::vector<std::string> leftOut; // why each export left out is missing, for standard error
    };
    static ExportList exportList(const std::string& host, const std::vector<Export>& exports);
};

} // namespace platform::tools
