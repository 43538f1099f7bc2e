/*
 * Reads, creates and removes one dictionary per server in the user defaults, keyed by the bare
 * serial. Each operation passes through isUsableKey first, so an unusable serial reads as none,
 * stores nothing and removes nothing. A setting added to the application under a new key also has
 * to be added to settingsKeys, or a serial of the same text could reach it.
 */
#include "Vessamont_Connect/discovery/StoredServerRecord.h"

#include "Vessamont_Connect/discovery/ResolvedService.h"

namespace vessamont {

const std::set<std::string>& StoredServerRecord::settingsKeys() {
    // Never destroyed: the set-up checks on workers may ask while the process exits.
    static const auto& keys = *new const std::set<std::string>{
        "startupWithAutomount", "launchOnStartup", "isSmbPerformanceEnhancerOn", "smbOn", "nfsOn",
        "serverIpAddressOverride", "netmaskOverride", "serverIpIdOverrideType", "serverIdOverride",
        "networkInterfaceType", "zeroTierNetworkId", "automounts", "lauchAtStartUp", "showVolumes",
        "serverid", "netmaskoverride", "kDefaultsServerIpAddress",
    };
    return keys;
}

bool StoredServerRecord::isUsableKey(const std::string& serial) {
    return ResolvedService::isSerialValid(serial) && !settingsKeys().contains(serial);
}

std::optional<nlohmann::json> StoredServerRecord::read(const platform::UserDefaults& defaults,
                                                       const std::string& serial) {
    if (!isUsableKey(serial)) {
        return std::nullopt;
    }
    return defaults.dictionary(serial);
}

bool StoredServerRecord::storeOnce(platform::UserDefaults& defaults, const std::string& serial,
                                   const nlohmann::json& record) {
    if (!isUsableKey(serial)) {
        return false;
    }
    bool stored = false;
    defaults.update(serial, [&](const std::optional<platform::UserDefaults::Value>& current)
                                -> std::optional<platform::UserDefaults::Value> {
        // Returning the current value keeps it. A value that is not a dictionary does not count as
        // a record and is replaced.
        if (current && current->is_object()) {
            return current; // an existing record is never overwritten
        }
        // Set just on the path that writes, so the caller can tell a new record from one already
        // there.
        stored = true;
        return record;
    });
    return stored;
}

void StoredServerRecord::remove(platform::UserDefaults& defaults, const std::string& serial) {
    if (isUsableKey(serial)) {
        defaults.remove(serial);
    }
}

} // namespace vessamont
