#pragma once
// Whether the default route can be used right now, without sending traffic: an IPv4 default route
// (/proc/net/route) that is up, on an interface that is up (IFF_UP in /sys/class/net/<name>/flags)
// and has a carrier (/sys/class/net/<name>/carrier is 1). The files are read through the system root.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class NetworkReachability {
public:
    // Reads the system's route table and interface flags; false when either cannot be read.
    static bool isDefaultRouteUsable();

    // The decision on given texts: `routeTable` in the /proc/net/route layout (a header line, then
    // tab- or blank-separated columns Iface, Destination, Gateway, Flags, ..., Mask in hex);
    // `interfaceAttribute` answers the text of /sys/class/net/<name>/<attribute> ("flags",
    // "carrier"), or the empty text when there is none.
    using InterfaceAttributeReader =
        std::function<std::string(const std::string& interfaceName, const std::string& attribute)>;
    static bool hasUsableDefaultRoute(std::string_view routeTable, const InterfaceAttributeReader& interfaceAttribute);
};

} // namespace platform
