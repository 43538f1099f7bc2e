#include "Vessamont_Connect/shell/KivoInterfaceStrings.h"

namespace vessamont {

const std::string& KivoInterfaceStrings::invalidIpAddress() {
    static const std::string text = "Error the entered ip address in invalid";
    return text;
}

const std::string& KivoInterfaceStrings::noIpAddressEntered() {
    static const std::string text = "Error there is no ip addressed entered";
    return text;
}

const std::string& KivoInterfaceStrings::noSelectedInterface() {
    static const std::string text = "Error there is no selected network interface";
    return text;
}

const std::string& KivoInterfaceStrings::newerVersionAvailable() {
    static const std::string text = "A newer version of Vessamont available";
    return text;
}

const std::string& KivoInterfaceStrings::downloadLatestVersion() {
    static const std::string text = "Go to the Orrenfell support portal to download the latest version.";
    return text;
}

} // namespace vessamont
