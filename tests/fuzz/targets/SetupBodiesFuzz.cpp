// Bodies of the set-up requests as they are checked before anything is stored or run.
#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "Vessamont_Connect/discovery/ManualServerSettings.h"
#include "Vessamont_Connect/discovery/SetupRequestCheck.h"

VESSAMONT_FUZZ_TARGET(setup_bodies) {
    const auto body = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
    if (body.is_discarded()) {
        return;
    }
    using vessamont::SetupRequestCheck;
    (void)SetupRequestCheck::connectService(body);
    (void)SetupRequestCheck::connectRemoteService(body);
    (void)SetupRequestCheck::disconnectService(body, [](const std::string& serial) { return serial.size() == 15; });
    if (body.is_object()) {
        (void)SetupRequestCheck::manualSetup(vessamont::ManualServerSettings::parse(body));
    }
}
