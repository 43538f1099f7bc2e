#pragma once
// One IPv4 address in dotted-quad text, valid by construction. Records are shared by reference
// (std::shared_ptr) and written while others read them: the record guards its field.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kivo {

class IPAddress {
public:
    // None when validIpAddress rejects the text.
    static std::shared_ptr<IPAddress> make(const std::string& ipAddress);
    // Strict decode of {"ipAddress": text}; none (with the reason in `error`) otherwise.
    static std::shared_ptr<IPAddress> decode(const nlohmann::json& json, std::string* error = nullptr);
    nlohmann::json encode() const;

    std::optional<std::string> ipAddress() const; // a copy
    void setIpAddress(std::optional<std::string> value); // no validation, as callers rely on

    static bool validIpAddress(const std::string& ipaddress);
    // A dotted quad whose one-bits are contiguous from the left (255.255.255.0, 255.255.0.0, ...).
    static bool validNetmask(const std::string& text);
    // "loopback", "link-local", "multicast" or "unspecified" for a valid address of those ranges
    // (none of them can be a storage server on the LAN); none for any other text.
    static std::optional<std::string> reservedKind(const std::string& ipaddress);
    static std::optional<std::string> ipAddressFirstOctet(const std::string& ipaddress);
    static std::optional<std::string> ipAddressSecondOctet(const std::string& ipaddress);
    static std::optional<std::string> ipAddressThirdOctet(const std::string& ipaddress);
    static std::optional<std::string> ipAddressFourthOctet(const std::string& ipaddress);
    static std::optional<std::string> ipAddressFirstThreeOctets(const std::string& ipaddress);

private:
    struct Token {};

public:
    explicit IPAddress(Token) {}

private:
    mutable std::mutex mutex_;
    std::optional<std::string> ipAddress_ = std::string();
};

} // namespace kivo
