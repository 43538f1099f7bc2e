#pragma once
// The machine's network ports as the target names them: every Ethernet or Wi-Fi interface, in
// interface-index order, is "Ethernet", "Ethernet 2", … or "Wi-Fi", "Wi-Fi 2", …; its hardware
// address is six two-digit lower-case hex bytes joined by ":". The interface list of discovery and
// the networksetup stand-in both name ports through here, so their names match.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct NetworkPort {
    std::string name;       // "Ethernet", "Wi-Fi 2", …
    std::string device;     // the interface name
    int index = 0;          // the interface index
    bool wireless = false;
    std::string macAddress; // MAC text; empty when the interface has none of six bytes
    bool operator==(const NetworkPort&) const = default;
};

class NetworkPorts {
public:
    // The ports from /sys/class/net (through the system root), by interface index. Loopback,
    // bridges, bonds, tunnels and bridge members are not ports.
    static std::vector<NetworkPort> list();
    static std::optional<NetworkPort> forDevice(std::string_view device);
    static std::optional<NetworkPort> forName(std::string_view portName);
    // "0a:1b:2c:3d:4e:5f"; empty unless there are exactly six bytes.
    static std::string macText(const unsigned char* bytes, std::size_t length);
    // The kernel's address text ("a:1B:…" or "0a:1b:…") as MAC text; empty when not six bytes.
    static std::string macText(std::string_view addressText);
};

} // namespace platform
