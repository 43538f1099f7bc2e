#pragma once
// mdutil for a share's mount point, over Tracker 3 (never elevated):
//   -s path | path -s   "path:" then "\tIndexing enabled." or "\tIndexing disabled.";
//   -i on|off path      adds the folder to, or removes it from, the folders Tracker indexes;
//   -E path             asks Tracker's miner to index the folder anew.
// "/Volumes/<name>" is the mounted volume of that name as the workspace names it (a network mount by
// its share, an SMB name as GVfs folds it), at the local folder GVfs gives it; a share
// without one is never indexed (its status is "disabled", the other forms fail). The folders live
// in Tracker's GSettings (org.freedesktop.Tracker3.Miner.Files index-recursive-directories);
// without that schema the changes fail.
#include <optional>
#include <string>
#include <vector>

#include "Platform/tools/ToolCall.h"

namespace platform::tools {

class MdutilTool {
public:
    static int run(const ToolCall& call);
    // True when the folder, or a folder above it, is in the list (a "$HOME"-style entry is expanded).
    static bool isIndexed(const std::string& folder, const std::vector<std::string>& indexedFolders);

    // Readers of the arguments and of Tracker's entries, touching nothing.
    enum class Form { usage, status, indexOn, indexOff, reindex };
    struct Request {
        Form form = Form::usage;
        std::string path;
    };
    static Request request(const std::vector<std::string>& arguments);
    // A Tracker entry as a folder: "$HOME" and "&DESKTOP"-style names expanded, others as they are.
    static std::string expanded(const std::string& entry);
    static std::string withoutTrailingSlash(std::string path);
};

} // namespace platform::tools
