#pragma once
// One network service as networksetup reports it: a snapshot taken when the record is made.
// Records are shared by reference (std::shared_ptr) between the engine's service list, its selected
// service and the application, and written while others read: the record guards its own fields.
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace kivo {

// Declared with the record; no operation raises it.
enum class NetworkServiceError { GetInfoFailed };

class NetworkService {
public:
    // Runs networksetup -getinfo <name>, then -listnetworkserviceorder, before it returns.
    // A failing or unreadable run leaves its fields empty; a record is always made.
    static std::shared_ptr<NetworkService> make(const std::string& serviceName);
    // Strict decode of the coded form (every key required, every value a text); runs no tool.
    // None (with the reason in `error`) otherwise. iPv6IPAddress is not coded and stays empty.
    static std::shared_ptr<NetworkService> decode(const nlohmann::json& json, std::string* error = nullptr);
    // The coded form: an object with the twelve coded keys.
    nlohmann::json encode() const;

    // Getters return copies; setters accept any text.
    std::string serviceName() const;
    void setServiceName(std::string value);
    std::string configuration() const;
    void setConfiguration(std::string value);
    std::string ipAddress() const;
    void setIpAddress(std::string value);
    std::string subnetMask() const;
    void setSubnetMask(std::string value);
    std::string routerAddress() const;
    void setRouterAddress(std::string value);
    std::string clientID() const;
    void setClientID(std::string value);
    std::string iPv6Status() const;
    void setIPv6Status(std::string value);
    std::string iPv6IPAddress() const;
    void setIPv6IPAddress(std::string value);
    std::string iPv5RouterAddress() const;
    void setIPv5RouterAddress(std::string value);
    std::string hardwareAddress() const;
    void setHardwareAddress(std::string value);
    std::string deviceEn() const;
    void setDeviceEn(std::string value);
    std::string hardwarePort() const;
    void setHardwarePort(std::string value);
    std::string activeStatus() const;
    void setActiveStatus(std::string value);

    // Six labelled lines, each ending in "\n".
    std::string description() const;

private:
    struct Token {};

public:
    explicit NetworkService(Token) {}
    NetworkService(const NetworkService&) = delete;
    NetworkService& operator=(const NetworkService&) = delete;

private:
    void loadServiceInfo();
    void loadHardwarePort();
    std::string get(std::string NetworkService::*field) const;
    void set(std::string NetworkService::*field, std::string value);

    mutable std::mutex mutex_;
    std::string serviceName_;
    std::string configuration_;
    std::string ipAddress_;
    std::string subnetMask_;
    std::string routerAddress_;
    std::string clientID_;
    std::string iPv6Status_;
    std::string iPv6IPAddress_;
    std::string iPv5RouterAddress_;
    std::string hardwareAddress_;
    std::string deviceEn_;
    std::string hardwarePort_;
    std::string activeStatus_;
};

} // namespace kivo
