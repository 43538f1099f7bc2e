/*
 * Builds a record of one network service by running networksetup twice and picking labelled values
 * out of its output, or by decoding JSON that encode wrote. Both ways start from an empty record
 * and hand it out through a shared_ptr. One mutex guards the text fields: the accessors reach them
 * through get and set, while the loaders, encode and description take the lock themselves. Since
 * that mutex is not recursive, code that holds it must use the fields directly and not call an
 * accessor.
 */
#include "KivoClientKit/NetworkService.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "KivoClientKit/TextPieces.h"
#include "Platform/runtime/Process.h"
#include "Platform/runtime/Text.h"
#include "Platform/system/SystemTools.h"

namespace kivo {
namespace {

using platform::Text;

constexpr std::string_view kNetworkSetup = "/usr/sbin/networksetup";

// The tool's output as non-empty lines, or nothing when the run failed or the text is not UTF-8.
std::vector<std::string> runNetworkSetup(const std::vector<std::string>& arguments) {
    // Blocks until the tool has ended, so callers must not hold the record's mutex here.
    const platform::ProcessResult result =
        platform::Process::run(platform::SystemTools::resolve(kNetworkSetup), arguments);
    // Both failures look the same to the loaders as a run without output: they get no lines and
    // leave the fields as they were.
    if (!result.succeeded() || !Text::isValidUtf8(result.output)) {
        return {};
    }
    return TextPieces::nonEmpty(result.output, '\n');
}

} // namespace

// The name must be stored before the two loads, because both read it back through serviceName().
// The loads fill different fields, so a failure in one does not undo the other.
std::shared_ptr<NetworkService> NetworkService::make(const std::string& serviceName) {
    // Token is private, so outside code cannot name it, yet the constructor can stay public, which
    // make_shared needs.
    auto service = std::make_shared<NetworkService>(Token{});
    service->setServiceName(serviceName);
    service->loadServiceInfo();
    service->loadHardwarePort();
    return service;
}

void NetworkService::loadServiceInfo() {
    // The tool runs before the lock is taken, so readers do not wait for it. serviceName() also
    // locks the mutex by itself and would deadlock if called below the lock.
    const std::vector<std::string> lines = runNetworkSetup({"-getinfo", serviceName()});
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines) {
        // First matching row wins: the IPv6 address and router lines also hold "IP address:" and
        // "Router:", so they are kept out of the IPv4 fields.
        if (Text::contains(line, "DHCP Configuration")) {
            configuration_ = "DHCP";
        } else if (Text::contains(line, "Manual Configuration")) {
            configuration_ = "Manual";
        } else if (Text::contains(line, "IP address:") && !Text::contains(line, "IPv6 IP address:")) {
            ipAddress_ = Text::removingAll(line, "IP address: ");
        } else if (Text::contains(line, "Subnet mask:")) {
            subnetMask_ = Text::removingAll(line, "Subnet mask: ");
        } else if (Text::contains(line, "Router:") && !Text::contains(line, "IPv6 Router:")) {
            routerAddress_ = Text::removingAll(line, "Router: ");
        } else if (Text::contains(line, "IPv6:")) {
            iPv6Status_ = Text::removingAll(line, "IPv6: ");
        } else if (Text::contains(line, "IPv6 IP address:")) {
            iPv6IPAddress_ = Text::removingAll(line, "IPv6 IP address: ");
        } else if (Text::contains(line, "IPv6 Router:")) {
            // Holds the value of the IPv6 router row despite its name. encode and decode use the
            // same spelling as a key, so renaming the key would make decode refuse objects that
            // were coded before.
            iPv5RouterAddress_ = Text::removingAll(line, "IPv6 Router: ");
        } else if (Text::contains(line, "Ethernet Address:")) {
            hardwareAddress_ = Text::removingAll(line, "Ethernet Address: ");
        } else if (Text::contains(line, "Wi-Fi ID:")) {
            // Shares its field with the Ethernet row above, so readers find the hardware address
            // in one place for either kind of port.
            hardwareAddress_ = Text::removingAll(line, "Wi-Fi ID: ");
        }
    }
}

// Walks the service order list, where a service's name line is followed by a line with its port
// and device. The flag links the two: first find the name, then take the next port line.
void NetworkService::loadHardwarePort() {
    const std::string name = serviceName();
    const std::vector<std::string> lines = runNetworkSetup({"-listnetworkserviceorder"});
    bool found = false;
    for (const std::string& line : lines) {
        // An empty name would be found in every line and so select the first service, hence the
        // check.
        if (!found && !name.empty() && Text::contains(line, name)) {
            found = true;
        } else if (found && Text::contains(line, "Hardware Port:")) {
            // For example, "(Hardware Port: Wi-Fi, Device: en0)" becomes "Wi-Fi, Device: en0)",
            // then "Wi-FiKIVODELIMTERen0)", then loses the bracket and splits into "Wi-Fi" and
            // "en0".
            std::string text = Text::removingAll(line, "(Hardware Port: ");
            text = Text::replacingAll(std::move(text), ", Device: ", "KIVODELIMTER");
            text = Text::removingAll(std::move(text), ")");
            const std::vector<std::string> parts = TextPieces::split(text, "KIVODELIMTER");
            // A row that does not split in two leaves both fields untouched, so port and device
            // are set together or not at all.
            if (parts.size() >= 2) {
                std::lock_guard lock(mutex_);
                hardwarePort_ = parts[0];
                deviceEn_ = parts[1];
            }
            // Stops at the first port line after the name, even if it could not be split; going on
            // would pick up another service's port.
            return;
        }
    }
}

nlohmann::json NetworkService::encode() const {
    // Held while all fields are copied, so the object shows one moment and not a mix of old and
    // new values.
    std::lock_guard lock(mutex_);
    return nlohmann::json{
        {"serviceName", serviceName_},
        {"configuration", configuration_},
        {"ipAddress", ipAddress_},
        {"subnetMask", subnetMask_},
        {"routerAddress", routerAddress_},
        {"clientID", clientID_},
        {"iPv6Status", iPv6Status_},
        {"iPv5RouterAddress", iPv5RouterAddress_},
        {"hardwareAddress", hardwareAddress_},
        {"deviceEn", deviceEn_},
        {"hardwarePort", hardwarePort_},
        {"activeStatus", activeStatus_},
    };
}

// Reads the keys that encode writes and stops at the first one that is missing or not a text. Keys
// outside the table are ignored. A half-filled record is dropped on failure, so the caller gets a
// complete one or null.
std::shared_ptr<NetworkService> NetworkService::decode(const nlohmann::json& json, std::string* error) {
    // Writes the reason only when the caller asked for it, and returns null so that each check can
    // end in one statement.
    auto fail = [error](std::string reason) -> std::shared_ptr<NetworkService> {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return nullptr;
    };
    if (!json.is_object()) {
        return fail("expected an object");
    }
    auto service = std::make_shared<NetworkService>(Token{});
    // Pairs each key with the field it fills. It must match the list in encode: a key present only
    // here would make decode refuse encode's own output. Its order decides which problem is
    // reported first.
    const std::array<std::pair<const char*, std::string*>, 12> fields{{
        {"serviceName", &service->serviceName_},
        {"configuration", &service->configuration_},
        {"ipAddress", &service->ipAddress_},
        {"subnetMask", &service->subnetMask_},
        {"routerAddress", &service->routerAddress_},
        {"clientID", &service->clientID_},
        {"iPv6Status", &service->iPv6Status_},
        {"iPv5RouterAddress", &service->iPv5RouterAddress_},
        {"hardwareAddress", &service->hardwareAddress_},
        {"deviceEn", &service->deviceEn_},
        {"hardwarePort", &service->hardwarePort_},
        {"activeStatus", &service->activeStatus_},
    }};
    // Not yet shared with anyone: no lock needed while it is filled.
    for (const auto& [key, field] : fields) {
        const auto it = json.find(key);
        if (it == json.end()) {
            return fail(std::string("missing key \"") + key + "\"");
        }
        if (!it->is_string()) {
            return fail(std::string("key \"") + key + "\" is not a text");
        }
        *field = it->get<std::string>();
    }
    return service;
}

std::string NetworkService::description() const {
    std::lock_guard lock(mutex_);
    return "Service Name: " + serviceName_ + "\n" + "Configuration: " + configuration_ + "\n" +
           "Ip Address: " + ipAddress_ + "\n" + "Subnetmask: " + subnetMask_ + "\n" +
           "Hardware en: " + deviceEn_ + "\n" + "Hardware Port: " + hardwarePort_ + "\n";
}

// Takes a pointer to member, so one locked function serves all the getters. The copy is made
// before the lock is released; a reference would let the caller read while another thread writes.
std::string NetworkService::get(std::string NetworkService::*field) const {
    std::lock_guard lock(mutex_);
    return this->*field;
}

void NetworkService::set(std::string NetworkService::*field, std::string value) {
    std::lock_guard lock(mutex_);
    this->*field = std::move(value);
}

// Each accessor locks for its own call only. Two getters in a row may therefore see values from
// before and after a write; use encode or description for fields that must belong together.
std::string NetworkService::serviceName() const { return get(&NetworkService::serviceName_); }
void NetworkService::setServiceName(std::string value) { set(&NetworkService::serviceName_, std::move(value)); }
std::string NetworkService::configuration() const { return get(&NetworkService::configuration_); }
void NetworkService::setConfiguration(std::string value) { set(&NetworkService::configuration_, std::move(value)); }
std::string NetworkService::ipAddress() const { return get(&NetworkService::ipAddress_); }
void NetworkService::setIpAddress(std::string value) { set(&NetworkService::ipAddress_, std::move(value)); }
std::string NetworkService::subnetMask() const { return get(&NetworkService::subnetMask_); }
void NetworkService::setSubnetMask(std::string value) { set(&NetworkService::subnetMask_, std::move(value)); }
std::string NetworkService::routerAddress() const { return get(&NetworkService::routerAddress_); }
void NetworkService::setRouterAddress(std::string value) { set(&NetworkService::routerAddress_, std::move(value)); }
std::string NetworkService::clientID() const { return get(&NetworkService::clientID_); }
void NetworkService::setClientID(std::string value) { set(&NetworkService::clientID_, std::move(value)); }
std::string NetworkService::iPv6Status() const { return get(&NetworkService::iPv6Status_); }
void NetworkService::setIPv6Status(std::string value) { set(&NetworkService::iPv6Status_, std::move(value)); }
std::string NetworkService::iPv6IPAddress() const { return get(&NetworkService::iPv6IPAddress_); }
void NetworkService::setIPv6IPAddress(std::string value) { set(&NetworkService::iPv6IPAddress_, std::move(value)); }
std::string NetworkService::iPv5RouterAddress() const { return get(&NetworkService::iPv5RouterAddress_); }
void NetworkService::setIPv5RouterAddress(std::string value) { set(&NetworkService::iPv5RouterAddress_, std::move(value)); }
std::string NetworkService::hardwareAddress() const { return get(&NetworkService::hardwareAddress_); }
void NetworkService::setHardwareAddress(std::string value) { set(&NetworkService::hardwareAddress_, std::move(value)); }
std::string NetworkService::deviceEn() const { return get(&NetworkService::deviceEn_); }
void NetworkService::setDeviceEn(std::string value) { set(&NetworkService::deviceEn_, std::move(value)); }
std::string NetworkService::hardwarePort() const { return get(&NetworkService::hardwarePort_); }
void NetworkService::setHardwarePort(std::string value) { set(&NetworkService::hardwarePort_, std::move(value)); }
std::string NetworkService::activeStatus() const { return get(&NetworkService::activeStatus_); }
void NetworkService::setActiveStatus(std::string value) { set(&NetworkService::activeStatus_, std::move(value)); }

} // namespace kivo
