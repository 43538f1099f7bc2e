/*
 * Copies four optional text entries of a JSON message into string fields; an entry that is absent
 * or not text leaves its field empty.
 */
#include "Vessamont_Connect/discovery/ServerOverrides.h"

namespace vessamont {

ServerOverrides::ServerOverrides(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) {
        return;
    }
    // The type is tested first because get would throw on a number or null.
    const auto take = [&dictionary](const char* key, std::string& field) {
        const auto it = dictionary.find(key);
        if (it != dictionary.end() && it->is_string()) {
            field = it->get<std::string>();
        }
    };
    take("serverIpAddressOverride", serverIpAddressOverride);
    take("serverIdOverride", serverIdOverride);
    take("serverIpIdOverrideType", serverIpIdOverrideType);
    take("netmaskOverride", netmaskOverride);
}

} // namespace vessamont
