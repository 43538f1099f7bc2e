// Prints the network interface list of the namespace it runs in as JSON (tests run it under
// `ip netns exec`, which also gives it that namespace's /sys).
#include <iostream>

#include <nlohmann/json.hpp>

#include "Platform/network/NetworkInterfaceList.h"

int main() {
    auto list = nlohmann::json::array();
    for (const auto& interface : platform::NetworkInterfaceList::copyAll()) {
        nlohmann::json entry = {{"bsdName", interface.bsdName}};
        const auto optional = [&](const char* key, const std::optional<std::string>& value) {
            entry[key] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
        };
        optional("localizedDisplayName", interface.localizedDisplayName);
        optional("interfaceType", interface.interfaceType);
        optional("hardwareAddress", interface.hardwareAddress);
        optional("mediaSubType", interface.mediaSubType);
        if (interface.mtu) {
            entry["mtu"] = {interface.mtu->current, interface.mtu->minimum, interface.mtu->maximum};
        }
        list.push_back(entry);
    }
    std::cout << list.dump() << std::endl;
    return 0;
}
