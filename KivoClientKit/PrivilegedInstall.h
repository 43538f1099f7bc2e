#pragma once
// The administrator lines that install a file the user wrote into a system folder. The result is
// owned by root with mode 644; the target is replaced by a rename, so a failure never leaves it
// missing or half-written; the source is read without following a symbolic link (a user's link
// must not make root copy another file into place); the source is gone afterwards. With the
// system's own elevation, a target folder that root does not own is refused (status 1).
#include <string>

namespace kivo {

class PrivilegedInstall {
public:
    // The shell command for one file: absolute paths, shell-quoted, host utilities by absolute path.
    // `target` is the real path (already resolved through the system root).
    static std::string command(const std::string& source, const std::string& target);
    // One script line: do shell script "<command escaped>" with administrator privileges, line feed.
    static std::string scriptLine(const std::string& command);
};

} // namespace kivo
