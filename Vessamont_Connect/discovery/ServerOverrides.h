#pragma once
// The body of the front end's "saveServerOverrides" / "resetServerOverrides" messages.
#include <string>

#include <nlohmann/json.hpp>

namespace vessamont {

class ServerOverrides {
public:
    std::string serverIpAddressOverride;
    std::string serverIdOverride;
    std::string serverIpIdOverrideType;
    std::string netmaskOverride;

    ServerOverrides() = default;
    // Takes each key's value when it is a text; the form is checked where the values are used.
    explicit ServerOverrides(const nlohmann::json& dictionary);
};

} // namespace vessamont
