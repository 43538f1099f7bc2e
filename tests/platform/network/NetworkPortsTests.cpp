/*
 * Builds a small /sys/class/net tree below the test's system root and checks which of its entries
 * become network ports, in what order and under which names. The fixture writes the attribute
 * files, and the list is then read back whole and through the lookups by device and by display
 * name. Both fixture users share one folder path, so it is emptied before and after each use.
 * Hardware addresses are also checked on their own, from raw bytes and from text.
 */
#include "Platform/network/NetworkPorts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::NetworkPort;
using platform::NetworkPorts;
using testsupport::TestEnvironment;

namespace {

// One interface folder of /sys/class/net under the test root.
class FakeInterfaces {
public:
    // Only clears the folder and does not create it; the first add() does that.
    FakeInterfaces() : folder_(TestEnvironment::sysroot() + "/sys/class/net") { fs::remove_all(folder_); }
    ~FakeInterfaces() { fs::remove_all(folder_); }

    // Attribute values end in a newline, as the kernel writes them, so the reader has to strip it.
    // Markers are made as empty directories, because only their presence matters, not their
    // content.
    void add(const std::string& name, int index, int type, const std::string& address,
             const std::vector<std::string>& markers = {}) {
        const std::string base = folder_ + "/" + name;
        TestEnvironment::writeFile(base + "/ifindex", std::to_string(index) + "\n");
        TestEnvironment::writeFile(base + "/type", std::to_string(type) + "\n");
        TestEnvironment::writeFile(base + "/address", address + "\n");
        for (const auto& marker : markers) {
            fs::create_directories(base + "/" + marker);
        }
    }

private:
    std::string folder_;
};

} // namespace

// Loopback (772) and wg0 (65534) drop out by type; the bridge, bridge member, bond and tap have
// type 1 but drop out by their markers. Each kind counts separately and its first port has no
// number, so enp3s0, eth9 and aaa-veth become Ethernet, Ethernet 2 and Ethernet 3, with Wi-Fi
// ports in between.
TEST(NetworkPorts, NamesEthernetAndWiFiPortsByInterfaceIndex) {
    FakeInterfaces interfaces;
    // Listed by name, the folder order differs from the index order.
    interfaces.add("lo", 1, 772, "00:00:00:00:00:00");
    interfaces.add("enp3s0", 2, 1, "3c:7c:3f:0a:1b:2c");
    interfaces.add("wlp2s0", 3, 1, "A4:C3:F0:01:02:03", {"wireless"});
    interfaces.add("eth9", 4, 1, "0:1b:2:c:4e:5f");
    interfaces.add("docker0", 5, 1, "02:42:ac:11:00:01", {"bridge"});
    interfaces.add("vethb1", 6, 1, "12:34:56:78:9a:bc", {"brport"});
    interfaces.add("bond0", 7, 1, "12:34:56:78:9a:bd", {"bonding"});
    interfaces.add("tap0", 8, 1, "12:34:56:78:9a:be", {"tun_flags"});
    // Either "wireless" or "phy80211" alone is enough to make a port Wi-Fi.
    interfaces.add("wlx0", 9, 1, "00:c0:ca:00:00:01", {"phy80211"});
    interfaces.add("wg0", 10, 65534, "");
    // First by name but last by index, so it must take the highest Ethernet number.
    interfaces.add("aaa-veth", 11, 1, "ee:ee:ee:ee:ee:ee");

    const std::vector<NetworkPort> expected = {
        {"Ethernet", "enp3s0", 2, false, "3c:7c:3f:0a:1b:2c"},
        {"Wi-Fi", "wlp2s0", 3, true, "a4:c3:f0:01:02:03"},
        {"Ethernet 2", "eth9", 4, false, "00:1b:02:0c:4e:5f"},
        {"Wi-Fi 2", "wlx0", 9, true, "00:c0:ca:00:00:01"},
        {"Ethernet 3", "aaa-veth", 11, false, "ee:ee:ee:ee:ee:ee"},
    };
    EXPECT_EQ(NetworkPorts::list(), expected);
    EXPECT_EQ(NetworkPorts::forDevice("eth9"), expected[2]);
    EXPECT_EQ(NetworkPorts::forName("Wi-Fi 2"), expected[3]);
    // The folder exists, but a device that is filtered out of the list cannot be found by name
    // either.
    EXPECT_EQ(NetworkPorts::forDevice("docker0"), std::nullopt);
    EXPECT_EQ(NetworkPorts::forName("Ethernet 4"), std::nullopt);
}

// Nothing is added, so the folder itself is missing; that gives an empty list instead of an error.
TEST(NetworkPorts, NoInterfaceFolderMeansNoPorts) {
    FakeInterfaces interfaces;
    EXPECT_TRUE(NetworkPorts::list().empty());
}

// The array holds seven bytes so that asking for length 7 stays within it; any length tested other
// than six gives an empty text.
TEST(NetworkPorts, MacTextIsSixTwoDigitLowerCaseBytes) {
    const unsigned char bytes[] = {0x00, 0x0a, 0xBC, 0xff, 0x10, 0x01, 0x02};
    EXPECT_EQ(NetworkPorts::macText(bytes, 6), "00:0a:bc:ff:10:01");
    EXPECT_EQ(NetworkPorts::macText(bytes, 7), "");
    EXPECT_EQ(NetworkPorts::macText(bytes, 0), "");

    struct Case {
        std::string kernel, text;
    };
    // Six groups of one or two hex digits are needed; a single digit is padded, so "2" becomes
    // "02". One bad group empties the whole result, so no partial address comes out.
    const std::vector<Case> cases = {
        {"3C:7C:3F:0A:1B:2C", "3c:7c:3f:0a:1b:2c"},
        {"0:1b:2:c:4e:5f", "00:1b:02:0c:4e:5f"},
        {"00:00:00:00:00", ""},          // five bytes
        {"00:00:00:00:00:00:00", ""},    // seven
        {"00:00:00:00:00:", ""},
        {"00:00:00:00:00:0g", ""},
        {"000:00:00:00:00:00", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkPorts::macText(c.kernel), c.text) << c.kernel;
    }
}
