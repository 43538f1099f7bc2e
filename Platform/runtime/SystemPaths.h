#pragma once
// Where the system's absolute paths and the home folder really are. VESSAMONT_SYSROOT (default "/")
// prefixes every absolute system path the process opens or runs; log texts keep the plain paths.
#include <string>
#include <string_view>

namespace platform {

class SystemPaths {
public:
    static std::string systemRoot();                           // "/" or the root without trailing "/"
    static std::string resolve(std::string_view absolutePath); // "/etc/hosts" -> <root>/etc/hosts
    static std::string stripRoot(std::string_view resolvedPath); // inverse of resolve where it applies
    static bool usesRealRoot();                                // true when the root is "/"
    static std::string homeDirectory();                        // $HOME
    static std::string expandTilde(std::string_view path);     // "~/x" -> $HOME/x
    static std::string configHome();                           // $XDG_CONFIG_HOME, else ~/.config
};

} // namespace platform
