// The legacy browser: the first IPv4 address of a resolved service, and a published disk-sharing
// service found and printed through a real avahi-daemon in a private network namespace.
#include <gtest/gtest.h>

#include <sstream>

#include "Vessamont_Connect/discovery/KivoBonjourBrowser.h"
#include "Vessamont_Connect/discovery/QskBonJourAddress.h"
#include "support/MainLoop.h"
#include "support/PrivateMdns.h"
#include "support/ScriptedServiceBrowser.h"

using testsupport::ScriptedNetService;

namespace {

using namespace std::chrono_literals;

// Works on its own copy, so the caller's address keeps its port. Bytes 2 and 3 of a sockaddr_in
// hold the port, so clearing both leaves the same family and host with port 0. The data must be at
// least four bytes long.
platform::NetService::AddressData withoutPort(platform::NetService::AddressData data) {
    data[2] = 0; // sin_port, after the two bytes of the family
    data[3] = 0;
    return data;
}

} // namespace

TEST(QskBonJourAddressTest, TakesTheFirstIPv4AddressWithAPort) {
    struct Case {
        std::optional<std::vector<platform::NetService::AddressData>> addresses;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {std::vector<platform::NetService::AddressData>{ScriptedNetService::ipv6("fe80::1", 1),
                                                         ScriptedNetService::ipv4("192.168.10.2")},
         "192.168.10.2"},
        {std::vector<platform::NetService::AddressData>{withoutPort(ScriptedNetService::ipv4("192.168.10.2"))},
         std::nullopt},
        {std::vector<platform::NetService::AddressData>{withoutPort(ScriptedNetService::ipv4("192.168.10.2")),
                                                         ScriptedNetService::ipv4("10.0.0.7")},
         "10.0.0.7"},
        {std::vector<platform::NetService::AddressData>{platform::NetService::AddressData(3, 2)}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ScriptedNetService service("disk");
        service.addresses_ = c.addresses;
        EXPECT_EQ(vessamont::QskBonJourAddress().netserviceAddress(service), c.expected);
    }
}

// Runs without a daemon: the test plays the network by calling find() on the scripted browser and
// resolved() on the service, so each step of the legacy browser can be checked by itself.
TEST(KivoBonjourBrowserTest, TakesOnlyTheFirstServiceAndPrintsNoSerialWithoutOne) {
    auto browser = std::make_shared<testsupport::ScriptedServiceBrowser>();
    std::ostringstream out;
    auto legacy = vessamont::KivoBonjourBrowser::make(browser, &out);
    legacy->start();
    EXPECT_EQ(browser->lastType, "_adisk._tcp.");
    EXPECT_EQ(browser->lastDomain, "local.");
    auto first = std::make_shared<ScriptedNetService>("First Disk", "_adisk._tcp.");
    first->addresses_ = std::vector<platform::NetService::AddressData>{ScriptedNetService::ipv4("192.168.10.2")};
    browser->find(first, true);
    // The second service arrives while the first is still unresolved. It must neither replace the
    // first nor cause another resolve, which the next checks confirm.
    browser->find(std::make_shared<ScriptedNetService>("Second Disk", "_adisk._tcp."), false);
    EXPECT_EQ(legacy->netService(), first);
    EXPECT_EQ(first->resolveRequests(), 1);
    EXPECT_EQ(first->lastTimeout(), 0ms);
    // The service was given an address but no TXT record, so the line where a serial would stand
    // reads "no serial" and the address still follows it.
    first->resolved();
    EXPECT_EQ(out.str(), "-------------\nlocal.\nFirst Disk\n_adisk._tcp.\n%%%%%%%%%%%%\nno serial\n192.168.10.2\n");
}

TEST(KivoBonjourBrowserTest, PrintsThePublishedSerialAndAddress) {
    // A machine that cannot run the private daemon skips the test, while a daemon that should run
    // but does not is a failure, reported below with its error text.
    if (const auto reason = testsupport::PrivateMdns::skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testsupport::PrivateMdns mdns;
    ASSERT_TRUE(mdns.running()) << mdns.error();
    mdns.publishFakeServerAddress();
    mdns.publish({"-s", "-H", "fakeserver.local", "Disk", "_adisk._tcp", "9", "serial=vts0048x"});
    std::ostringstream out;
    // With a null browser the legacy object has to reach the daemon by itself. The stream is still
    // handed in, so its output can be compared.
    auto legacy = vessamont::KivoBonjourBrowser::make(nullptr, &out);
    legacy->start();
    // The address is the last line printed, so waiting for it means the whole record has been
    // written before the exact comparison. On a timeout the partial output is shown.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return out.str().ends_with("172.27.250.1\n"); }, 15s)) << out.str();
    EXPECT_EQ(out.str(), "-------------\nlocal.\nDisk\n_adisk._tcp.\n%%%%%%%%%%%%\nvts0048x\n172.27.250.1\n");
}

TEST(KivoBonjourBrowserTest, ASearchTheDaemonRefusesEndsSearchingAndPrintsTheError) {
    if (const auto reason = testsupport::PrivateMdns::skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    // The daemon allows each client one object; another browser of this process holds it.
    testsupport::PrivateMdns mdns({"server.objects-per-client-max=1"});
    ASSERT_TRUE(mdns.running()) << mdns.error();
    mdns.publishFakeServerAddress();
    mdns.publish({"-s", "-H", "fakeserver.local", "Disk", "_adisk._tcp", "9"});
    // Counts finds only. The count tells the test when the first browser's search is really
    // established in the daemon.
    struct Seen : platform::ServiceBrowserDelegate {
        int found = 0;
        void netServiceBrowserDidFindService(platform::ServiceBrowser&, const std::shared_ptr<platform::NetService>&,
                                             bool) override {
            ++found;
        }
    };
    auto seen = std::make_shared<Seen>();
    auto holder = platform::ServiceBrowser::make();
    holder->setDelegate(seen);
    holder->searchForServices("_adisk._tcp.", "local.");
    // This wait must come before the legacy search starts. A find proves that the holder already
    // owns the single object allowed; without it the legacy browser might get that object and the
    // holder be refused.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return seen->found > 0; }, 15s));

    std::ostringstream out;
    auto legacy = vessamont::KivoBonjourBrowser::make(nullptr, &out);
    legacy->start();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !out.str().empty(); }, 10s));
    EXPECT_EQ(out.str(), "{NSNetServicesErrorCode = -17; NSNetServicesErrorDomain = Avahi;}\n"); // too many objects
    EXPECT_FALSE(legacy->searching());
    // The search has ended: the published service is never reported to it.
    testsupport::runMainFor(1500ms);
    EXPECT_EQ(out.str().find("Disk"), std::string::npos) << out.str();
}
