// Bodies of the front end's messages: the JSON the web view hands over, checked against each
// message's body kind, and the records built from the set-up and override bodies.
#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "Vessamont_Connect/discovery/ManualServerSettings.h"
#include "Vessamont_Connect/discovery/ServerOverrides.h"
#include "Vessamont_Connect/shell/MessageRouter.h"

using vessamont::MessageRouter;

VESSAMONT_FUZZ_TARGET(frontend_bodies) {
    const auto body = nlohmann::json::parse(input.begin(), input.end(), nullptr, false);
    if (body.is_discarded()) {
        return;
    }
    for (const auto& message : MessageRouter::messages()) {
        if (MessageRouter::accepts(message.body, body)) {
            (void)MessageRouter::bodyText(body);
        }
    }
    if (body.is_object()) {
        (void)vessamont::ManualServerSettings::parse(body);
        (void)vessamont::ServerOverrides(body);
    }
}
