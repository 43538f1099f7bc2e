// Whole set-up runs of the engine against the lab: the engine in this process under its test root,
// every tool it runs answered by the stand-in inside A (real NetworkManager, real ping to B). A's
// /etc/hosts is the engine's own hosts file, so the server's name resolves only once the run has
// installed its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "KivoClientKit/NetworkService.h"
#include "NetworkLab.h"

namespace {

namespace fs = std::filesystem;
using enginetest::EngineHarness;
using testsupport::NetworkLab;

// The tools a set-up run starts, at the paths the engine names them by.
void linkTools(const NetworkLab& lab) {
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"/usr/sbin/networksetup", "networksetup"}, {"/sbin/ping", "ping"}, {"/usr/sbin/sysctl", "sysctl"}}) {
        lab.installToolLink(EngineHarness::sysroot() + path, name);
    }
}

// A's hosts file follows the engine's (bound afresh at every tool run).
void shareHostsFile(const NetworkLab& lab) {
    EngineHarness::write(EngineHarness::etc("hosts"), "127.0.0.1\tlocalhost\n");
    const std::string labHosts = lab.folder() + "/etc/hosts";
    fs::remove(labHosts);
    fs::create_symlink(EngineHarness::etc("hosts"), labHosts);
}

bool hasLine(const std::string& text, const std::string& start) {
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = text.find('\n', from);
        if (text.compare(from, start.size(), start) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        from = end + 1;
    }
    return false;
}

// The engine set for user number 12 on A's port "Ethernet", with its tools and hosts file in the lab.
std::shared_ptr<kivo::NetworkService> prepareUserNumberRun(const NetworkLab& lab, EngineHarness& h) {
    linkTools(lab);
    shareHostsFile(lab);
    auto service = kivo::NetworkService::make("Ethernet");
    h.engine->setDbxType(h.engine->kUserIdKey);
    h.engine->setUserNumber(12);
    h.engine->setSelectedNetworkService(service);
    return service;
}

} // namespace

TEST(ConfigureClientLab, UserNumberRunAddressesTheLinkNamesTheServiceAndFindsTheServer) {
    NetworkLab lab;
    if (!lab.skipReason().empty()) {
        GTEST_SKIP() << lab.skipReason();
    }
    EngineHarness h;
    ASSERT_NE(prepareUserNumberRun(lab, h), nullptr);

    EXPECT_TRUE(h.engine->configureClient());
    EXPECT_TRUE(h.engine->serverFound());
    const auto addresses = lab.runInA({"ip", "-4", "addr", "show", "dev", lab.vethA()}).output;
    EXPECT_NE(addresses.find("inet 172.27.12.25/24"), std::string::npos) << addresses;
    const std::string hosts = EngineHarness::read(EngineHarness::etc("hosts"));
    EXPECT_TRUE(hasLine(hosts, "172.27.12.250")) << hosts;
    EXPECT_TRUE(hasLine(hosts, "127.0.0.1\tlocalhost")) << hosts;
    // The profile carries the application's service name now.
    const auto services = lab.tool("networksetup", {"-listallnetworkservices"}).output;
    EXPECT_NE(services.find("\nVessamont\n"), std::string::npos) << services;
    const auto link = lab.runInA({"ip", "link", "show", "dev", lab.vethA()}).output;
    EXPECT_NE(link.find("mtu 9000"), std::string::npos) << link;
}

TEST(ConfigureClientLab, DhcpRunTakesALeaseAndFindsTheServer) {
    NetworkLab lab(NetworkLab::Options{.networkManager = true, .dhcp = true});
    if (!lab.skipReason().empty()) {
        GTEST_SKIP() << lab.skipReason();
    }
    // The service starts with a fixed address, as after an earlier user-number set-up.
    ASSERT_EQ(lab.tool("networksetup", {"-setmanual", "Ethernet", "10.9.9.9", "255.255.255.0"}).exitStatus, 0);
    EngineHarness::Options options;
    options.settings.dhcpPollPause = std::chrono::milliseconds(250); // the server answers within seconds
    EngineHarness h(options);
    linkTools(lab);
    shareHostsFile(lab);
    const auto service = kivo::NetworkService::make("Ethernet");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->configuration(), "Manual");
    h.engine->setDbxType(h.engine->dhcpKey);
    h.engine->setSelectedNetworkService(service);

    EXPECT_TRUE(h.engine->configureClient());
    EXPECT_TRUE(h.engine->serverFound());
    const auto addresses = lab.runInA({"ip", "-4", "addr", "show", "dev", lab.vethA()}).output;
    EXPECT_NE(addresses.find("inet 172.27.12."), std::string::npos) << addresses;
    EXPECT_TRUE(hasLine(EngineHarness::read(EngineHarness::etc("hosts")), "172.27.12.250"));
}

// The remote run leaves the link alone: with the address already on it, only the hosts line and the
// ping make it.
TEST(ConfigureClientLab, RemoteRunLeavesTheServiceAloneAndFindsTheServer) {
    NetworkLab lab(NetworkLab::Options{.networkManager = false});
    if (!lab.skipReason().empty()) {
        GTEST_SKIP() << lab.skipReason();
    }
    ASSERT_TRUE(lab.addClientAddress("172.27.12.25/24"));
    EngineHarness h;
    linkTools(lab);
    shareHostsFile(lab);
    h.engine->setDbxType(h.engine->kUserIdKey);
    h.engine->setUserNumber(12);
    h.engine->setClientIpAddress("172.27.12.25");

    EXPECT_TRUE(h.engine->configureRemoteClient());
    EXPECT_TRUE(h.engine->serverFound());
    EXPECT_TRUE(hasLine(EngineHarness::read(EngineHarness::etc("hosts")), "172.27.12.250"));
}

// A user NetworkManager does not authorise (polkit answers no without an agent) cancels the run at
// the address step, as a cancelled password prompt does; nothing of the link or the hosts file changes.
TEST(ConfigureClientLab, AnUnauthorisedUserCancelsAtTheAddressAndChangesNothing) {
    NetworkLab lab;
    if (!lab.skipReason().empty()) {
        GTEST_SKIP() << lab.skipReason();
    }
    EngineHarness h;
    ASSERT_NE(prepareUserNumberRun(lab, h), nullptr);
    lab.installToolLink(EngineHarness::sysroot() + "/usr/sbin/networksetup", "networksetup", 65534);
    h.takeLog();

    EXPECT_FALSE(h.engine->configureClient());
    EXPECT_FALSE(h.engine->serverFound());
    const auto log = h.takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "User Cancelled setting ip address at request for admin password"),
              log.end());
    const auto addresses = lab.runInA({"ip", "-4", "addr", "show", "dev", lab.vethA()}).output;
    EXPECT_EQ(addresses.find("172.27.12.25"), std::string::npos) << addresses;
    EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), "127.0.0.1\tlocalhost\n");
}
