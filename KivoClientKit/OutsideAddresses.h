#pragma once
// The addresses of outside hosts that the system contacts, with their defaults in this one place.
// Each can be overridden by an environment setting (tests point them at loopback servers).
#include <string>

namespace kivo {

class OutsideAddresses {
public:
    // The HTTPS host (optionally with ":port") serving the update manifest; VESSAMONT_UPDATE_HOST.
    static std::string updateHost();
    // "https://" + updateHost() + "/updates.json".
    static std::string updateManifestUrl();
};

} // namespace kivo
