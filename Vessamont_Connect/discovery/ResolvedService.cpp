/*
 * Turns a resolved Bonjour service into a record of the server: its TXT values, its addresses, the
 * local interfaces it is reached over and the product facts coded in its serial number. The
 * constructor gathers the stored fields. The connection checks run on demand through the functions
 * in Checks, and checkConnection() collects their results in a Connection, which description() and
 * dictionary() take as an argument instead of checking again. The product getters work from the
 * serial at each call: they test isSerialValid() first and then isLegacySerial(), because the two
 * serial forms keep their codes in different places.
 */
#include "Vessamont_Connect/discovery/ResolvedService.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "KivoClientKit/TextPieces.h"
#include "Platform/network/NetworkInterfaceList.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/PrintableText.h"
#include "Platform/runtime/Text.h"
#include "Vessamont_Connect/discovery/StoredServerRecord.h"
#include "Vessamont_Connect/remote/RemoteAccess.h"

namespace vessamont {
namespace {

std::string escaped(std::string_view text) {
    return platform::PrintableText::escapeControlCharacters(text);
}

std::ostream& outOr(std::ostream* out) {
    return out != nullptr ? *out : std::cout;
}

// The serial's characters (UTF-8 code points), so positions count characters, not bytes.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> result;
    std::size_t i = 0;
    while (i < text.size()) {
        // The lead byte gives the length: below 0xc0 one byte, 0xc0 to 0xdf two, 0xe0 to 0xef
        // three, and from 0xf0 four. A stray continuation byte therefore counts as a character of
        // its own.
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0xf0) {
            length = 4;
        } else if (lead >= 0xe0) {
            length = 3;
        } else if (lead >= 0xc0) {
            length = 2;
        }
        // A sequence cut off at the end of the text is shortened to the bytes that are left, so
        // the last step lands exactly on the end.
        length = std::min(length, text.size() - i);
        result.emplace_back(text.substr(i, length));
        i += length;
    }
    return result;
}

// Positions past the end are ignored, so a short list gives a shorter text and not an out-of-range
// read.
std::string joined(const std::vector<std::string>& characters, std::size_t from, std::size_t count) {
    std::string text;
    for (std::size_t i = from; i < from + count && i < characters.size(); ++i) {
        text += characters[i];
    }
    return text;
}

// Letter case does not matter: "VT" and "vt" both match. The length check protects the two index
// reads below.
bool isLegacyProductCode(const std::vector<std::string>& chars) {
    if (chars.size() < 2) {
        return false;
    }
    const std::string code = platform::Text::lowercased(chars[0] + chars[1]);
    return code == "vt" || code == "fz";
}

// Serves both productName() and productType() for the 15-character serials, whose second character
// is this digit.
std::string modelWord(const std::string& digit) {
    if (digit == "1") {
        return "skiff";
    }
    if (digit == "2") {
        return "hutch";
    }
    if (digit == "3") {
        return "pylon";
    }
    return "unknown";
}

// An optional sign followed by decimal digits only, within the 64-bit range.
std::optional<long long> decimalInteger(const std::string& text) {
    return platform::Text::signedInteger<long long>(text);
}

std::string listText(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "\"" : ", \"") + items[i] + "\"";
    }
    return text + "]";
}

// Relies on the family being the first field of the socket address. The bytes are copied out
// because the raw data need not be aligned, and data too short to hold a family gives AF_UNSPEC.
sa_family_t addressFamily(const platform::NetService::AddressData& data) {
    sa_family_t family = AF_UNSPEC;
    if (data.size() >= sizeof family) {
        std::memcpy(&family, data.data(), sizeof family);
    }
    return family;
}

} // namespace

ResolvedService::Sources ResolvedService::Sources::system() {
    Sources sources;
    sources.localInterfaces = [] {
        std::vector<NetwoorkInterface> interfaces;
        for (const auto& interface : platform::NetworkInterfaceList::copyAll()) {
            interfaces.emplace_back(interface);
        }
        return interfaces;
    };
    sources.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    return sources;
}

// The functions hold a reference to the engine, so the engine must outlive the returned object and
// its copies. The network list is empty here, which makes isRemote() false until a caller puts in
// a real listing, as system() does.
ResolvedService::Checks ResolvedService::Checks::of(kivo::KivoServerCommunication& engine) {
    Checks checks;
    checks.configuredIp = [&engine](const std::vector<std::string>& ips) {
        return engine.isServiceWithIPsConfigured(ips);
    };
    checks.confirmConnected = [&engine](const std::string& ip) { return engine.confirmServiceIsConnectedWithIP(ip); };
    checks.listNetworks = [] { return std::vector<std::string>(); };
    return checks;
}

ResolvedService::Checks ResolvedService::Checks::system() {
    Checks checks = of(kivo::KivoServerCommunication::shared());
    checks.listNetworks = [] {
        std::vector<std::string> lines;
        for (const auto& network : RemoteAccess::listNetworks()) {
            lines.push_back(network.network);
        }
        return lines;
    };
    return checks;
}

// Works in stages that build on each other: plain fields, TXT values, addresses, and last the
// pairing of addresses with interfaces. The name is set early because the log line for an
// over-long TXT value uses it.
ResolvedService::ResolvedService(const platform::NetService& service, const Sources& sources) {
    std::ostream& out = outOr(sources.out);
    name = service.name();
    hostName = service.hostName().value_or("");
    port = service.port();
    type = service.type();
    domain = service.domain();
    if (sources.log) {
        sources.log("ResolvedService : " + service.description());
    }

    if (const auto txt = service.txtRecord()) {
        // Yields a value just when the key exists, the bytes are valid UTF-8 and the length is
        // within the limit; otherwise the field keeps its initial value. The UTF-8 test matters
        // because these texts go into the JSON object, and nlohmann's dump() throws on invalid
        // UTF-8 by default.
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto found = txt->find(key);
            if (found == txt->end() || !platform::Text::isValidUtf8(found->second)) {
                return std::nullopt;
            }
            if (found->second.size() > kLongestTxtValue) {
                if (sources.log) {
                    sources.log(std::string("ResolvedService: the TXT value of ") + key + " of " + escaped(name) +
                                " is longer than 255 bytes and is left out");
                }
                return std::nullopt;
            }
            return found->second;
        };
        if (auto value = text("model")) {
            model = *value;
        }
        // The TXT key "type" goes to modelType, because the member type already holds the service
        // type.
        if (auto value = text("type")) {
            modelType = *value;
        }
        if (auto value = text("org.freedesktop.Avahi.cookie")) {
            cookie = *value;
        }
        if (auto value = text("serial")) {
            serial = *value;
        }
        if (auto value = text("upTime")) {
            uptime = *value;
        }
        if (auto value = text("totalSpace")) {
            totalSpace = *value;
        }
        if (auto value = text("freeSpace")) {
            freeSpace = *value;
        }
        if (auto value = text("usedSpace")) {
            usedSpace = *value;
        }
        if (auto value = text("zpoolList")) {
            zpoolList = kivo::TextPieces::split(*value, ' ');
        }
    }

    if (const auto addresses = service.addresses()) {
        // Read once before the loop, so that the addresses are matched against one and the same
        // listing. Without a source the list is empty and no interface is matched.
        const std::vector<NetwoorkInterface> candidates =
            sources.localInterfaces ? sources.localInterfaces() : std::vector<NetwoorkInterface>();
        for (const auto& address : *addresses) {
            const std::string ip = ipAddress(address, out);
            // A failed conversion comes back as an empty text. Such an address is skipped, so it
            // takes no position in ipv4 or ipv6.
            if (ip.empty()) {
                continue;
            }
            // getnameinfo writes the zone of a link-local IPv6 address after a percent sign, so a
            // text of the form X%eth0 gives the pieces X and eth0. The first piece is the bare
            // address, the second the name of the local interface.
            const auto pieces = kivo::TextPieces::nonEmpty(ip, '%');
            // The address family decides the list, whatever the position.
            if (addressFamily(address) == AF_INET6) {
                if (!pieces.empty()) {
                    ipv6.push_back(pieces[0]);
                }
                if (pieces.size() >= 2) {
                    for (const auto& candidate : candidates) {
                        // An entry is added for each IPv6 address whose zone names a local
                        // interface, so the same interface can appear more than once.
                        if (candidate.name == pieces[1]) {
                            networkInterfaces.push_back(candidate);
                        }
                    }
                }
            } else {
                ipv4.push_back(ip);
            }
            // ZeroTier's adapters: "feth" on the target, "zt…" on Linux.
            if (pieces.size() >= 2 &&
                (platform::Text::lowercased(ip).find("feth") != std::string::npos || pieces[1].starts_with("zt"))) {
                // The zone alone is kept, because isRemote() compares it with whole words of the
                // network listing. An address without a zone adds no adapter.
                adapters.push_back(pieces[1]);
            }
        }
    }

    // Pairs by position: interface k gets the k-th IPv4 and the k-th IPv6 address, so this has to
    // wait until the loop above has completed the lists. With two interfaces, one IPv4 and three
    // IPv6 addresses, the first interface gets one of each, the second gets just ipv6[1], and
    // ipv6[2] stays in the service's own list.
    for (std::size_t k = 0; k < networkInterfaces.size(); ++k) {
        if (k < ipv4.size()) {
            networkInterfaces[k].ipv4.push_back(ipv4[k]);
        }
        if (k < ipv6.size()) {
            networkInterfaces[k].ipv6.push_back(ipv6[k]);
        }
    }
}

// NI_NUMERICHOST makes getnameinfo format the address itself, without a name lookup. Callers
// recognise a failure by the empty result; the message goes to the given stream.
std::string ResolvedService::ipAddress(const platform::NetService::AddressData& addressData, std::ostream& out) {
    sockaddr_storage storage{};
    std::array<char, NI_MAXHOST> host{};
    // Starting from an error code sends data that is empty or too large for the storage down the
    // same path as a failed conversion.
    int result = EAI_FAMILY;
    // An empty address has no data pointer to copy from.
    if (!addressData.empty() && addressData.size() <= sizeof storage) {
        std::memcpy(&storage, addressData.data(), addressData.size());
        result = getnameinfo(reinterpret_cast<const sockaddr*>(&storage), static_cast<socklen_t>(addressData.size()),
                             host.data(), static_cast<socklen_t>(host.size()), nullptr, 0, NI_NUMERICHOST);
    }
    if (result != 0) {
        out << "Error Domain=domain Code=0 UserInfo={error=unable to get ip address}" << std::endl;
        return {};
    }
    return std::string(host.data());
}

// ---- connection checks ----

std::string ResolvedService::connectedIp(const Checks& checks) const {
    // The IPv4 addresses alone are offered to the check. An empty result means that none of them
    // is configured, or that no check was supplied.
    return checks.configuredIp ? checks.configuredIp(ipv4) : std::string();
}

bool ResolvedService::isConnected(const Checks& checks) const {
    const std::string ip = connectedIp(checks);
    if (ip.empty()) {
        return false;
    }
    // A missing confirmation function counts as not connected.
    return checks.confirmConnected && checks.confirmConnected(ip);
}

// The server counts as remote when one of its adapters appears as a word in a line of the network
// listing. Progress is written to the stream along the way, and the search ends at the first
// match. Without networks or without adapters the answer is false.
bool ResolvedService::isRemote(const Checks& checks) const {
    std::ostream& out = outOr(checks.out);
    out << "IS REMOTE" << std::endl;
    const auto networks = checks.listNetworks ? checks.listNetworks() : std::vector<std::string>();
    for (const auto& network : networks) {
        out << "----" << std::endl;
        for (const auto& adapter : adapters) {
            out << "network: " << escaped(network) << std::endl;
            // Whole blank-separated names only: feth4711 is not feth47110.
            const auto tokens = kivo::TextPieces::nonEmpty(network, ' ');
            if (std::ranges::find(tokens, adapter) != tokens.end()) {
                return true;
            }
        }
    }
    return false;
}

bool ResolvedService::hasEthernet() const {
    return std::ranges::any_of(networkInterfaces,
                               [](const NetwoorkInterface& interface) { return interface.interfaceType == "Ethernet"; });
}

// Looks the address up once and uses it for both fields; going through isConnected() would run the
// configured-address check a second time.
ResolvedService::Connection ResolvedService::checkConnection(const Checks& checks) const {
    Connection connection;
    connection.connectedIp = connectedIp(checks);
    connection.isConnected =
        !connection.connectedIp.empty() && checks.confirmConnected && checks.confirmConnected(connection.connectedIp);
    connection.isRemote = isRemote(checks);
    return connection;
}

// Builds the rows once and writes them to the stream and, if a log function is given, to the log
// with one call per row. The connection state comes in as an argument, so printing starts no
// check.
void ResolvedService::description(const Connection& connection, std::ostream& out,
                                  const std::function<void(const std::string&)>& log) const {
    const auto boolText = [](bool value) { return std::string(value ? "true" : "false"); };
    std::string interfacesText = "[";
    for (std::size_t i = 0; i < networkInterfaces.size(); ++i) {
        interfacesText += (i == 0 ? "" : ", ") + networkInterfaces[i].description();
    }
    interfacesText += "]";
    const std::string count = std::to_string(networkInterfaces.size());

    // The stream output puts a blank between label and value, while logText already ends with its
    // own, so both places show the same line.
    struct Row {
        std::string label;
        std::string logText;
        std::string value;
    };
    const std::vector<Row> rows = {
        {"\n", "\n ", escaped(name)},
        {"- host name:", "- host name: ", escaped(hostName)},
        {"- ipv4:", "- ipv4: ", escaped(listText(ipv4))},
        {"- ipv6:", "- ipv6: ", escaped(listText(ipv6))},
        {"- adapters:", "- adapters: ", escaped(listText(adapters))},
        {"- serial number:", "- serial number: ", escaped(serial)},
        {"- product:", "- product: ", productName()},
        {"- product type:", "- product type: ", productType()},
        {"- product size:", "- product size: ", escaped(productSize())},
        {"- total space:", "- total space: ", escaped(totalSpace)},
        {"- free space:", "- free space: ", escaped(freeSpace)},
        {"- used space:", "- used space: ", escaped(usedSpace)},
        {"- product customization number:", "- product customization number: ", escaped(customizationNumber())},
        {"- revision number:", "- revision number: ", escaped(revisionNumber())},
        {"- vendor number:", "- vendor number: ", escaped(vendorNumber())},
        {"- sequence number:", "- sequence number: ", escaped(sequenceNumber())},
        {"- zpool list", "- zpool list ", escaped(listText(zpoolList))},
        {"- connected ip:", "- connected ip: ", connection.connectedIp},
        {"- is connected:", "- is connected: ", boolText(connection.isConnected)},
        {"- uptime:", "- uptime: ", escaped(uptime)},
        {"- is remote:", "- is remote: ", boolText(connection.isRemote)},
        {"- has ethernet:", "- has ethernet: ", boolText(hasEthernet())},
        {"- " + count + " interfaces:", "- " + count + " interfaces: ", interfacesText},
    };
    for (const auto& row : rows) {
        out << row.label << " " << row.value << "\n";
    }
    out << std::endl;
    if (log) {
        for (const auto& row : rows) {
            log(row.logText + row.value);
        }
    }
}

// ---- serial number ----

bool ResolvedService::isSerialValid(std::string_view serial) {
    // Two forms are valid: at least three characters starting with vt or fz in either case, or
    // exactly 15 characters starting with 1 or 2. The remaining characters are not examined, so a
    // valid serial can still give "unknown" from the getters below.
    const auto chars = characters(serial);
    if (chars.size() <= 2) {
        return false;
    }
    if (isLegacyProductCode(chars)) {
        return true;
    }
    return chars.size() == 15 && (chars[0] == "1" || chars[0] == "2");
}

bool ResolvedService::isLegacySerial() const {
    const auto chars = characters(serial);
    // The length is tested again because the prefix test is content with two characters: a bare
    // "VT" is not a legacy serial. A serial accepted here also passes isSerialValid().
    return chars.size() >= 3 && isLegacyProductCode(chars);
}

std::string ResolvedService::productName() const {
    if (!isSerialValid()) {
        return "unknown";
    }
    // A valid serial has at least three characters, so the index reads here and in the next two
    // getters stay in range.
    const auto chars = characters(serial);
    if (isLegacySerial()) {
        return platform::Text::lowercased(chars[0] + chars[1]) == "vt" ? "vessamont" : "fennestra";
    }
    // For the 15-character form this is the same word that productType() gives; the two differ for
    // legacy serials, where the prefix decides the name.
    return modelWord(chars[1]);
}

std::string ResolvedService::productType() const {
    if (!isSerialValid()) {
        return "unknown";
    }
    const auto chars = characters(serial);
    if (isLegacySerial()) {
        // The third character chooses the type of a legacy serial: "VTS" begins a skiff, "VTP" a
        // pylon and "VTH" a hutch, in either case.
        const std::string letter = platform::Text::lowercased(chars[2]);
        if (letter == "s") {
            return "skiff";
        }
        if (letter == "p") {
            return "pylon";
        }
        if (letter == "h") {
            return "hutch";
        }
        return "fennestra";
    }
    return modelWord(chars[1]);
}

std::string ResolvedService::productSize() const {
    if (!isSerialValid()) {
        return "unknown";
    }
    const auto chars = characters(serial);
    if (isLegacySerial()) {
        // The size sits in the fifth to seventh characters, hence the minimum of seven: "VTSX120"
        // gives "120".
        if (productName() == "vessamont" && chars.size() >= 7) {
            return joined(chars, 4, 3);
        }
        return "unknown";
    }
    static constexpr std::array<const char*, 5> skiff{"32", "48", "64", "80", "96"};
    static constexpr std::array<const char*, 5> large{"80", "120", "160", "200", "240"};
    const std::string digit = chars[2];
    // The character must be a single byte from 1 to 5 before it may serve as an index. A
    // multi-byte character fails the size test.
    if (digit.size() != 1 || digit[0] < '1' || digit[0] > '5') {
        return "unknown";
    }
    // Digit 1 maps to index 0, so digit 3 gives index 2: "64" for a skiff, "160" for a pylon or a
    // hutch.
    const auto index = static_cast<std::size_t>(digit[0] - '1');
    const std::string kind = productType();
    if (kind == "skiff") {
        return skiff[index];
    }
    if (kind == "pylon" || kind == "hutch") {
        return large[index];
    }
    // Reached when the second character stands for none of the three models, even though the size
    // digit was in range.
    return "unknown";
}

// This getter and the next three read fixed places of the 15-character form and answer "unknown"
// for legacy serials. In "123456789ABCDEF" the customization number is "4", the revision "56", the
// vendor "B" and the sequence "CDEF"; none of them reads the characters "789A".
std::string ResolvedService::customizationNumber() const {
    if (!isSerialValid() || isLegacySerial()) {
        return "unknown";
    }
    return joined(characters(serial), 3, 1);
}

std::string ResolvedService::revisionNumber() const {
    if (!isSerialValid() || isLegacySerial()) {
        return "unknown";
    }
    return joined(characters(serial), 4, 2);
}

std::string ResolvedService::vendorNumber() const {
    if (!isSerialValid() || isLegacySerial()) {
        return "unknown";
    }
    return joined(characters(serial), 10, 1);
}

std::string ResolvedService::sequenceNumber() const {
    if (!isSerialValid() || isLegacySerial()) {
        return "unknown";
    }
    // The last four characters; the fixed length of 15 guarantees that they exist.
    return joined(characters(serial), 11, 4);
}

std::string ResolvedService::displayName(bool isRemote) const {
    std::string text;
    if (isRemote) {
        text += "Remote ";
    }
    // Returns before the size and type are added, so these names carry neither.
    if (productName() == "fennestra") {
        return text + "Fennestra";
    }
    // A size of "unknown" is not a number, so the TB part is then left out. A 15-character serial
    // starting with "113" is a skiff of size 64 and gets "64 TB " here, after "Remote " if it is
    // remote.
    if (const auto size = decimalInteger(productSize())) {
        text += std::to_string(*size) + " TB ";
    }
    text += "Vessamont ";
    const std::string kind = productType();
    if (kind == "skiff") {
        text += "Skiff";
    } else if (kind == "pylon") {
        text += "Pylon";
    } else if (kind == "hutch") {
        text += "Hutch";
    }
    return text;
}

// ---- the front end's object ----

nlohmann::json ResolvedService::dictionary(const Connection& connection, const platform::UserDefaults& defaults) const {
    // The model, modelType and modelSize entries are worked out from the serial; the TXT values
    // kept in the members model and modelType are not used here.
    nlohmann::json object = {
        {"key", name + "-" + hostName + "-" + serial},
        {"name", name},
        {"hostName", hostName},
        {"ipv4", ipv4},
        {"ipv6", ipv6},
        {"model", productName()},
        {"modelType", productType()},
        {"modelSize", productSize()},
        {"displayName", displayName(connection.isRemote)},
        {"serial", serial},
        {"uptime", uptime},
        {"totalSpace", totalSpace},
        {"freeSpace", freeSpace},
        {"usedSpace", usedSpace},
        {"interfaces", nlohmann::json::array()},
        {"isConnected", connection.isConnected},
        {"serverIpAddress", connection.connectedIp},
        {"isRemote", connection.isRemote},
    };
    if (const auto stored = StoredServerRecord::read(defaults, serial)) {
        // Runs after the object is built so that stored values win: a stored "serverIpAddress"
        // replaces the connected address set above. The other three keys appear in the object just
        // when the stored record has them.
        for (const char* key : {"serverIpAddress", "clientIpAddress", "useDhcp", "selectedInterface"}) {
            if (stored->contains(key)) {
                object[key] = (*stored)[key];
            }
        }
    }
    // Starting from an explicit array makes a service without interfaces give [] and not null.
    auto interfaces = nlohmann::json::array();
    for (const auto& interface : networkInterfaces) {
        interfaces.push_back(interface.dictionary());
    }
    object["interfaces"] = std::move(interfaces);
    return object;
}

} // namespace vessamont
