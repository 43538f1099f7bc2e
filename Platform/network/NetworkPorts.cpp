/*
 * Turns the entries of /sys/class/net into named ports. list() filters each entry through
 * candidateFor, sorts the survivors by interface index and numbers them, so a port's name depends
 * on which other ports exist at that moment. forDevice and forName run list() afresh on each call;
 * nothing is cached between calls, and a name kept from earlier may later belong to another
 * device. Hardware addresses pass through both macText overloads: text is parsed to bytes, then
 * written in one uniform form.
 */
#include "Platform/network/NetworkPorts.h"

#include <algorithm>
#include <array>

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"

namespace platform {
namespace {

constexpr int kArpHardwareEther = 1; // ARPHRD_ETHER in /sys/class/net/<if>/type

struct Candidate {
    std::string device;
    int index = 0;
    bool wireless = false;
    std::string mac;
};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// A missing file and text that is no number both come out as nullopt, so callers need one check;
// the newline sysfs puts after a value is trimmed first.
std::optional<int> integerIn(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return Text::number<int>(trimmed(*text));
}

std::optional<Candidate> candidateFor(const std::string& folder, const std::string& device) {
    const std::string base = folder + "/" + device;
    const auto type = integerIn(FileManager::readBytes(base + "/type"));
    const auto index = integerIn(FileManager::readBytes(base + "/ifindex"));
    if (!type || *type != kArpHardwareEther || !index) {
        return std::nullopt;
    }
    // Software links that carry other ports, and ports enslaved to them, are not ports themselves.
    for (const char* marker : {"/bridge", "/bonding", "/brport", "/tun_flags"}) {
        if (FileManager::exists(base + marker)) {
            return std::nullopt;
        }
    }
    Candidate candidate;
    candidate.device = device;
    candidate.index = *index;
    // Wi-Fi interfaces report the Ethernet type too, so the type cannot tell them apart; either of
    // these entries marks one.
    candidate.wireless = FileManager::exists(base + "/wireless") || FileManager::exists(base + "/phy80211");
    // An unreadable or odd address leaves the MAC empty but keeps the port.
    candidate.mac = NetworkPorts::macText(trimmed(FileManager::readBytes(base + "/address").value_or("")));
    return candidate;
}

} // namespace

std::vector<NetworkPort> NetworkPorts::list() {
    const std::string folder = SystemPaths::resolve("/sys/class/net");
    std::vector<Candidate> candidates;
    for (const auto& device : FileManager::listDirectory(folder)) {
        if (auto candidate = candidateFor(folder, device)) {
            candidates.push_back(std::move(*candidate));
        }
    }
    // Numbering follows this order, so sorting must come first: Ethernet at index 2, Wi-Fi at 3
    // and Ethernet at 5 become "Ethernet", "Wi-Fi" and "Ethernet 2".
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.index < b.index; });
    std::vector<NetworkPort> ports;
    int ethernetCount = 0;
    int wirelessCount = 0;
    for (auto& candidate : candidates) {
        const int number = candidate.wireless ? ++wirelessCount : ++ethernetCount;
        std::string name = candidate.wireless ? "Wi-Fi" : "Ethernet";
        if (number > 1) {
            name += " " + std::to_string(number);
        }
        ports.push_back({std::move(name), std::move(candidate.device), candidate.index, candidate.wireless,
                         std::move(candidate.mac)});
    }
    return ports;
}

std::optional<NetworkPort> NetworkPorts::forDevice(std::string_view device) {
    for (auto& port : list()) {
        if (port.device == device) {
            return std::move(port);
        }
    }
    return std::nullopt;
}

std::optional<NetworkPort> NetworkPorts::forName(std::string_view portName) {
    for (auto& port : list()) {
        if (port.name == portName) {
            return std::move(port);
        }
    }
    return std::nullopt;
}

std::string NetworkPorts::macText(const unsigned char* bytes, std::size_t length) {
    if (bytes == nullptr || length != 6) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // Six pairs of digits and five colons make 17 characters.
    text.reserve(17);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) {
            text += ':';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

std::string NetworkPorts::macText(std::string_view addressText) {
    std::array<unsigned char, 6> bytes{};
    std::size_t count = 0;
    std::size_t from = 0;
    // The bound is inclusive so that an empty part after a trailing colon is still examined
    // instead of being dropped.
    while (from <= addressText.size()) {
        const std::size_t colon = std::min(addressText.find(':', from), addressText.size());
        const std::string_view part = addressText.substr(from, colon - from);
        const auto value = Text::number<unsigned>(part, 16);
        // Two hex digits at most keep the value within a byte, and the count check stops a seventh
        // part before it is written past the array. Too few parts are caught by the length check
        // in the other overload.
        if (!value || part.size() > 2 || count == bytes.size()) {
            return {};
        }
        bytes[count++] = static_cast<unsigned char>(*value);
        from = colon + 1;
    }
    return macText(bytes.data(), count);
}

} // namespace platform
