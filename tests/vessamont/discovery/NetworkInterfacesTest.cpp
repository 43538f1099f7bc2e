// The network-service list for the front end and the lookup by name, over the configuration
// engine's listing with fake networksetup runs.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Vessamont_Connect/discovery/NetworkInterfaces.h"
#include "kivo/EngineHarness.h"
#include "support/MainLoop.h"
#include "vessamont/BridgeTestSupport.h"

namespace {

using enginetest::EngineHarness;
using testsupport::FakeToolbox;
using testsupport::runMainFor;
using testsupport::runMainUntil;
using namespace std::chrono_literals;

const std::string kNetworkSetup = "/usr/sbin/networksetup";
// Leads the listings that succeed in these tests. It must not be taken for a service: a listing of
// this line alone has to give an empty list.
const std::string kNote = "An asterisk (*) denotes that a network service is disabled.\n";

// Only the address and mask vary. The "IPv6 IP address: none" line stays in on purpose of the
// format: it also contains the words "IP address:", and a loose search could take its value for
// the IPv4 one.
std::string getinfo(const std::string& ip, const std::string& mask) {
    return "Manual Configuration\nIP address: " + ip + "\nSubnet mask: " + mask +
           "\nRouter: (null)\nIPv6: Automatic\nIPv6 IP address: none\nIPv6 Router: none\n"
           "Ethernet Address: 00:11:22:33:44:55\n";
}

class NetworkInterfacesTest : public ::testing::Test {
protected:
    // An interface list over this engine; listings run one after the other, so the order of
    // their answers is the order of the requests.
    vessamont::NetworkInterfaces make() {
        vessamont::NetworkInterfaces::Environment environment;
        environment.listServices = [engine = h.engine] { return engine->networkServices(); };
        environment.makeService = [](const std::string& name) { return kivo::NetworkService::make(name); };
        // The lambda keeps a pointer to the fixture, so the returned object must not outlive the
        // test. The lock allows lines to be logged from the work queue while the test thread reads
        // them.
        environment.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logLines.push_back(line);
        };
        environment.workQueue = platform::DispatchQueue::makeSerial("listing");
        environment.mainQueue = platform::DispatchQueue::main();
        vessamont::NetworkInterfaces interfaces(std::move(environment));
        interfaces.setWebview(view);
        return interfaces;
    }

    // Installs a fake networksetup whose listing run prints the names and exits with the status;
    // further rules follow it. The last argument answers a run that matches no rule with no output
    // and exit status 1, so a service without a -getinfo rule is one whose details cannot be read.
    void listing(const std::string& names, const std::vector<FakeToolbox::Rule>& more = {}, int status = 0) {
        std::vector<FakeToolbox::Rule> rules = {{{"-listallnetworkservices"}, {{names, status}}}};
        rules.insert(rules.end(), more.begin(), more.end());
        h.tools.install(kNetworkSetup, rules, {"", 1});
    }

    // The list argument of the only setNetworkInterfaces call, parsed.
    nlohmann::json onlyList() {
        EXPECT_TRUE(runMainUntil([&] { return view->count() > 0; }));
        // Keeps the main loop going a little after the first script, so that an unwanted second
        // call would arrive in time to break the count of one.
        runMainFor(50ms);
        const auto scripts = view->scripts();
        EXPECT_EQ(scripts.size(), 1U);
        if (scripts.empty()) {
            // The expectation above does not stop the function, and front() on an empty vector is
            // undefined. The caller gets a JSON null, which equals no list.
            return nullptr;
        }
        const auto argument = bridgetest::singleQuotedArgument(scripts.front(), "setNetworkInterfaces");
        EXPECT_TRUE(argument.has_value()) << scripts.front();
        return argument ? nlohmann::json::parse(*argument) : nlohmann::json();
    }

    EngineHarness h;
    std::shared_ptr<bridgetest::ThreadCheckingWebView> view = std::make_shared<bridgetest::ThreadCheckingWebView>();
    // Guards logLines.
    std::mutex mutex;
    std::vector<std::string> logLines;
};

TEST_F(NetworkInterfacesTest, SendsEachListedServiceWithItsAddressAndMaskInListOrder) {
    // The Wi-Fi answer has no address or mask line. The service must still be sent, in its place
    // in the list, with empty texts for both.
    listing(kNote + "Ethernet\nWi-Fi\n",
            {{{"-getinfo", "Ethernet"}, {{getinfo("192.168.10.20", "255.255.255.0"), 0}}},
             {{"-getinfo", "Wi-Fi"}, {{"DHCP Configuration\nClient ID: \nWi-Fi ID: 66:77:88:99:aa:bb\n", 0}}}});
    auto interfaces = make();
    interfaces.sync();
    EXPECT_EQ(onlyList(), nlohmann::json::parse(R"([
        {"ipAddress":"192.168.10.20","serviceName":"Ethernet","subnetMask":"255.255.255.0"},
        {"ipAddress":"","serviceName":"Wi-Fi","subnetMask":""}])"));
    // Keys in this order, no whitespace.
    EXPECT_EQ(view->scripts().front().rfind(
                  R"(setNetworkInterfaces('[{\"ipAddress\":\"192.168.10.20\",\"serviceName\":\"Ethernet\",)", 0),
              0U);
    // Listings run on the serial work queue, so this holds only if the script call is handed over
    // to the main queue.
    EXPECT_TRUE(view->allOnMainThread());
    std::lock_guard lock(mutex);
    EXPECT_EQ(logLines, std::vector<std::string>{"NetworkInterfaces: syncFrontEnd()"});
}

TEST_F(NetworkInterfacesTest, AnEmptyListIsSentAndAFailedListingSendsNothing) {
    // The first listing fails; the second lists nothing but the note: no service at all.
    h.tools.install(kNetworkSetup, {{{"-listallnetworkservices"}, {{"Ethernet\n", 1}, {kNote, 0}}}}, {"", 1});
    auto interfaces = make();
    // Both requests go to the same serial queue, so the failing run is answered first. Its output
    // names Ethernet, but with exit status 1 that text must not be used.
    interfaces.sync();
    interfaces.sync();
    EXPECT_EQ(onlyList(), nlohmann::json::array());
    EXPECT_EQ(view->scripts().front(), "setNetworkInterfaces('[]');");
    // Two runs are the two listings themselves: neither a failed nor an empty one may lead to
    // further runs for details.
    EXPECT_EQ(h.tools.calls().size(), 2U);
}

// The name passes through two layers of quoting, a JSON string inside a single-quoted script
// argument. The apostrophe matters to the outer layer, the double quotes to the inner one and the
// backslash to both, so a missing or doubled escape would change the name.
TEST_F(NetworkInterfacesTest, ANameWithQuoteAndBackslashArrivesUnchanged) {
    const std::string name = R"(Bob's "fast" \ port)";
    listing(kNote + name + "\n");
    auto interfaces = make();
    interfaces.sync();
    const auto list = onlyList();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0]["serviceName"], name);
}

TEST_F(NetworkInterfacesTest, WithoutAWebViewTheListIsDropped) {
    listing(kNote + "Ethernet\n");
    auto interfaces = make();
    interfaces.setWebview(nullptr);
    interfaces.sync();
    // Waiting for all three runs shows that the listing really took place. Otherwise the zero
    // count below could simply mean that nothing had happened yet.
    ASSERT_TRUE(runMainUntil([&] { return h.tools.calls().size() >= 3; })); // list, getinfo, order
    runMainFor(100ms);
    EXPECT_EQ(view->count(), 0U);
}

TEST_F(NetworkInterfacesTest, LookupByNameTakesTheFirstExactMatch) {
    listing(kNote + "Ethernet\nethernet\nEthernet\n",
            {{{"-getinfo", "Ethernet"},
              {{getinfo("10.0.0.1", "255.0.0.0"), 0}, {getinfo("10.0.0.2", "255.0.0.0"), 0}}}});
    auto interfaces = make();

    const auto first = interfaces.service("Ethernet");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->serviceName(), "Ethernet");
    EXPECT_EQ(first->ipAddress(), "10.0.0.1");

    struct Case {
        std::string name;
        std::string expected;
    };
    // The comparison is exact: other capitals or a mere prefix do not match. A miss gives a
    // service with an empty name, not a null pointer, so callers have to look at the name to tell.
    for (const Case& c : std::vector<Case>{{"ethernet", "ethernet"}, {"ETHERNET", ""}, {"Ether", ""}, {"", ""}}) {
        SCOPED_TRACE(c.name);
        const auto found = interfaces.service(c.name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->serviceName(), c.expected);
    }
}

// The name asked for is in the output, but the run ended with status 1, so the listing counts as
// empty and the lookup ends like any other miss.
TEST_F(NetworkInterfacesTest, AFailedListingFindsOnlyTheEmptyNamedService) {
    listing("Ethernet\n", {}, 1);
    auto interfaces = make();
    const auto found = interfaces.service("Ethernet");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->serviceName(), "");
}

} // namespace
