#include "Platform/network/NetworkReachability.h"

#include <optional>
#include <sstream>
#include <vector>

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"

namespace platform {
namespace {

// Flags of <linux/route.h> and <net/if.h>, spelled out so the parser needs no system headers.
constexpr unsigned long kRouteUp = 0x0001;       // RTF_UP
constexpr unsigned long kInterfaceUp = 0x0001; // IFF_UP

std::optional<unsigned long> parseHex(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return Text::number<unsigned long>(text, 16);
}

std::vector<std::string> columns(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string column;
    while (in >> column) {
        out.push_back(column);
    }
    return out;
}

} // namespace

bool NetworkReachability::hasUsableDefaultRoute(std::string_view routeTable,
                                                const InterfaceAttributeReader& interfaceAttribute) {
    std::istringstream in{std::string(routeTable)};
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        const auto cols = columns(line);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (cols.size() < 8) {
            continue;
        }
        const auto destination = parseHex(cols[1]);
        const auto flags = parseHex(cols[3]);
        const auto mask = parseHex(cols[7]);
        if (!destination || !flags || !mask || *destination != 0 || *mask != 0 || (*flags & kRouteUp) == 0) {
            continue;
        }
        const auto interfaceFlags = parseHex(interfaceAttribute(cols[0], "flags"));
        if (!interfaceFlags || (*interfaceFlags & kInterfaceUp) == 0) {
            continue;
        }
        // The carrier is not among the stored flags; its own file says whether the link is there.
        const auto carrier = parseHex(interfaceAttribute(cols[0], "carrier"));
        if (carrier && *carrier == 1) {
            return true;
        }
    }
    return false;
}

bool NetworkReachability::isDefaultRouteUsable() {
    const auto table = FileManager::readBytes(SystemPaths::resolve("/proc/net/route"));
    if (!table) {
        return false;
    }
    return hasUsableDefaultRoute(*table, [](const std::string& name, const std::string& attribute) {
        // A name from the table never holds "/", but a damaged table must not lead elsewhere.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            return std::string();
        }
        return FileManager::readBytes(SystemPaths::resolve("/sys/class/net/" + name + "/" + attribute)).value_or("");
    });
}

} // namespace platform
