#pragma once
// One line of the ZeroTier client's network list, split at single blanks as the client prints it.
#include <string>

namespace vessamont {

struct ZeroTierNetwork {
    std::string network; // the whole line, unchanged
    std::string networkId;
    std::string name;
    std::string macAddress;
    std::string status = "DISCONNECTED";
    std::string type;
    std::string dev;
    std::string assignedIps;
    bool isValid = false; // the line has more than five parts

    ZeroTierNetwork() = default;
    explicit ZeroTierNetwork(const std::string& line);

    // The status the client gives for the network: "DISCONNECTED" when it cannot be asked, the
    // empty text when the client answers nothing, else the answer's first line.
    static std::string networkStatus(const std::string& networkId);
};

} // namespace vessamont
