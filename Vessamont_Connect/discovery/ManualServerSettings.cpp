/*
 * Reads a JSON body into a settings object field by field, leaving the default wherever a key is
 * missing or holds another type. Strings pass through takeString and the port through
 * exactInteger, so a port is taken just when it is a whole number in the signed 64-bit range.
 */
#include "Vessamont_Connect/discovery/ManualServerSettings.h"

#include <cmath>
#include <iostream>
#include <limits>

namespace vessamont {
namespace {

void takeString(const nlohmann::json& object, const char* key, std::string& field) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) {
        field = it->get<std::string>();
    }
}

// A JSON number that converts to a 64-bit integer exactly; "5" (a text) or 5.5 do not.
bool exactInteger(const nlohmann::json& value, std::int64_t& out) {
    if (value.is_number_integer()) {
        // nlohmann counts unsigned values as integers too. One above 9223372036854775807 would
        // turn negative in the conversion below, so it is refused first.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        out = value.get<std::int64_t>();
        return true;
    }
    if (value.is_number_float()) {
        // Casting a double outside the 64-bit range is undefined behaviour, so the checks come
        // before the cast. For example, 445.0 passes and gives 445.
        const double d = value.get<double>();
        // 2^63 itself is out of range; every double below it in magnitude converts exactly when integral.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            out = static_cast<std::int64_t>(d);
            return true;
        }
    }
    return false;
}

} // namespace

ManualServerSettings ManualServerSettings::parse(const nlohmann::json& body) {
    ManualServerSettings settings;
    // An array, a text or null gives the defaults and returns before the line at the end is
    // printed.
    if (!body.is_object()) {
        return settings;
    }
    takeString(body, "networkInterfaceType", settings.networkInterfaceType);
    if (const auto selected = body.find("selectedInterface"); selected != body.end() && selected->is_object()) {
        takeString(*selected, "serviceName", settings.networkInterfaceName);
        takeString(*selected, "ipAddress", settings.ipAddress);
    }
    if (const auto port = body.find("directPortNumber"); port != body.end()) {
        std::int64_t value = 0;
        if (exactInteger(*port, value)) {
            settings.portNumber = value;
        }
    }
    // The order matters: a top-level "ipAddress" text replaces the one read from
    // "selectedInterface", which otherwise stays.
    takeString(body, "ipAddress", settings.ipAddress);
    takeString(body, "serverIpOverride", settings.serverIpOverride);
    takeString(body, "netmaskOverride", settings.netmaskOverride);
    std::cout << "PARSE MANUAL SETTINGS " << body.dump() << std::endl;
    return settings;
}

} // namespace vessamont
