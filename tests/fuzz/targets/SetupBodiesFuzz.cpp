// Bodies of the set-up requests as they are checked before anything is stored or run.
#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "Vessamont_Connect/discovery/ManualServerSettings.h"
#include "Vessamont_Connect/discovery/SetupRequestCheck.h"

namespace {

// What an accepted body promises of the texts it checked: they reach nsmb.conf, the hosts file and
// tools' arguments, so none breaks a line or reads as an option.
void promiseSafe(const std::string& text) {
    fuzzing::promise(text.find_first_of("\r\n") == std::string::npos, "an accepted text holds a line break");
    fuzzing::promise(!text.starts_with('-'), "an accepted text starts with '-'");
}

} // namespace

VESSAMONT_FUZZ_TARGET(setup_bodies) {
    const auto body = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
    if (body.is_discarded()) {
        return;
    }
    using vessamont::SetupRequestCheck;
    if (!SetupRequestCheck::connectService(body)) {
        promiseSafe(body["serverIpAddress"].get<std::string>());
        promiseSafe(body["netmaskOverride"].get<std::string>());
        if (!body.value("useDhcp", false)) {
            promiseSafe(body["clientIpAddress"].get<std::string>());
        }
    }
    if (!SetupRequestCheck::connectRemoteService(body)) {
        promiseSafe(body["serverIpAddress"].get<std::string>());
    }
    if (!SetupRequestCheck::disconnectService(body, [](const std::string& serial) { return serial.size() == 15; })) {
        for (const auto& address : body["ipv4"]) {
            promiseSafe(address.get<std::string>());
        }
    }
    if (body.is_object()) {
        const auto settings = vessamont::ManualServerSettings::parse(body);
        if (!SetupRequestCheck::manualSetup(settings)) {
            promiseSafe(settings.serverIpOverride);
            promiseSafe(settings.netmaskOverride);
            if (settings.networkInterfaceType == "ipAddress") {
                promiseSafe(settings.ipAddress);
            }
        }
    }
}
