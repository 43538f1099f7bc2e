#pragma once
// Process information: processors, memory and the operating-system version. On Linux the numeric
// version is the setting VESSAMONT_OS_VERSION (default 14.0), so the system behaves as on a
// current macOS; the version text is the distribution's own description.
#include <compare>
#include <cstdint>
#include <string>

namespace platform {

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
    // Compares (major, minor, patch) in order.
    auto operator<=>(const OperatingSystemVersion&) const = default;
    bool atLeast(int major, int minor) const {
        return majorVersion > major || (majorVersion == major && minorVersion >= minor);
    }
};

class ProcessInfo {
public:
    static int activeProcessorCount();
    static int processorCount();
    static std::uint64_t physicalMemory(); // bytes
    static std::string hostName();         // the machine's name; empty when unknown
    static std::string operatingSystemVersionString();
    static OperatingSystemVersion operatingSystemVersion();
    static OperatingSystemVersion parseVersion(const std::string& text); // "14.0" -> {14,0,0}
};

} // namespace platform
