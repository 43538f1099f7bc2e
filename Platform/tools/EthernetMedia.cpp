/*
 * Translates between a network device's link state, a Media of speed, duplex and fibre, and the
 * media names used in text. active and supported query a device through sysfs and the ethtool
 * ioctl, whose two-step exchange sits in linkSettings. name and text turn a Media into words, and
 * parse turns words into a Media, ignoring case. Nothing is cached, and a device that cannot be
 * queried gives none or an empty list.
 */
#include "Platform/tools/EthernetMedia.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"

namespace platform::tools {
namespace {

// Pairs a link mode with the media it stands for. `bit` is a position counted across all the mask
// words, not a mask, so it can exceed 31.
struct Mode {
    int bit;
    Media media;
};

// The order matters for ties: supported keeps it among modes of equal speed and duplex, so
// 1000baseT stays ahead of 1000baseX.
constexpr std::array<Mode, 16> kModes = {{
    {ETHTOOL_LINK_MODE_10baseT_Half_BIT, {10, false, false}},
    {ETHTOOL_LINK_MODE_10baseT_Full_BIT, {10, true, false}},
    {ETHTOOL_LINK_MODE_100baseT_Half_BIT, {100, false, false}},
    {ETHTOOL_LINK_MODE_100baseT_Full_BIT, {100, true, false}},
    {ETHTOOL_LINK_MODE_1000baseT_Half_BIT, {1000, false, false}},
    {ETHTOOL_LINK_MODE_1000baseT_Full_BIT, {1000, true, false}},
    {ETHTOOL_LINK_MODE_1000baseX_Full_BIT, {1000, true, true}},
    {ETHTOOL_LINK_MODE_2500baseT_Full_BIT, {2500, true, false}},
    {ETHTOOL_LINK_MODE_2500baseX_Full_BIT, {2500, true, true}},
    {ETHTOOL_LINK_MODE_5000baseT_Full_BIT, {5000, true, false}},
    {ETHTOOL_LINK_MODE_10000baseT_Full_BIT, {10000, true, false}},
    {ETHTOOL_LINK_MODE_10000baseSR_Full_BIT, {10000, true, true}},
    {ETHTOOL_LINK_MODE_10000baseLR_Full_BIT, {10000, true, true}},
    {ETHTOOL_LINK_MODE_25000baseSR_Full_BIT, {25000, true, true}},
    {ETHTOOL_LINK_MODE_50000baseSR_Full_BIT, {50000, true, true}},
    {ETHTOOL_LINK_MODE_100000baseSR_Full_BIT, {100000, true, true}},
}};

std::string attribute(const std::string& device, const char* name) {
    // An unreadable file gives an empty text, which active takes as no carrier, or as a duplex
    // other than half.
    std::string text =
        FileManager::readBytes(SystemPaths::resolve("/sys/class/net/" + device + "/" + name)).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The name becomes part of a sysfs path and fills an ifreq. A slash or a dot name would lead to
// another folder, and IFNAMSIZ (16) counts the terminating zero, so a name has at most 15
// characters.
bool isDeviceName(const std::string& device) {
    return !device.empty() && device.size() < IFNAMSIZ && device.find('/') == std::string::npos &&
           device != "." && device != "..";
}

// ETHTOOL_GLINKSETTINGS: the kernel first answers how many mask words it has, then fills them.
struct LinkSettings {
    std::uint8_t port = 0;
    std::vector<std::uint32_t> supported;
};

std::optional<LinkSettings> linkSettings(const std::string& device) {
    if (!isDeviceName(device)) {
        return std::nullopt;
    }
    // The socket only carries the ioctl; nothing is sent on it.
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return std::nullopt;
    }
    // The ioctl structure holds the word count in a signed byte, so 127 is the most the second
    // call can state.
    constexpr std::size_t kMaxWords = 127;
    // The settings are followed by three masks (supported, advertising, partner) of n words each.
    std::vector<std::uint32_t> buffer(sizeof(ethtool_link_settings) / sizeof(std::uint32_t) + 3 * kMaxWords);
    auto* settings = reinterpret_cast<ethtool_link_settings*>(buffer.data());
    ifreq ifr{};
    // ifr is zeroed and its last name byte is left alone, so the name stays terminated.
    std::strncpy(ifr.ifr_name, device.c_str(), IFNAMSIZ - 1);
    ifr.ifr_data = reinterpret_cast<char*>(settings);
    settings->cmd = ETHTOOL_GLINKSETTINGS;
    std::optional<LinkSettings> result;
    // Asked with a count of zero, the kernel answers the count it wants as a negative number: -3
    // means 3 words. The second call must repeat that count as a positive number to get the masks.
    if (::ioctl(sock, SIOCETHTOOL, &ifr) == 0 && settings->link_mode_masks_nwords < 0) {
        const auto words = static_cast<std::size_t>(-settings->link_mode_masks_nwords);
        if (words <= kMaxWords) {
            settings->cmd = ETHTOOL_GLINKSETTINGS;
            settings->link_mode_masks_nwords = static_cast<std::int8_t>(words);
            if (::ioctl(sock, SIOCETHTOOL, &ifr) == 0) {
                // The supported mask comes first, so the first `words` entries are the ones
                // wanted. They are copied because the buffer ends with this function.
                const std::uint32_t* masks = settings->link_mode_masks;
                result = LinkSettings{settings->port, std::vector<std::uint32_t>(masks, masks + words)};
            }
        }
    }
    ::close(sock);
    return result;
}

std::optional<int> speedNamed(std::string_view word, bool& fibre) {
    const std::string lower = Text::lowercased(word);
    struct Named {
        std::string_view name;
        int speed;
        bool fibre;
    };
    static constexpr Named kNames[] = {
        {"10baset/utp", 10, false},     {"10baset", 10, false},      {"100basetx", 100, false},
        {"1000baset", 1000, false},     {"1000basesr", 1000, true},  {"1000basesx", 1000, true},
        {"2500base-t", 2500, false},    {"2500baset", 2500, false},  {"2500basesr", 2500, true},
        {"5000base-t", 5000, false},    {"5000baset", 5000, false},  {"10gbaset", 10000, false},
        {"10gbasesr", 10000, true},     {"25gbasesr", 25000, true},  {"50gbasesr", 50000, true},
        {"100gbasesr", 100000, true},
    };
    // `fibre` is written only on a match, so an unknown name leaves the caller's value alone.
    for (const auto& named : kNames) {
        if (named.name == lower) {
            fibre = named.fibre;
            return named.speed;
        }
    }
    return std::nullopt;
}

} // namespace

std::string EthernetMedia::name(int speed, bool fibre) {
    if (fibre) {
        // Whole thousands from 10000 up are shortened: 25000 gives "25GbaseSR", while 2500 stays
        // "2500baseSR".
        return speed >= 10000 && speed % 1000 == 0 ? std::to_string(speed / 1000) + "GbaseSR"
                                                   : std::to_string(speed) + "baseSR";
    }
    switch (speed) {
    case 10: return "10baseT/UTP";
    case 100: return "100baseTX";
    case 1000: return "1000baseT";
    case 2500: return "2500Base-T";
    case 5000: return "5000Base-T";
    default:
        return speed >= 10000 && speed % 1000 == 0 ? std::to_string(speed / 1000) + "GbaseT"
                                                   : std::to_string(speed) + "baseT";
    }
}

std::string EthernetMedia::text(const Media& media) {
    return name(media.speed, media.fibre) + (media.fullDuplex ? " <full-duplex>" : " <half-duplex>");
}

// The first word names the speed, and later words hold duplex options, with or without angle
// brackets and split by commas. An unknown name or option, or more than one duplex option, refuses
// the whole input. Without a duplex option, fullDuplex keeps Media's default.
std::optional<Media> EthernetMedia::parse(const std::vector<std::string>& words) {
    if (words.empty()) {
        return std::nullopt;
    }
    Media media;
    const auto speed = speedNamed(words.front(), media.fibre);
    if (!speed) {
        return std::nullopt;
    }
    media.speed = *speed;
    int duplexWords = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string options = Text::lowercased(words[i]);
        std::erase(options, '<');
        std::erase(options, '>');
        std::size_t from = 0;
        while (from <= options.size()) {
            // With no comma left, the piece runs to the end and `from` steps past it, which ends
            // the loop: for "full-duplex" comma is 11 and from becomes 12.
            const std::size_t comma = std::min(options.find(',', from), options.size());
            const std::string option = options.substr(from, comma - from);
            from = comma + 1;
            if (option.empty()) {
                continue;
            }
            if (option == "full-duplex" || option == "half-duplex") {
                media.fullDuplex = option == "full-duplex";
                ++duplexWords;
            } else {
                return std::nullopt;
            }
        }
    }
    if (duplexWords > 1) {
        return std::nullopt;
    }
    return media;
}

std::optional<Media> EthernetMedia::active(const std::string& device) {
    if (!isDeviceName(device) || attribute(device, "carrier") != "1") {
        return std::nullopt;
    }
    const auto speed = Text::number<int>(attribute(device, "speed"));
    // The kernel can report -1 for a speed it does not know.
    if (!speed || *speed <= 0) {
        return std::nullopt;
    }
    const auto settings = linkSettings(device);
    // Only "half" counts as half duplex; an unknown or unreadable duplex is taken as full. If the
    // ioctl fails, the link is still reported, as not fibre.
    return Media{*speed, attribute(device, "duplex") != "half", settings && settings->port == PORT_FIBRE};
}

std::vector<Media> EthernetMedia::supported(const std::string& device) {
    std::vector<Media> modes;
    const auto settings = linkSettings(device);
    if (!settings) {
        return modes;
    }
    for (const auto& mode : kModes) {
        // Bit 47 sits in word 1 at position 15. A kernel may answer with fewer words than the
        // table reaches, so the word index is checked before use.
        const auto word = static_cast<std::size_t>(mode.bit) / 32;
        if (word < settings->supported.size() && (settings->supported[word] >> (mode.bit % 32)) & 1U) {
            modes.push_back(mode.media);
        }
    }
    // Fastest first, and full before half at one speed: 10 half, 100 half, 100 full becomes 100
    // full, 100 half, 10 half.
    std::stable_sort(modes.begin(), modes.end(), [](const Media& a, const Media& b) {
        if (a.speed != b.speed) {
            return a.speed > b.speed;
        }
        return a.fullDuplex && !b.fullDuplex;
    });
    return modes;
}

} // namespace platform::tools
