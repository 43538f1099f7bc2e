/*
 * Checks each message from the page against a fixed table and passes it to the handler plugged in
 * under its name. setHandler fills the handler map and refuses names outside the table. route then
 * looks up the name, checks the body's kind, and only after that looks for a handler, so a handler
 * can rely on the kind of body it gets. A message without a usable handler is logged once and
 * answered through the not-available answer, when one is set.
 */
#include "Vessamont_Connect/shell/MessageRouter.h"

#include <iostream>
#include <stdexcept>
#include <utility>

#include "KivoClientKit/Logger.h"

namespace vessamont {

const std::array<FrontEndMessage, MessageRouter::kMessageCount>& MessageRouter::messages() {
    using enum MessageBody;
    // The count and the table must change together: too many entries do not compile, but too few
    // would leave entries with an empty name at the end.
    static const std::array<FrontEndMessage, kMessageCount> table{{
        {"log", any},
        {"logError", any},
        {"closeBtnPressed", none},
        {"gotoUpdates", none},
        {"setViewId", text},
        {"isConnectedToInternet", none},
        {"getServices", none},
        {"connectService", object},
        {"connectRemoteService", object},
        {"disconnectService", object},
        {"openNetworkPreferences", none},
        {"getNetworkInterfaces", none},
        {"runManualSetup", object},
        {"getServiceWithSerial", text},
        {"getShares", none},
        {"selectShare", object},
        {"setShareIsAutoMountEnabled", object},
        {"setShareSpotlightIndex", object},
        {"setShareMountStatus", object},
        {"setSmbOn", boolean},
        {"setNfsOn", boolean},
        {"gotoVessamontManager", none},
        {"gotoVessamontMedia", none},
        {"gotoSupportPortal", none},
        {"gotoVideoTutorials", none},
        {"gotoChat", none},
        {"openAppUrl", text},
        {"checkForUpdates", none},
        {"setSmbPerformanceEnhancer", boolean},
        {"setLaunchOnStartup", boolean},
        {"resetServerOverrides", object},
        {"saveServerOverrides", object},
        {"installZeroTier", none},
        {"uninstallZeroTier", none},
        {"connectToZeroTierNetwork", networkId},
        {"disconnectFromZeroTierNetwork", networkId},
        {"getRemoteAccessStatus", none},
        {"getDebugLog", none},
        {"clearDebugLog", none},
        {"sendWindowError", any},
    }};
    return table;
}

std::optional<MessageBody> MessageRouter::bodyKind(std::string_view name) {
    for (const auto& message : messages()) {
        if (message.name == name) {
            return message.body;
        }
    }
    return std::nullopt;
}

// Checks only the kind, not the content: an empty text or an empty object passes.
bool MessageRouter::accepts(MessageBody kind, const Body& body) {
    switch (kind) {
    case MessageBody::none:
    case MessageBody::any:
        return true;
    case MessageBody::text:
        return body.is_string();
    case MessageBody::boolean:
        return body.is_boolean();
    case MessageBody::object:
        return body.is_object();
    case MessageBody::networkId:
        // The order matters: reading a missing key from a const JSON object is undefined, so
        // contains comes first. {"networkId": "a1"} passes, {"networkId": 5} and {} do not.
        return body.is_object() && body.contains("networkId") && body["networkId"].is_string();
    }
    return false;
}

std::string MessageRouter::bodyText(const Body& body) {
    if (body.is_string()) {
        return body.get<std::string>();
    }
    // The replace handler puts a substitute character for invalid UTF-8; the default handler would
    // throw. The boolean true becomes the text "true".
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

MessageRouter::MessageRouter(LogLine debugLog) : debugLog_(std::move(debugLog)) {
    if (!debugLog_) {
        debugLog_ = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    }
}

// Throws std::invalid_argument for a name outside the table, so a misspelt registration shows at
// set-up and not as a message that never arrives.
void MessageRouter::setHandler(std::string_view name, Handler handler) {
    if (!bodyKind(name)) {
        throw std::invalid_argument("not a front-end message: " + std::string(name));
    }
    handlers_.insert_or_assign(std::string(name), std::move(handler));
}

// An entry holding an empty function counts here, while route treats it as not available.
bool MessageRouter::hasHandler(std::string_view name) const {
    return handlers_.find(name) != handlers_.end();
}

void MessageRouter::route(std::string_view name, const Body& body) {
    const auto kind = bodyKind(name);
    if (!kind) {
        std::cout << "do nothing" << std::endl;
        return;
    }
    // This comes before the handler lookup, so a body of the wrong kind gets no not-available
    // answer either.
    if (!accepts(*kind, body)) {
        return;
    }
    const auto handler = handlers_.find(name);
    if (handler == handlers_.end() || !handler->second) {
        reportUnavailable(name);
        if (unavailableAnswer_) {
            unavailableAnswer_(name);
        }
        return;
    }
    // A copy: a handler may plug in another handler under its own name.
    auto call = handler->second;
    call(body);
}

void MessageRouter::reportUnavailable(std::string_view what) {
    // emplace reports true only when the name is new to the set, which limits the log line to the
    // first time. The answer in route is still given every time.
    if (reportedUnavailable_.emplace(what).second) {
        debugLog_("Home: " + std::string(what) + " is not available in this build");
    }
}

} // namespace vessamont
