#pragma once
// The mount points of the mounted file systems, as the file manager's list of mounted volumes.
#include <string>
#include <vector>

namespace platform {

class MountedVolumes {
public:
    // Absolute mount-point paths in the kernel's order (/proc/self/mounts); empty when unreadable.
    static std::vector<std::string> mountPoints();
    // One /proc/self/mounts text into its mount points (octal escapes such as \040 decoded).
    static std::vector<std::string> parseMounts(const std::string& text);
};

} // namespace platform
