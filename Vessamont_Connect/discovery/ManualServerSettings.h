#pragma once
// The body of the front end's "runManualSetup" message, as the manual set-up reads it.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vessamont {

class ManualServerSettings {
public:
    std::string networkInterfaceType;
    std::int64_t portNumber = 0;
    std::string ipAddress;
    std::string networkInterfaceName;
    std::string serverIpOverride;
    std::string netmaskOverride;

    // Never fails: a missing key or a value of another type leaves its field as it was.
    static ManualServerSettings parse(const nlohmann::json& body);
};

} // namespace vessamont
