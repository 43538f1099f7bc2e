#pragma once
// One network interface of this machine as the system configuration reports it. The two address
// lists are filled only by a server record, with the server's own addresses reached over it.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/network/NetworkInterfaceList.h"

namespace vessamont {

struct NetwoorkInterface {
    std::string name;
    std::string localizedDisplayName;
    std::string interfaceType;
    std::string hardwareAddress;
    std::int64_t mtuMax = 0;
    std::int64_t mtuMin = 0;
    std::int64_t mtuCur = 0;
    std::string mediaSubType;
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    std::string subnetMask = "255.255.255.0";

    NetwoorkInterface() = default;
    // What the system could not tell keeps its initial value. An 802.1X configuration is written to
    // standard output as "extConf:  <description>".
    explicit NetwoorkInterface(const platform::NetworkInterfaceList::Interface& interface);

    // The 11 fields under their own names.
    nlohmann::json dictionary() const;
    // A readable line of every field, for diagnostics.
    std::string description() const;

    bool operator==(const NetwoorkInterface&) const = default;
};

} // namespace vessamont
