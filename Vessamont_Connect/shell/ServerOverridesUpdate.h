#pragma once
// The advanced settings' server address and netmask: validated, then made the configuration
// engine's live values and the stored settings. Also the front end's refresh of its lists.
#include <functional>
#include <memory>
#include <string>

#include "KivoClientKit/IPAddress.h"
#include "Vessamont_Connect/discovery/ServerOverrides.h"

namespace vessamont {

class Alert;
class MessageRouter;

class ServerOverridesUpdate {
public:
    struct Environment {
        std::function<void(std::shared_ptr<kivo::IPAddress>)> setServerIpAddress; // the engine's
        std::function<void(const std::string&)> setClientNetMask;                 // the engine's
        // Each false when the text could not be saved.
        std::function<bool(const std::string&)> storeServerIpAddressOverride;
        std::function<bool(const std::string&)> storeNetmaskOverride;
        // The lists the front end shows: network services, then shares. Empty until those parts exist.
        std::function<void()> syncNetworkInterfaces;
        std::function<void()> syncShares;
        Alert* alert = nullptr;

        // The configuration engine, AppData's setters and the shared Alert.
        static Environment system();
    };

    explicit ServerOverridesUpdate(Environment environment);

    // True when both addresses were valid, are applied and saved; false with the error shown
    // otherwise (an address that cannot be saved is applied for this run only). The caller's thread.
    bool updateServerOverrides(const ServerOverrides& overrides);
    void refreshFrontEnd();

    // Plugs "resetServerOverrides" and "saveServerOverrides" into the router, with their
    // confirmations after success.
    void registerMessages(MessageRouter& router);

private:
    Environment environment_;
};

} // namespace vessamont
