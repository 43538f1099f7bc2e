#include "Platform/system/SystemTools.h"

#include <array>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/SystemPaths.h"

namespace platform {
namespace {

// The target paths the engine names for the tools our stand-in program answers.
constexpr std::array<std::string_view, 7> kStandInTools = {
    "/usr/sbin/networksetup", "/sbin/ping",       "/usr/sbin/sysctl",  "/usr/bin/smbutil",
    "/usr/bin/dscacheutil",   "/usr/bin/mdutil", "/usr/bin/showmount",
};

constexpr std::string_view kZeroTierClient = "/usr/local/bin/zerotier-cli";

std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// stat and access follow links: a link counts when what it names is an executable file.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string SystemTools::standInFolder() {
    if (const char* folder = std::getenv("VESSAMONT_TOOLS"); folder && *folder) {
        std::string path = folder;
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return path;
    }
    return Bundle::main().bundlePath() + "/Contents/SystemTools";
}

// The link itself is answered, not what it names: the vendor's client is a link to its daemon,
// which tells the two apart by the name it was started under.
std::optional<std::string> SystemTools::firstExecutable(const std::vector<std::string>& folders,
                                                        std::string_view name) {
    for (const auto& folder : folders) {
        std::string candidate = folder + "/" + std::string(name);
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string SystemTools::resolve(std::string_view targetPath) {
    if (!SystemPaths::usesRealRoot()) {
        return SystemPaths::resolve(targetPath);
    }
    for (const auto tool : kStandInTools) {
        if (targetPath == tool) {
            return standInFolder() + "/" + std::string(baseName(tool));
        }
    }
    if (targetPath == kZeroTierClient) {
        if (auto found = firstExecutable({"/usr/local/bin", "/usr/sbin", "/usr/bin"}, baseName(kZeroTierClient))) {
            return *found;
        }
    }
    return std::string(targetPath);
}

} // namespace platform
