#include "Vessamont_Connect/remote/ZeroTierNetwork.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "KivoClientKit/TextPieces.h"
#include "Platform/runtime/Text.h"
#include "Vessamont_Connect/remote/RemoteAccess.h"

namespace vessamont {

ZeroTierNetwork::ZeroTierNetwork(const std::string& line) : network(line) {
    // Every single blank splits; two blanks in a row give an empty part.
    const auto parts = kivo::TextPieces::split(line, ' ');
    if (parts.size() > 5) {
        isValid = true;
        std::string* fields[] = {&networkId, &name, &macAddress, &status, &type, &dev, &assignedIps};
        for (std::size_t index = 2; index <= 8 && index < parts.size(); ++index) {
            *fields[index - 2] = parts[index];
        }
    }
    std::cout << "NETWORK " << line << std::endl;
}

std::string ZeroTierNetwork::networkStatus(const std::string& networkId) {
    if (!RemoteAccess::isZeroTierInstalled()) {
        return "DISCONNECTED";
    }
    // Only a real network id (or none at all) goes to the client.
    if (!networkId.empty() && !RemoteAccess::isValidNetworkId(networkId)) {
        return "DISCONNECTED";
    }
    const auto run = RemoteAccess::runClient({"get", platform::Text::lowercased(networkId), "status"});
    if (!run.succeeded) {
        return "DISCONNECTED";
    }
    if (run.output.empty()) {
        return std::string();
    }
    return run.output.substr(0, run.output.find('\n'));
}

} // namespace vessamont
