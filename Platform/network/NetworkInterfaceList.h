#pragma once
// The machine's network interfaces as the system configuration describes them: every interface
// but loopback, in index order, with its display name, type, hardware address, MTU range and the
// subtype of its current media, and the 802.1X configuration of the NetworkManager profile active on
// it (EapolConfiguration). Read from the kernel (an rtnetlink link dump, /sys/class/net of
// this network namespace), so it describes the namespace the process runs in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class NetworkInterfaceList {
public:
    struct Mtu {
        std::int64_t current = 0;
        std::int64_t minimum = 0; // 0 where the kernel gives none
        std::int64_t maximum = 0; // 0 where the kernel gives none
    };
    struct Interface {
        std::string bsdName;
        std::optional<std::string> localizedDisplayName; // the port name ("Ethernet", "Wi-Fi", "Ethernet 2")
        std::optional<std::string> interfaceType;        // "Ethernet", "IEEE80211", "Bridge", "Bond", "VLAN"
        std::optional<std::string> hardwareAddress;      // "aa:bb:cc:dd:ee:ff"
        std::optional<Mtu> mtu;
        std::optional<std::string> mediaSubType;         // "1000baseT", ...; none when the speed is unknown
        std::optional<std::string> eapolConfiguration;   // the 802.1X configuration's description, no secrets
    };

    static std::vector<Interface> copyAll();

    // The media subtype of a link speed in Mbit/s: 10 "10baseT/UTP", 100 "100baseTX",
    // 1000 "1000baseT", 10000 "10GbaseT"; none for any other speed.
    static std::optional<std::string> mediaSubTypeForSpeed(long long megabits);
};

} // namespace platform
