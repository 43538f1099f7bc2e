#pragma once
// User-facing texts shared by the update notification and the native set-up screens.
#include <string>

namespace vessamont {

class KivoInterfaceStrings {
public:
    KivoInterfaceStrings() = delete;

    static const std::string& invalidIpAddress();
    static const std::string& noIpAddressEntered();
    static const std::string& noSelectedInterface();
    static const std::string& newerVersionAvailable();
    static const std::string& downloadLatestVersion();
};

} // namespace vessamont
