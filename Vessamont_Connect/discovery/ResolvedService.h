#pragma once
// One storage server found on the local network: its names, port, the facts of its TXT record,
// its addresses, the ZeroTier adapters its addresses came over and the local interfaces toward it.
// A plain value, built once per resolution. Its checks ask the hosts file, ping and the ZeroTier
// client afresh at every call; its serial number decodes into product, model and capacity words.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/network/NetService.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/discovery/NetwoorkInterface.h"

namespace kivo {
class KivoServerCommunication;
}

namespace vessamont {

struct ResolvedService {
    // What building a record asks of the system.
    struct Sources {
        std::function<std::vector<NetwoorkInterface>()> localInterfaces; // the system's, in its order
        std::function<void(const std::string&)> log;                     // the debug log
        std::ostream* out = nullptr;                                      // standard output when null

        static Sources system();
    };
    // What the connection checks ask of the system.
    struct Checks {
        std::function<std::string(const std::vector<std::string>&)> configuredIp; // hosts file
        std::function<bool(const std::string&)> confirmConnected;                 // one ping
        std::function<std::vector<std::string>()> listNetworks; // the ZeroTier client's listing lines
        std::ostream* out = nullptr;                             // standard output when null

        // The shared configuration engine and the remote-access listing.
        static Checks system();
        // The hosts file and ping of the given engine; no remote-access listing.
        static Checks of(kivo::KivoServerCommunication& engine);
    };
    // The checks' answers, evaluated once and then used for everything one update writes.
    struct Connection {
        std::string connectedIp;
        bool isConnected = false;
        bool isRemote = false;
    };

    static constexpr const char* kSerialTemplate = "AAAABBCCDDEFFFF";
    static constexpr std::size_t kLongestTxtValue = 255;

    std::string name;
    std::string domain;
    std::string hostName;
    std::string type;
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    std::vector<std::string> adapters;
    std::vector<NetwoorkInterface> networkInterfaces;
    std::int64_t port = -1;
    std::string model;
    std::string modelType;
    std::string cookie;
    std::string uptime;
    std::string freeSpace = "0";
    std::string totalSpace = "0";
    std::string usedSpace = "0";
    std::vector<std::string> zpoolList;
    std::string serial = kSerialTemplate;

    ResolvedService() = default;
    // From a resolved service; never fails.
    ResolvedService(const platform::NetService& service, const Sources& sources);

    // The numeric host text of one socket address; empty (and an error on `out`) when it cannot
    // be converted.
    static std::string ipAddress(const platform::NetService::AddressData& addressData, std::ostream& out);

    // ---- connection checks ----
    std::string connectedIp(const Checks& checks) const;
    bool isConnected(const Checks& checks) const;
    bool isRemote(const Checks& checks) const;
    bool hasEthernet() const;
    // connectedIp, isConnected and isRemote, each asked once.
    Connection checkConnection(const Checks& checks) const;
    // Writes the record, its decoded serial and the answers to `out` and to the log.
    void description(const Connection& connection, std::ostream& out,
                     const std::function<void(const std::string&)>& log) const;

    // ---- serial number ----
    static bool isSerialValid(std::string_view serial);
    bool isSerialValid() const { return isSerialValid(serial); }
    bool isLegacySerial() const;
    std::string productName() const;
    std::string productType() const;
    std::string productSize() const;
    std::string customizationNumber() const;
    std::string revisionNumber() const;
    std::string vendorNumber() const;
    std::string sequenceNumber() const;
    std::string displayName(bool isRemote) const;

    // The server's object for the front end, with the overlays of its stored connection record.
    nlohmann::json dictionary(const Connection& connection, const platform::UserDefaults& defaults) const;
};

} // namespace vessamont
