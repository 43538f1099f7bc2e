// The network services as networksetup lists them, and the client address in its three modes.
#include <gtest/gtest.h>

#include "EngineHarness.h"

using enginetest::EngineHarness;
using testsupport::FakeToolbox;
using Call = FakeToolbox::Call;

namespace {

// Both the stubs and the expected calls use this absolute path, so a tool started by its bare name
// would match neither.
const std::string kNetworkSetup = "/usr/sbin/networksetup";

// Reduces the services to their names in list order, so a failed comparison prints readable
// strings instead of pointers. Each element is dereferenced, so a null entry is not allowed.
std::vector<std::string> names(const std::vector<std::shared_ptr<kivo::NetworkService>>& services) {
    std::vector<std::string> result;
    for (const auto& service : services) {
        result.push_back(service->serviceName());
    }
    return result;
}

// Builds a -getinfo reply in which only the address varies. The text also holds an "IPv6 IP
// address: none" line, so a reader that took the last match for "IP address: " would get "none"
// instead of the address passed in.
std::string getinfo(const std::string& ip) {
    return "Manual Configuration\nIP address: " + ip +
           "\nSubnet mask: 255.255.255.0\nRouter: (null)\nIPv6: Automatic\nIPv6 IP address: none\nIPv6 Router: none\n"
           "Ethernet Address: 00:11:22:33:44:55\n";
}

// The reply of a service with no IPv4 address. The word "none" has to come out as an empty
// address, and the fe80::1 on the IPv6 line must not be taken in its place.
const std::string kNoAddress = "DHCP Configuration\nIP address: none\nSubnet mask: none\nRouter: none\nClient ID: \n"
                               "IPv6: Automatic\nIPv6 IP address: fe80::1\nIPv6 Router: none\n";

} // namespace

TEST(NetworkServices, ListingDropsNoteAndSerialPortsAndPutsVessamontFirst) {
    struct Case {
        std::string name;
        std::string listing;
        std::vector<std::string> expected;
    };
    const std::string note = "An asterisk (*) denotes that a network service is disabled.\n";
    // Matching is by case-sensitive substring: "My Bluetooth Port" goes while "bluetooth lower"
    // stays, and both "RS422 Port" and "RS 422" go. With two Vessamont lines only the first moves
    // to the front, the second keeps its place at the end. The note and empty lines never become
    // services, but a leading asterisk remains part of the name.
    const std::vector<Case> cases = {
        {"five lines", note + "Ethernet\nBluetooth PAN\nWi-Fi\nVessamont\n", {"Vessamont", "Ethernet", "Wi-Fi"}},
        {"no Vessamont keeps the order", note + "Wi-Fi\nEthernet\n", {"Wi-Fi", "Ethernet"}},
        {"two Vessamont lines", note + "Wi-Fi\nVessamont\nEthernet\nVessamont\n",
         {"Vessamont", "Wi-Fi", "Ethernet", "Vessamont"}},
        {"ports dropped by substring", note + "My Bluetooth Port\nbluetooth lower\nRS422 Port\nRS 422\nDisplay FireWire 2\n",
         {"bluetooth lower"}},
        {"disabled service keeps its asterisk", note + "*Thunderbolt Bridge\n\nEthernet\n", {"*Thunderbolt Bridge", "Ethernet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        // Only the listing arguments get the prepared output. Other arguments get exit status 1,
        // so a differently spelled request gives no list and the assertion below stops the case.
        h.tools.install(kNetworkSetup, {{{"-listallnetworkservices"}, {{c.listing, 0}}}}, {"", 1});
        const auto services = h.engine->networkServices();
        // ASSERT rather than EXPECT, because the next check dereferences the optional.
        ASSERT_TRUE(services.has_value());
        EXPECT_EQ(names(*services), c.expected);
        EXPECT_EQ(h.tools.calls().front(), (Call{kNetworkSetup, {"-listallnetworkservices"}}));
    }
}

TEST(NetworkServices, FailedOrEmptyListingGivesNoList) {
    // Three ways to have no list: a name in the output but exit status 1, success with no output,
    // and success with a byte that is not valid UTF-8. Each must give an empty optional rather
    // than an empty vector, so callers can tell a failed query by has_value().
    for (const auto& response : std::vector<FakeToolbox::Response>{{"Ethernet\n", 1}, {"", 0}, {"\xff\n", 0}}) {
        EngineHarness h;
        h.tools.install(kNetworkSetup, {}, response);
        EXPECT_FALSE(h.engine->networkServices().has_value());
    }
}

TEST(NetworkServices, MoveToFrontTakesTheFirstExactName) {
    EngineHarness h;
    const auto a = EngineHarness::service("Wi-Fi", "DHCP", "", "");
    const auto b = EngineHarness::service("vessamont", "DHCP", "", "");
    const auto c = EngineHarness::service("Vessamont", "DHCP", "", "");
    const auto d = EngineHarness::service("Vessamont", "DHCP", "", "");
    // The comparison below is by pointer, not by name, so it can tell c from d although both are
    // called "Vessamont". The expected {c, a, b, d} shows that the first exact match moves, that
    // the lower-case b is passed over, and that the others keep their order. Without a match the
    // list comes back unchanged.
    const std::vector<std::shared_ptr<kivo::NetworkService>> list = {a, b, c, d};
    const auto moved = h.engine->moveNetworkServiceToFront("Vessamont", list);
    EXPECT_EQ(moved, (std::vector<std::shared_ptr<kivo::NetworkService>>{c, a, b, d}));
    EXPECT_EQ(h.engine->moveNetworkServiceToFront("Ethernet", list), list);
    EXPECT_TRUE(h.engine->moveNetworkServiceToFront("Vessamont", {}).empty());
}

TEST(NetworkServices, CurrentAddressOfAService) {
    EngineHarness h;
    // The USB reply carries a well-formed address but exit status 1, which shows that the status
    // is checked and the output of a failed call is not used.
    h.tools.install(kNetworkSetup,
                    {{{"-getinfo", "Ethernet"}, {{getinfo("10.0.0.2"), 0}}},
                     {{"-getinfo", "Wi-Fi"}, {{kNoAddress, 0}}},
                     {{"-getinfo", "USB"}, {{getinfo("10.0.0.3"), 1}}}},
                    {"", 1});
    EXPECT_EQ(h.engine->networkServiceIpAddress("Ethernet"), "10.0.0.2");
    EXPECT_EQ(h.engine->networkServiceIpAddress("Wi-Fi"), "");
    EXPECT_EQ(h.engine->networkServiceIpAddress("USB"), "");
    // The count is taken before and after the query with an empty name. It stays at 3, so the
    // empty name is turned away before the tool is started.
    EXPECT_EQ(h.tools.calls().size(), 3u);
    EXPECT_EQ(h.engine->networkServiceIpAddress(""), "");
    EXPECT_EQ(h.tools.calls().size(), 3u);
    // A missing address is an ordinary result here: neither the failed USB call nor the empty name
    // may write to the log.
    EXPECT_TRUE(h.takeLog().empty());
}

TEST(ClientAddress, FixedAddressModes) {
    struct Case {
        std::string name;
        std::string mode;
        // Becomes the third number of the address in "userId" mode: 12 gives 172.27.12.25. The
        // value 9999 counts as not set and ends the attempt before an address is built.
        std::int64_t userNumber;
        std::string client;
        std::string mask;
        std::string serviceIp;
        // Exit status for every networksetup call of the case. Status 7 is reported as a cancelled
        // password request in "userId" mode, but as a plain failure in "ipa" mode.
        int status;
        bool expected;
        // The complete list of tool calls. An empty list is a claim of its own: the engine decided
        // without starting the tool.
        std::vector<Call> calls;
        std::vector<std::string> log; // without the termination-reason line
        std::string clientAfter;
    };
    const std::vector<Case> cases = {
        {"user id already configured", "userId", 12, "", "255.255.255.0", "172.27.12.25", 0, true, {}, {}, "172.27.12.25"},
        {"user id with another mask", "userId", 12, "", "255.255.0.0", "172.27.12.25", 0, true,
         {{kNetworkSetup, {"-setmanual", "Ethernet", "172.27.12.25", "255.255.0.0"}}}, {"SUCCESS configured network service"},
         "172.27.12.25"},
        {"user number is not bounded", "userId", 300, "", "255.255.255.0", "10.0.0.2", 0, true,
         {{kNetworkSetup, {"-setmanual", "Ethernet", "172.27.300.25", "255.255.255.0"}}},
         {"SUCCESS configured network service"}, "172.27.300.25"},
        {"user number not set", "userId", 9999, "1.2.3.4", "255.255.255.0", "10.0.0.2", 0, false, {},
         {"ERROR User Id was not set before trying to set adapter ip address"}, "1.2.3.4"},
        {"user cancelled", "userId", 12, "", "255.255.255.0", "10.0.0.2", 7, false,
         {{kNetworkSetup, {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}}},
         {"User Cancelled setting ip address at request for admin password"}, "172.27.12.25"},
        {"user id failure", "userId", 12, "", "255.255.255.0", "10.0.0.2", 4, false,
         {{kNetworkSetup, {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}}},
         {"ERROR set ip address failed via USER ID"}, "172.27.12.25"},
        {"typed address", "ipa", 12, "192.168.5.20", "255.255.255.0", "10.0.0.2", 0, true,
         {{kNetworkSetup, {"-setmanual", "Ethernet", "192.168.5.20", "255.255.255.0"}}}, {}, "192.168.5.20"},
        {"typed address cancelled is a failure", "ipa", 12, "192.168.5.20", "255.255.255.0", "10.0.0.2", 7, false,
         {{kNetworkSetup, {"-setmanual", "Ethernet", "192.168.5.20", "255.255.255.0"}}},
         {"ERROR set ip address failed via Ipaddress"}, "192.168.5.20"},
        {"typed address already there", "ipa", 12, "10.0.0.2", "255.255.255.0", "10.0.0.2", 0, true, {}, {}, "10.0.0.2"},
        // A typed address is stored unchecked: only a dotted quad may reach the tool.
        {"typed address out of range runs no tool", "ipa", 12, "192.168.2.300", "255.255.255.0", "10.0.0.2", 0, false,
         {}, {"ERROR set ip address failed via Ipaddress"}, "192.168.2.300"},
        {"typed option runs no tool", "ipa", 12, "-detectnewhardware", "255.255.255.0", "10.0.0.2", 0, false, {},
         {"ERROR set ip address failed via Ipaddress"}, "-detectnewhardware"},
        {"empty typed address runs no tool", "ipa", 12, "", "255.255.255.0", "", 0, false, {},
         {"ERROR set ip address failed via Ipaddress"}, ""},
        {"unknown mode", "static", 12, "10.0.0.2", "255.255.255.0", "", 0, false, {}, {}, "10.0.0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        h.tools.install(kNetworkSetup, {}, {"", c.status});
        // All inputs have to be in place before setIpAddress(), which takes no arguments and works
        // from the engine's stored state.
        h.engine->setSelectedNetworkService(EngineHarness::service("Ethernet", "Manual", c.serviceIp, "255.255.255.0"));
        h.engine->setDbxType(c.mode);
        h.engine->setUserNumber(c.userNumber);
        h.engine->setClientIpAddress(c.client);
        h.engine->setClientNetMask(c.mask);
        EXPECT_EQ(h.engine->setIpAddress(), c.expected);
        EXPECT_EQ(h.tools.calls(), c.calls);
        EXPECT_EQ(h.engine->clientIpAddress(), c.clientAfter);
        auto log = h.takeLog();
        // The exit line is checked against the case's status and then removed, so the table need
        // not repeat it. It is recognised by its prefix and only as the last entry; anywhere else
        // it would stay in the log and fail the comparison below. Its absence is accepted, as in
        // the cases that start no tool.
        if (!log.empty() && log.back().rfind("termination reason: ", 0) == 0) {
            EXPECT_EQ(log.back(), "termination reason: exit " + std::to_string(c.status));
            log.pop_back();
        }
        EXPECT_EQ(log, c.log);
    }
}

TEST(ClientAddress, NoSelectedServiceRunsNothing) {
    for (const std::string mode : {"userId", "ipa", "dhcp"}) {
        EngineHarness h;
        // The stub would report success for any arguments, so a false result can only come from
        // the engine itself.
        h.tools.install(kNetworkSetup, {}, {"", 0});
        h.engine->setDbxType(mode);
        // Set so that "userId" mode cannot fail merely for lack of a number, which would hide the
        // check for a selected service.
        h.engine->setUserNumber(12);
        EXPECT_FALSE(h.engine->setIpAddress());
        EXPECT_TRUE(h.tools.calls().empty());
    }
}

TEST(ClientAddress, DhcpPollsUntilALeaseArrives) {
    EngineHarness h;
    // The -getinfo replies are handed out in order: no address, a failed call, a self-assigned
    // 169.254 address, then a real lease. The first three all mean "not yet", so a failed query
    // must not end the wait.
    h.tools.install(kNetworkSetup,
                    {{{"-setdhcp", "Ethernet"}, {{"", 0}}},
                     {{"-getinfo", "Ethernet"},
                      {{kNoAddress, 0}, {"", 1}, {getinfo("169.254.7.8"), 0}, {getinfo("10.1.2.3"), 0}}}});
    h.engine->setSelectedNetworkService(EngineHarness::service("Ethernet", "Manual", "10.0.0.2", "255.255.255.0"));
    h.engine->setDbxType("dhcp");

    EXPECT_TRUE(h.engine->setIpAddress());
    EXPECT_EQ(h.engine->dhcpAddress(), "10.1.2.250");
    const auto calls = h.tools.calls();
    // One -setdhcp and four polls. The polling stops at the first usable address, and -setdhcp is
    // not repeated between polls.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], (Call{kNetworkSetup, {"-setdhcp", "Ethernet"}}));
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i], (Call{kNetworkSetup, {"-getinfo", "Ethernet"}}));
    }
    EXPECT_EQ(h.progress(), (std::vector<std::string>{"Waiting for DHCP to configure", "DHCP successful continuing setup"}));
    EXPECT_TRUE(h.takeLog().empty());
}

TEST(ClientAddress, DhcpGivesUpAfterItsPolls) {
    EngineHarness::Options options;
    // Sets the number of -getinfo calls after which the engine gives up. Every poll gets the reply
    // without an address, so the limit alone ends the loop.
    options.settings.dhcpPolls = 9;
    EngineHarness h(options);
    h.tools.install(kNetworkSetup, {{{"-setdhcp", "Ethernet"}, {{"", 0}}}}, {kNoAddress, 0});
    h.engine->setSelectedNetworkService(EngineHarness::service("Ethernet", "Manual", "10.0.0.2", "255.255.255.0"));
    h.engine->setDbxType("dhcp");
    EXPECT_FALSE(h.engine->setIpAddress());
    EXPECT_EQ(h.tools.calls().size(), 10u); // the -setdhcp and every poll
    // No lease means nothing to derive from, so dhcpAddress() shows this incomplete prefix. Every
    // failing case in the DHCP table further down expects the same value.
    EXPECT_EQ(h.engine->dhcpAddress(), "198.168.0.");
    EXPECT_EQ(h.takeLog(),
              std::vector<std::string>{"ERROR set ip address failed via DHCP did not get a valid ip adddress"});
    EXPECT_EQ(h.progress(), std::vector<std::string>{"Waiting for DHCP to configure"});
}

TEST(ClientAddress, DhcpPausesBetweenPolls) {
    EngineHarness::Options options;
    options.settings.dhcpPollPause = std::chrono::milliseconds(150);
    EngineHarness h(options);
    h.tools.install(kNetworkSetup,
                    {{{"-setdhcp", "Ethernet"}, {{"", 0}}},
                     {{"-getinfo", "Ethernet"}, {{kNoAddress, 0}, {kNoAddress, 0}, {getinfo("10.1.2.3"), 0}}}});
    h.engine->setSelectedNetworkService(EngineHarness::service("Ethernet", "Manual", "10.0.0.2", "255.255.255.0"));
    h.engine->setDbxType("dhcp");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(h.engine->setIpAddress());
    // Three polls have two pauses between them, 2 x 150 ms = 300 ms. Only a lower bound is
    // checked, since a slow machine can lengthen the run but not shorten it, and steady_clock is
    // unaffected by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(ClientAddress, DhcpServerAddressFromOverrideOrLease) {
    struct Case {
        std::string name;
        // "DHCP" makes the engine use the present lease without -setdhcp or the waiting message.
        // "Manual" makes it switch the service over first.
        std::string configuration;
        std::string override;
        std::string lease; // what -getinfo reports
        bool expected;
        std::string dhcpAddress;
        std::vector<std::string> log;
        std::vector<std::string> progress;
        bool setsDhcp;
    };
    const std::string done = "DHCP successful continuing setup";
    const std::string waiting = "Waiting for DHCP to configure";
    // The lease is judged before the override. With the override "10.0.0" the success message has
    // already been sent when the address is refused, so progress holds it although the result is
    // false. A missing or self-assigned lease fails earlier, with a different error and no
    // progress at all.
    const std::vector<Case> cases = {
        {"service already on DHCP", "DHCP", "0.0.0.0", "10.1.2.3", true, "10.1.2.250", {}, {done}, false},
        {"lease from a new DHCP set-up", "Manual", "0.0.0.0", "10.1.2.3", true, "10.1.2.250", {}, {waiting, done}, true},
        {"override wins", "DHCP", "10.0.0.9", "192.168.1.37", true, "10.0.0.9", {}, {done}, false},
        {"override that is not an address", "DHCP", "10.0.0", "192.168.1.37", false, "198.168.0.",
         {"ERROR set ip address failed via DHCP did not get a valid ip adddress"}, {done}, false},
        {"already on DHCP without an address", "DHCP", "0.0.0.0", "", false, "198.168.0.",
         {"ERROR set ip address failed via DHCP IpAddress not valid"}, {}, false},
        {"already on DHCP with a self-assigned address", "DHCP", "0.0.0.0", "169.254.1.2", false, "198.168.0.",
         {"ERROR set ip address failed via DHCP IpAddress not valid"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        // An empty lease selects the reply without an address. Calls other than -getinfo, such as
        // -setdhcp, fall through to the default success.
        h.tools.install(kNetworkSetup, {{{"-getinfo", "Ethernet"}, {{c.lease.empty() ? kNoAddress : getinfo(c.lease), 0}}}},
                        {"", 0});
        h.engine->setSelectedNetworkService(EngineHarness::service("Ethernet", c.configuration, "", ""));
        h.engine->setDbxType("dhcp");
        h.engine->serverIpAddress()->setIpAddress(c.override);
        EXPECT_EQ(h.engine->setIpAddress(), c.expected);
        EXPECT_EQ(h.engine->dhcpAddress(), c.dhcpAddress);
        EXPECT_EQ(h.takeLog(), c.log);
        EXPECT_EQ(h.progress(), c.progress);
        const auto calls = h.tools.calls();
        // Guards front() below. Even a service already on DHCP must cause at least one call,
        // because its lease is read from the tool.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front() == (Call{kNetworkSetup, {"-setdhcp", "Ethernet"}}), c.setsDhcp);
    }
}

TEST(ClientAddress, DhcpWithoutAServiceName) {
    EngineHarness h;
    h.tools.install(kNetworkSetup, {}, {"", 0});
    // A service is selected here but has no name. Unlike the case with no selection, an error is
    // expected in the log, and the tool must still not run.
    h.engine->setSelectedNetworkService(EngineHarness::service("", "Manual", "", ""));
    h.engine->setDbxType("dhcp");
    EXPECT_FALSE(h.engine->setIpAddress());
    EXPECT_TRUE(h.tools.calls().empty());
    EXPECT_EQ(h.takeLog(), std::vector<std::string>{"ERROR DHCP selected adapter is empty"});
}

TEST(NetworkServices, RenameAndCreate) {
    EngineHarness h;
    // Only the rename from "Ethernet" to "Vessamont" succeeds. The one for "Wi-Fi" reaches the
    // tool and fails by its exit status, while an empty old or new name is refused earlier and so
    // is missing from the recorded calls.
    h.tools.install(kNetworkSetup, {{{"-renamenetworkservice", "Ethernet", "Vessamont"}, {{"", 0}}}}, {"", 1});
    EXPECT_TRUE(h.engine->renameNetworkService("Ethernet", "Vessamont"));
    EXPECT_FALSE(h.engine->renameNetworkService("Wi-Fi", "Vessamont"));
    EXPECT_FALSE(h.engine->renameNetworkService("Ethernet", ""));
    EXPECT_FALSE(h.engine->renameNetworkService("", "Vessamont"));
    EXPECT_EQ(h.tools.calls(), (std::vector<Call>{{kNetworkSetup, {"-renamenetworkservice", "Ethernet", "Vessamont"}},
                                                  {kNetworkSetup, {"-renamenetworkservice", "Wi-Fi", "Vessamont"}}}));
    // Without this the rename calls would still be in the list compared at the end of the test.
    h.tools.clearCalls();

    EXPECT_FALSE(h.engine->createNetworkService("New", "Ethernet")); // nothing selected
    h.engine->setSelectedNetworkService(EngineHarness::service("Ethernet", "Manual", "", ""));
    EXPECT_FALSE(h.engine->createNetworkService("New", "Ethernet"));
    // Exactly one call for two attempts: the one without a selected service never reached the
    // tool, the second did and failed on exit status 1.
    EXPECT_EQ(h.tools.calls(), (std::vector<Call>{{kNetworkSetup, {"-createnetworkservice", "New", "Ethernet"}}}));
}
