// Builds the interface records of the namespace it runs in, as a server record does (each
// construction writes an 802.1X configuration to standard output), then prints their objects as
// one JSON line. Tests run it in network namespaces of their own.
#include <iostream>

#include <nlohmann/json.hpp>

#include "Platform/network/NetworkInterfaceList.h"
#include "Vessamont_Connect/discovery/NetwoorkInterface.h"

int main() {
    auto list = nlohmann::json::array();
    for (const auto& interface : platform::NetworkInterfaceList::copyAll()) {
        list.push_back(vessamont::NetwoorkInterface(interface).dictionary());
    }
    std::cout << list.dump() << std::endl;
    return 0;
}
