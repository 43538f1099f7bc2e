/*
 * Reads one line of the client's network listing into fields by position, and asks the client for
 * the status of a single network. The status query answers "DISCONNECTED" when the client is
 * absent, the id is malformed or the run fails.
 */
#include "Vessamont_Connect/ZeroTierNetwork.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <vector>

#include "Vessamont_Connect/RemoteAccess.h"
#include "Platform/Text.h"

namespace vessamont {
namespace {

// Every single blank splits; two blanks in a row give an empty part.
std::vector<std::string> splitAtBlanks(const std::string& line) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto blank = line.find(' ', start);
        if (blank == std::string::npos) {
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
}

} // namespace

ZeroTierNetwork::ZeroTierNetwork(const std::string& line) : network(line) {
    const auto parts = splitAtBlanks(line);
    if (parts.size() > 5) {
        isValid = true;
        std::string* fields[] = {&networkId, &name, &macAddress, &status, &type, &dev, &assignedIps};
        // Parts 0 and 1 are skipped and parts after 8 ignored. "200 listnetworks ID net MAC OK"
        // has six parts, just enough: it fills networkId, name, macAddress and status and leaves
        // the other three alone.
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
    // Keeps the first line only. Without a newline, find gives npos and the whole output is
    // returned.
    return run.output.substr(0, run.output.find('\n'));
}

} // namespace vessamont
