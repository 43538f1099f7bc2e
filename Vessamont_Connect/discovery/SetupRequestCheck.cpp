/*
 * Judges set-up requests before their values are used, returning none for acceptance or the first
 * refusal met. The three JSON checks settle the shape of the body first and read values after
 * that, so a malformed body never reaches a typed read. Address and netmask rules are left to
 * kivo::IPAddress, and the serial rule to the function the caller passes in. Nothing is stored
 * here, so the checks can run in any order.
 */
#include "Vessamont_Connect/discovery/SetupRequestCheck.h"

#include "KivoClientKit/IPAddress.h"

namespace vessamont {
namespace {

using Refusal = SetupRequestCheck::Refusal;

bool isText(const nlohmann::json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string();
}

bool isAddress(const std::string& text) {
    return kivo::IPAddress::validIpAddress(text);
}

} // namespace

SetupRequestCheck::Result SetupRequestCheck::connectService(const nlohmann::json& body) {
    // The order matters: on a const body, operator[] needs the key to exist, and value() throws
    // when "useDhcp" is not a Boolean. Later reads rely on this test.
    if (!body.is_object() || !isText(body, "serverIpAddress") || !isText(body, "clientIpAddress") ||
        !isText(body, "netmaskOverride") || !body.contains("selectedInterface") ||
        !body["selectedInterface"].is_object() || (body.contains("useDhcp") && !body["useDhcp"].is_boolean())) {
        return Refusal{};
    }
    const bool useDhcp = body.value("useDhcp", false);
    if (!isAddress(body["serverIpAddress"].get<std::string>())) {
        return Refusal{kServerIpAddressInvalid};
    }
    // With DHCP the client address must still be present as text, but its content is not looked
    // at.
    if (!useDhcp && !isAddress(body["clientIpAddress"].get<std::string>())) {
        return Refusal{kClientIpAddressInvalid};
    }
    if (!kivo::IPAddress::validNetmask(body["netmaskOverride"].get<std::string>())) {
        return Refusal{kNetmaskInvalid};
    }
    return std::nullopt;
}

SetupRequestCheck::Result SetupRequestCheck::connectRemoteService(const nlohmann::json& body) {
    if (!body.is_object() || !isText(body, "serverIpAddress")) {
        return Refusal{};
    }
    if (!isAddress(body["serverIpAddress"].get<std::string>())) {
        return Refusal{kServerIpAddressInvalid};
    }
    return std::nullopt;
}

SetupRequestCheck::Result
SetupRequestCheck::disconnectService(const nlohmann::json& body,
                                     const std::function<bool(const std::string&)>& serialIsValid) {
    if (!body.is_object() || !body.contains("ipv4") || !body["ipv4"].is_array() || !isText(body, "serial")) {
        return Refusal{};
    }
    const auto& addresses = body["ipv4"];
    // Types are settled for the whole list before any address is judged: ["abc", 7] is refused for
    // its shape, not as an invalid address.
    for (const auto& address : addresses) {
        if (!address.is_string()) {
            return Refusal{};
        }
    }
    // Without this test an empty list would pass the loop below.
    if (addresses.empty()) {
        return Refusal{kServerIpAddressInvalid};
    }
    for (const auto& address : addresses) {
        if (!isAddress(address.get<std::string>())) {
            return Refusal{kServerIpAddressInvalid};
        }
    }
    if (!serialIsValid(body["serial"].get<std::string>())) {
        return Refusal{kSerialNumberInvalid};
    }
    return std::nullopt;
}

SetupRequestCheck::Result SetupRequestCheck::manualSetup(const ManualServerSettings& settings) {
    // An empty override means none was given and is accepted.
    if (!settings.serverIpOverride.empty() && !isAddress(settings.serverIpOverride)) {
        return Refusal{kServerIpAddressInvalid};
    }
    if (!settings.netmaskOverride.empty() && !kivo::IPAddress::validNetmask(settings.netmaskOverride)) {
        return Refusal{kNetmaskInvalid};
    }
    // For "direct", 0 and 256 are refused while 1 and 255 pass; other types ignore the number.
    if (settings.networkInterfaceType == "direct" &&
        (settings.portNumber < kFirstUserNumber || settings.portNumber > kLastUserNumber)) {
        return Refusal{kPortNumberInvalid};
    }
    if (settings.networkInterfaceType == "ipAddress" && !isAddress(settings.ipAddress)) {
        return Refusal{kClientIpAddressInvalid};
    }
    return std::nullopt;
}

} // namespace vessamont
