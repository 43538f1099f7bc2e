#pragma once
// A link's media as the target names it ("1000baseT <full-duplex>"): the link modes a port
// supports (ethtool), what it runs at now (sysfs), and the words networksetup accepts.
#include <optional>
#include <string>
#include <vector>

namespace platform::tools {

struct Media {
    int speed = 0; // Mbit/s
    bool fullDuplex = true;
    bool fibre = false;
    bool operator==(const Media&) const = default;
};

class EthernetMedia {
public:
    // "10baseT/UTP", "100baseTX", "1000baseT", "2500Base-T", "5000Base-T", "10GbaseT", "10GbaseSR", …
    static std::string name(int speed, bool fibre);
    static std::string text(const Media& media); // name + " <full-duplex>" | " <half-duplex>"
    // A media word and its options (each "<a,b>", "a", case-insensitive); none when not understood.
    static std::optional<Media> parse(const std::vector<std::string>& words);
    // What the link runs at now; none when it has no carrier or no known speed.
    static std::optional<Media> active(const std::string& device);
    // The link modes the port supports, fastest first, full duplex before half; empty for a link
    // without modes (virtual ones).
    static std::vector<Media> supported(const std::string& device);
};

} // namespace platform::tools
