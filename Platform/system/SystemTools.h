#pragma once
// Where a system tool that the engine names by its target path really runs from.
//
// Under a test root (VESSAMONT_SYSROOT other than "/") every tool is "<root><path>": the test put a
// fake or a link there, and the host's namesake is never used. On the real root the target's own
// tools (networksetup, ping, sysctl, smbutil, dscacheutil, mdutil, showmount) are our stand-ins in
// VESSAMONT_TOOLS (default: the bundle's Contents/SystemTools), since the host's tools of those
// names speak other options or do not exist; zerotier-cli is the vendor's client wherever its Linux
// package put it. Anything else runs from its target path.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SystemTools {
public:
    static std::string resolve(std::string_view targetPath);
    // The folder holding the stand-ins on the real root.
    static std::string standInFolder();
    // The first "<folder>/<name>" that is an executable file, links followed; the path as found.
    static std::optional<std::string> firstExecutable(const std::vector<std::string>& folders, std::string_view name);
};

} // namespace platform
