/*
 * Checks and takes apart IPv4 text, and holds one such text in a record that several threads may
 * share. The checks rest on one regular expression: the octet getters validate first and then
 * split at the dots, and the netmask and range checks work on those parts. A record comes from
 * make, which validates, or from decode, which takes the JSON text as it stands. After that the
 * text is read and replaced under the record's mutex, and readers receive a copy.
 */
#include "KivoClientKit/IPAddress.h"
#include "KivoClientKit/TextPieces.h"
#include "Platform/runtime/Text.h"

#include <cstdint>
#include <regex>
#include <vector>

namespace kivo {
namespace {

// Dotted quad, each octet 0-255 without leading zeros; `$` matches only at the very end.
const std::regex& dottedQuad() {
    // Compiled on the first call and then kept, since building a std::regex costs far more than a
    // match.
    static const std::regex pattern(
        R"(^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$)",
        std::regex::ECMAScript);
    return pattern;
}

std::optional<std::string> octet(const std::string& ipaddress, std::size_t position) {
    if (!IPAddress::validIpAddress(ipaddress)) {
        return std::nullopt;
    }
    const auto parts = TextPieces::split(ipaddress, '.');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    return parts[position];
}

} // namespace

std::shared_ptr<IPAddress> IPAddress::make(const std::string& ipAddress) {
    // std::make_shared needs a public constructor, so the constructor takes the private Token
    // type, which outside code cannot name.
    auto record = std::make_shared<IPAddress>(Token{});
    if (!validIpAddress(ipAddress)) {
        return nullptr;
    }
    record->ipAddress_ = ipAddress;
    return record;
}

std::shared_ptr<IPAddress> IPAddress::decode(const nlohmann::json& json, std::string* error) {
    // Writes the reason when the caller wants one and returns the empty pointer, so each check
    // below ends in a single statement.
    auto fail = [error](std::string reason) -> std::shared_ptr<IPAddress> {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return nullptr;
    };
    if (!json.is_object()) {
        return fail("expected an object");
    }
    const auto value = json.find("ipAddress");
    if (value == json.end()) {
        return fail("key \"ipAddress\" not found");
    }
    if (!value->is_string()) {
        return fail("value of \"ipAddress\" is not a text");
    }
    auto record = std::make_shared<IPAddress>(Token{});
    record->ipAddress_ = value->get<std::string>(); // stored as found, not validated
    return record;
}

nlohmann::json IPAddress::encode() const {
    const auto value = ipAddress();
    // An absent text is written as null. decode accepts a string alone, so such a record does not
    // come back through it.
    return nlohmann::json{{"ipAddress", value ? nlohmann::json(*value) : nlohmann::json(nullptr)}};
}

std::optional<std::string> IPAddress::ipAddress() const {
    std::lock_guard lock(mutex_);
    return ipAddress_;
}

void IPAddress::setIpAddress(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    ipAddress_ = std::move(value);
}

bool IPAddress::validIpAddress(const std::string& ipaddress) {
    return std::regex_search(ipaddress, dottedQuad());
}

bool IPAddress::validNetmask(const std::string& text) {
    if (!validIpAddress(text)) {
        return false;
    }
    // Valid, so four numbers of 0 to 255.
    std::uint32_t mask = 0;
    for (const auto& part : TextPieces::split(text, '.')) {
        // Each step moves the earlier octets up by eight bits: 255, 255, 255, 0 ends as
        // 0xFFFFFF00.
        mask = (mask << 8) | platform::Text::number<std::uint32_t>(part).value_or(0);
    }
    // Contiguous one-bits from the left: the inverted mask plus one is a power of two.
    const std::uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1U)) == 0;
}

std::optional<std::string> IPAddress::reservedKind(const std::string& ipaddress) {
    const auto first = ipAddressFirstOctet(ipaddress);
    const auto second = ipAddressSecondOctet(ipaddress);
    if (!first || !second) {
        return std::nullopt;
    }
    const auto a = platform::Text::number<unsigned>(*first).value_or(0);
    const auto b = platform::Text::number<unsigned>(*second).value_or(0);
    if (ipaddress == "0.0.0.0") {
        return "unspecified";
    }
    if (a == 127) {
        return "loopback";
    }
    if (a == 169 && b == 254) {
        return "link-local";
    }
    if (a >= 224 && a <= 239) {
        return "multicast";
    }
    return std::nullopt;
}

std::optional<std::string> IPAddress::ipAddressFirstOctet(const std::string& ipaddress) { return octet(ipaddress, 0); }
std::optional<std::string> IPAddress::ipAddressSecondOctet(const std::string& ipaddress) { return octet(ipaddress, 1); }
std::optional<std::string> IPAddress::ipAddressThirdOctet(const std::string& ipaddress) { return octet(ipaddress, 2); }
std::optional<std::string> IPAddress::ipAddressFourthOctet(const std::string& ipaddress) { return octet(ipaddress, 3); }

std::optional<std::string> IPAddress::ipAddressFirstThreeOctets(const std::string& ipaddress) {
    if (!validIpAddress(ipaddress)) {
        return std::nullopt;
    }
    const auto first = ipAddressFirstOctet(ipaddress);
    const auto second = ipAddressSecondOctet(ipaddress);
    const auto third = ipAddressThirdOctet(ipaddress);
    if (!first || !second || !third) {
        return std::nullopt;
    }
    return *first + "." + *second + "." + *third + ".";
}

} // namespace kivo
