/*
 * Each accessor builds its text on the first call and from then on returns a reference to that
 * same string, so callers may keep the reference for the rest of the process. The language runs
 * the first initialisation once even when several threads arrive together. Allocating with new
 * leaves no destructor to run at exit.
 */
#include "Vessamont_Connect/shell/KivoInterfaceStrings.h"

namespace vessamont {

// Never destroyed: update checks on workers post these while the process exits.
const std::string& KivoInterfaceStrings::invalidIpAddress() {
    static const auto& text = *new const std::string("Error the entered ip address in invalid");
    return text;
}

const std::string& KivoInterfaceStrings::noIpAddressEntered() {
    static const auto& text = *new const std::string("Error there is no ip addressed entered");
    return text;
}

const std::string& KivoInterfaceStrings::noSelectedInterface() {
    static const auto& text = *new const std::string("Error there is no selected network interface");
    return text;
}

const std::string& KivoInterfaceStrings::newerVersionAvailable() {
    static const auto& text = *new const std::string("A newer version of Vessamont available");
    return text;
}

const std::string& KivoInterfaceStrings::downloadLatestVersion() {
    static const auto& text = *new const std::string("Go to the Orrenfell support portal to download the latest version.");
    return text;
}

} // namespace vessamont
