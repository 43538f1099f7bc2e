// A resolved Bonjour service as the server list reads it: its TXT record (model, serial, space
// figures, pool list), its socket addresses and names, then the serial's decoding and the record
// the front end receives, with a stored record of that serial in the settings.
#include <sstream>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "Platform/network/NetService.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/discovery/ResolvedService.h"
#include "Vessamont_Connect/discovery/StoredServerRecord.h"

namespace {

// Input lines: the service name, its host name, then "@<address bytes>" or "<key>=<value>" (a TXT
// entry; the first occurrence of a key wins, as in the browser).
class InputService : public platform::NetService {
public:
    explicit InputService(std::string_view input) {
        std::size_t index = 0;
        std::size_t start = 0;
        while (start <= input.size()) {
            std::size_t end = input.find('\n', start);
            if (end == std::string_view::npos) {
                end = input.size();
            }
            const std::string line(input.substr(start, end - start));
            if (index == 0) {
                name_ = line;
            } else if (index == 1) {
                host_ = line;
            } else if (!line.empty() && line[0] == '@') {
                addresses_.emplace_back(line.begin() + 1, line.end());
            } else {
                const auto equals = line.find('=');
                txt_.emplace(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
            }
            ++index;
            start = end + 1;
        }
    }
    std::string name() const override { return name_; }
    std::string type() const override { return "_kivo._tcp."; }
    std::string domain() const override { return "local."; }
    std::optional<std::string> hostName() const override { return host_; }
    std::int64_t port() const override { return 80; }
    std::optional<std::vector<AddressData>> addresses() const override { return addresses_; }
    std::optional<TxtRecord> txtRecord() const override { return txt_; }
    void setDelegate(std::weak_ptr<platform::NetServiceDelegate>) override {}
    void resolveWithTimeout(std::chrono::milliseconds) override {}
    void stop() override {}
    std::string description() const override { return name_; }

private:
    std::string name_;
    std::string host_;
    std::vector<AddressData> addresses_;
    TxtRecord txt_;
};

vessamont::NetwoorkInterface localInterface(const char* name, const char* ipv4, const char* ipv6) {
    vessamont::NetwoorkInterface interface;
    interface.name = name;
    interface.interfaceType = "Ethernet";
    interface.ipv4 = {ipv4};
    interface.ipv6 = {ipv6};
    return interface;
}

} // namespace

VESSAMONT_FUZZ_TARGET(bonjour_record) {
    static const std::string defaultsPath = [] {
        fuzzing::ensurePrivateRoot();
        return fuzzing::home() + "/.fuzz-bonjour-defaults.json";
    }();
    std::ostringstream out;
    vessamont::ResolvedService::Sources sources;
    sources.localInterfaces = [] {
        return std::vector<vessamont::NetwoorkInterface>{localInterface("en0", "192.168.2.10", "fe80::1"),
                                                         localInterface("zt0", "172.27.1.2", "fe80::2")};
    };
    sources.log = [](const std::string&) {};
    sources.out = &out;

    const InputService service(input);
    const vessamont::ResolvedService record(service, sources);
    (void)record.isSerialValid();
    (void)record.isLegacySerial();
    (void)record.productName();
    (void)record.productType();
    (void)record.productSize();
    (void)record.customizationNumber();
    (void)record.revisionNumber();
    (void)record.vendorNumber();
    (void)record.sequenceNumber();
    (void)record.displayName(false);
    (void)record.displayName(true);
    (void)record.hasEthernet();

    // A stored record under the serial (when the serial may name one), so the overlay is read too.
    platform::UserDefaults defaults(defaultsPath);
    (void)vessamont::StoredServerRecord::storeOnce(
        defaults, record.serial, nlohmann::json{{"connectionType", "smb"}, {"manualIp", "10.0.0.2"}});
    const vessamont::ResolvedService::Connection connection{"192.168.2.20", true, false};
    record.description(connection, out, sources.log);
    (void)record.dictionary(connection, defaults).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    vessamont::StoredServerRecord::remove(defaults, record.serial);
}
