/*
 * Checks the server address and netmask a front-end message carries, then makes them live and
 * stores them. The handlers set in registerMessages turn the message body into ServerOverrides,
 * call updateServerOverrides and confirm on success; errors are shown inside that call. The
 * outside effects go through the function objects and Alert pointer of Environment, which system()
 * binds to the shared engine, AppData and Alert.
 */
#include "Vessamont_Connect/shell/ServerOverridesUpdate.h"

#include <iostream>
#include <utility>

#include "KivoClientKit/KivoServerCommunication.h"
#include "Vessamont_Connect/discovery/NetworkInterfaces.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/MessageRouter.h"

namespace vessamont {
namespace {

constexpr const char* kNotSaved = "Advanced settings could not be saved";

} // namespace

ServerOverridesUpdate::Environment ServerOverridesUpdate::Environment::system() {
    Environment environment;
    environment.setServerIpAddress = [](std::shared_ptr<kivo::IPAddress> address) {
        kivo::KivoServerCommunication::shared().setServerIpAddress(std::move(address));
    };
    environment.setClientNetMask = [](const std::string& mask) {
        kivo::KivoServerCommunication::shared().setClientNetMask(mask);
    };
    environment.storeServerIpAddressOverride = &AppData::setServerIpAddressOverride;
    environment.storeNetmaskOverride = &AppData::setNetmaskOverride;
    environment.syncNetworkInterfaces = &NetworkInterfaces::syncFrontEnd;
    environment.syncShares = &Shares::syncFrontEnd;
    environment.alert = &Alert::shared();
    return environment;
}

ServerOverridesUpdate::ServerOverridesUpdate(Environment environment) : environment_(std::move(environment)) {}

// Both texts are checked before either is applied, so a valid address with a bad netmask shows an
// error and changes nothing.
bool ServerOverridesUpdate::updateServerOverrides(const ServerOverrides& overrides) {
    std::cout << "update server overrides: ip:" << overrides.serverIpAddressOverride
              << " netmask:" << overrides.netmaskOverride << std::endl;
    auto serverAddress = kivo::IPAddress::make(overrides.serverIpAddressOverride);
    if (!serverAddress) {
        environment_.alert->showError("Server Ip Address is invalid");
        return false;
    }
    if (!kivo::IPAddress::validNetmask(overrides.netmaskOverride)) {
        environment_.alert->showError("Netmask is invalid");
        return false;
    }
    // The parsed address goes to the engine and the original text to the store. A failed save
    // returns here, before the netmask is touched, so the previous mask stays in use.
    environment_.setServerIpAddress(std::move(serverAddress));
    if (!environment_.storeServerIpAddressOverride(overrides.serverIpAddressOverride)) {
        environment_.alert->showError(kNotSaved);
        return false;
    }
    environment_.setClientNetMask(overrides.netmaskOverride);
    if (!environment_.storeNetmaskOverride(overrides.netmaskOverride)) {
        environment_.alert->showError(kNotSaved);
        return false;
    }
    return true;
}

void ServerOverridesUpdate::refreshFrontEnd() {
    // Calling an empty std::function throws, so a list without a sync function is skipped.
    if (environment_.syncNetworkInterfaces) {
        environment_.syncNetworkInterfaces();
    }
    if (environment_.syncShares) {
        environment_.syncShares();
    }
}

void ServerOverridesUpdate::registerMessages(MessageRouter& router) {
    // Builds one handler per message, each with its own copy of the confirmation. Both apply
    // whatever ServerOverrides reads from the body; a reset differs only in its text. The handlers
    // keep a plain this, so this object must outlive their use by the router.
    const auto confirmAfterSuccess = [this](std::string confirmation) {
        return [this, confirmation = std::move(confirmation)](const MessageRouter::Body& body) {
            if (updateServerOverrides(ServerOverrides(body))) {
                environment_.alert->showNotification(confirmation);
            }
        };
    };
    router.setHandler("resetServerOverrides", confirmAfterSuccess("Advanced settings reset"));
    router.setHandler("saveServerOverrides", confirmAfterSuccess("Advanced settings successfully applied"));
}

} // namespace vessamont
