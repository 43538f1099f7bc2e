// The interface list read from the kernel: media words of link speeds, and the whole list of a
// network namespace holding a veth pair of MTU 9000 with a set hardware address.
#include <gtest/gtest.h>

#include <unistd.h>


#include <nlohmann/json.hpp>

#include "Platform/network/NetworkInterfaceList.h"
#include "Platform/runtime/Process.h"
#include "support/ScratchNetworkNamespace.h"

using platform::NetworkInterfaceList;

TEST(NetworkInterfaceListTest, MediaSubTypesOfLinkSpeeds) {
    const std::vector<std::pair<long long, std::optional<std::string>>> cases = {
        {10, "10baseT/UTP"}, {100, "100baseTX"}, {1000, "1000baseT"}, {10000, "10GbaseT"},
        {2500, std::nullopt}, {-1, std::nullopt}, {0, std::nullopt},
    };
    for (const auto& [speed, media] : cases) {
        EXPECT_EQ(NetworkInterfaceList::mediaSubTypeForSpeed(speed), media) << speed;
    }
}

TEST(NetworkInterfaceListTest, ListsTheInterfacesOfItsNetworkNamespace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a network namespace";
    }
    const testsupport::ScratchNetworkNamespace ns("vnil");
    ASSERT_TRUE(ns.made());
    ASSERT_TRUE(ns.ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}));
    ASSERT_TRUE(ns.ip({"link", "set", "va", "mtu", "9000", "address", "02:11:22:33:44:5a"}));
    ASSERT_TRUE(ns.ip({"link", "set", "lo", "up"}));

    const auto result = platform::Process::run("/usr/sbin/ip", {"netns", "exec", ns.name(), "/usr/bin/env", "-u", "VESSAMONT_SYSROOT", VESSAMONT_LIST_NETWORK_INTERFACES});
    ASSERT_TRUE(result.succeeded()) << result.output;
    const auto list = nlohmann::json::parse(result.output);
    ASSERT_EQ(list.size(), 2u) << list.dump(); // lo is left out
    const auto named = [&](const std::string& name) {
        for (const auto& entry : list) {
            if (entry["bsdName"] == name) {
                return entry;
            }
        }
        return nlohmann::json();
    };
    const auto va = named("va");
    ASSERT_FALSE(va.is_null()) << list.dump();
    EXPECT_EQ(va["interfaceType"], "Ethernet"); // virtual Ethernet counts as Ethernet
    EXPECT_EQ(va["hardwareAddress"], "02:11:22:33:44:5a");
    EXPECT_EQ(va["mtu"][0], 9000);
    EXPECT_EQ(va["mtu"][1], 68);
    EXPECT_GE(va["mtu"][2].get<long long>(), 9000);
    EXPECT_TRUE(va["mediaSubType"].is_null()); // a link that is down has no readable speed
    EXPECT_FALSE(named("vb").is_null());
    // Port names count the ports of a kind in index order.
    EXPECT_EQ(list[0]["localizedDisplayName"], "Ethernet");
    EXPECT_EQ(list[1]["localizedDisplayName"], "Ethernet 2");
}
