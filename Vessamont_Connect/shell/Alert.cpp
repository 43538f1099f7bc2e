#include "Vessamont_Connect/shell/Alert.h"

#include <nlohmann/json.hpp>

#include "Platform/web/ScriptCall.h"

namespace vessamont {

Alert& Alert::shared() {
    // Kept for the life of the process; never destroyed, so late senders on other threads are safe.
    static Alert* const instance = new Alert();
    return *instance;
}

Alert::Alert(std::shared_ptr<platform::DispatchQueue> mainQueue) : sender_(std::move(mainQueue)) {}

void Alert::showNotification(const std::string& message) {
    sender_.send(platform::ScriptCall::withJson("showNotification", nlohmann::json{{"message", message}}));
}

void Alert::showNotificationCode(const std::string& code) {
    sender_.send(platform::ScriptCall::withJson("showNotification", nlohmann::json{{"code", code}}));
}

void Alert::showError(const std::string& message) {
    sender_.send(platform::ScriptCall::withString("showError", message));
}

} // namespace vessamont
