/*
 * Turns show and hide requests for the loading overlay into script calls and hands them to
 * sender_, which evaluates them later on the main queue.
 */
#include "Vessamont_Connect/shell/AppLoader.h"

#include <nlohmann/json.hpp>

#include "Platform/web/ScriptCall.h"

namespace vessamont {

AppLoader& AppLoader::shared() {
    // Allocated once and never deleted, so calls made during process exit still find it.
    static AppLoader* const instance = new AppLoader();
    return *instance;
}

AppLoader::AppLoader(std::shared_ptr<platform::DispatchQueue> mainQueue) : sender_(std::move(mainQueue)) {}

void AppLoader::showAppLoader(const std::string& code) {
    sender_.send(platform::ScriptCall::withJson("showAppLoader", nlohmann::json{{"code", code}}));
}

void AppLoader::showAppLoader(const std::string& title, const std::string& message) {
    sender_.send(platform::ScriptCall::withJson("showAppLoader",
                                                nlohmann::json{{"title", title}, {"message", message}}));
}

void AppLoader::hideAppLoader() {
    // The script function takes one argument, so an empty text is passed.
    sender_.send(platform::ScriptCall::withString("hideAppLoader", ""));
}

} // namespace vessamont
