// networksetup against a real NetworkManager in a namespace of its own (see NetworkLab).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/NetworkService.h"
#include "NetworkLab.h"
#include "support/TestEnvironment.h"

namespace {

using testsupport::NetworkLab;
using testsupport::TestEnvironment;

// The first line of both service listings, printed even when no service follows.
const std::string kNote = "An asterisk (*) denotes that a network service is disabled.\n";

#define SKIP_WITHOUT_LAB(lab)                                                                                \
    if (!(lab).skipReason().empty()) {                                                                      \
        GTEST_SKIP() << (lab).skipReason();                                                                 \
    }

// Drops trailing newlines only; other white space stays and counts in the comparisons.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Splits at newlines and keeps empty lines: "a\n\nb\n" gives "a", "" and "b", with no empty entry
// for the final newline. For a last line without one, end is npos and substr stops at the end of
// the text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto end = text.find('\n', from);
        out.push_back(text.substr(from, end - from));
        if (end == std::string::npos) {
            break;
        }
        from = end + 1;
    }
    return out;
}

// One service as -listnetworkserviceorder prints it, closing blank line included, so that entries
// can simply be joined: (1, "Zeta", "va0") gives "(1) Zeta", then "(Hardware Port: Ethernet,
// Device: va0)".
std::string orderEntry(int number, const std::string& name, const std::string& device) {
    return "(" + std::to_string(number) + ") " + name + "\n(Hardware Port: Ethernet, Device: " + device + ")\n\n";
}

std::string profileValue(const NetworkLab& lab, const std::string& profile, const std::string& field) {
    return trimmed(lab.runInA({"nmcli", "-g", field, "connection", "show", profile}).output);
}

} // namespace

// Starts with no profile at all, adds two, raises the priority of one, and ends by checking that a
// row of refused commands has left the list alone.
TEST(NetworkSetupLab, ListsProfilesAndBarePortsInPriorityThenNameOrder) {
    NetworkLab lab;
    SKIP_WITHOUT_LAB(lab);
    const std::string& device = lab.vethA();

    // A managed port without a profile is a service under its port's name.
    auto order = lab.tool("networksetup", {"-listnetworkserviceorder"});
    EXPECT_EQ(order.exitStatus, 0);
    EXPECT_EQ(order.output, kNote + orderEntry(1, "Ethernet", device));

    // From here on the port has a profile, and the bare "Ethernet" entry no longer appears in the
    // listings.
    ASSERT_EQ(lab.tool("networksetup", {"-createnetworkservice", "Zeta", "Ethernet"}).exitStatus, 0);
    // The leading hyphen checks that a service name is not mistaken for an option.
    ASSERT_EQ(lab.tool("networksetup", {"-createnetworkservice", "-Alpha", "Ethernet"}).exitStatus, 0);
    // Both have the same priority, so the name decides, and '-' sorts before 'Z'.
    EXPECT_EQ(lab.tool("networksetup", {"-listallnetworkservices"}).output, kNote + "-Alpha\nZeta\n");

    // The default priority is 0 and higher goes first, so 5 puts Zeta ahead of -Alpha against the
    // order of names.
    ASSERT_TRUE(lab.runInA({"nmcli", "connection", "modify", "Zeta", "connection.autoconnect-priority", "5"})
                    .succeeded());
    EXPECT_EQ(lab.tool("networksetup", {"-listnetworkserviceorder"}).output,
              kNote + orderEntry(1, "Zeta", device) + orderEntry(2, "-Alpha", device));

    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // 1 stands for a change that was refused, 4 for a service, port or device that does not exist,
    // 64 for wrong usage.
    const std::vector<Case> cases = {
        {{"-createnetworkservice", "Zeta", "Ethernet"}, 1}, // the name is taken
        {{"-createnetworkservice", "Other", "Ethernet 7"}, 4},
        {{"-getinfo", "Nothing"}, 4},
        {{"-setmanual", "Nothing", "172.27.12.25", "255.255.255.0"}, 4},
        {{"-setmtu", "nodev0", "1500"}, 4},
        {{"-getmedia", "nodev0"}, 4},
        {{"-renamenetworkservice", "-Alpha", "Zeta"}, 1}, // refused: taken
        {{"-getinfo"}, 64},
        {{"-frobnicate"}, 64},
    };
    for (const auto& c : cases) {
        const auto result = lab.tool("networksetup", c.arguments);
        EXPECT_EQ(result.exitStatus, c.status) << c.arguments.front() << " " << result.errorOutput;
    }
    // Same names and same order as before the table: no refused command created or renamed
    // anything.
    EXPECT_EQ(lab.tool("networksetup", {"-listallnetworkservices"}).output, kNote + "Zeta\n-Alpha\n");
}

// Follows one address from the command to the kernel, the stored profile and the engine's own
// reader, through a second change and a rename.
TEST(NetworkSetupLab, ManualAddressIsOnTheLinkAndReadBackByNetworkService) {
    NetworkLab lab;
    SKIP_WITHOUT_LAB(lab);
    const std::string& device = lab.vethA();
    // Read from the kernel, so that the address networksetup prints is checked against an
    // independent source.
    const std::string mac = trimmed(lab.runInA({"cat", "/sys/class/net/" + device + "/address"}).output);

    // "Ethernet" is still only the port's name here. The command stores its settings in a profile
    // of that name, which profileValue reads below.
    auto set = lab.tool("networksetup", {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"});
    ASSERT_EQ(set.exitStatus, 0) << set.errorOutput;
    EXPECT_NE(lab.runInA({"ip", "-4", "addr", "show", "dev", device}).output.find("inet 172.27.12.25/24"),
              std::string::npos);
    auto info = lines(lab.tool("networksetup", {"-getinfo", "Ethernet"}).output);
    // The size comes first because the ranges below rely on it. The first five lines and the last
    // are compared; the two between are left open.
    ASSERT_EQ(info.size(), 8U);
    EXPECT_EQ(std::vector<std::string>(info.begin(), info.begin() + 5),
              (std::vector<std::string>{"Manual Configuration", "IP address: 172.27.12.25",
                                        "Subnet mask: 255.255.255.0", "Router: (null)", "IPv6: Automatic"}));
    EXPECT_EQ(info.back(), "Ethernet Address: " + mac);
    // The server answers on the link now.
    EXPECT_EQ(lab.tool("ping", {"-c", "2", "-t", "3", "-o", "172.27.12.250"}).exitStatus, 0);

    // Bad input changes nothing.
    EXPECT_EQ(lab.tool("networksetup", {"-setmanual", "Ethernet", "172.27.12.300", "255.255.255.0"}).exitStatus, 1);
    // A mask with a gap in its ones has no prefix length, so it cannot be stored as
    // address/prefix.
    EXPECT_EQ(lab.tool("networksetup", {"-setmanual", "Ethernet", "172.27.12.26", "255.0.255.0"}).exitStatus, 1);
    // Still the first address: neither the octet of 300 nor the broken mask reached the profile.
    EXPECT_EQ(profileValue(lab, "Ethernet", "ipv4.addresses"), "172.27.12.25/24");

    // Differs from the first setting in address, mask and router, so the reader below cannot pass
    // on old values.
    ASSERT_EQ(lab.tool("networksetup", {"-setmanual", "Ethernet", "172.27.12.26", "255.255.0.0", "172.27.12.250"})
                  .exitStatus,
              0);
    // The rename must carry the settings along: they are read back under the new name only.
    ASSERT_EQ(lab.tool("networksetup", {"-renamenetworkservice", "Ethernet", "Vessamont"}).exitStatus, 0);
    EXPECT_EQ(lab.tool("networksetup", {"-listallnetworkservices"}).output, kNote + "Vessamont\n");

    // The engine's reader, running the stand-in through the tool path under its test root.
    lab.installToolLink(TestEnvironment::sysroot() + "/usr/sbin/networksetup", "networksetup");
    // The reader runs the script installed above, so its values come from the live lab and not
    // from a fixture.
    const auto service = kivo::NetworkService::make("Vessamont");
    EXPECT_EQ(service->configuration(), "Manual");
    EXPECT_EQ(service->ipAddress(), "172.27.12.26");
    EXPECT_EQ(service->subnetMask(), "255.255.0.0");
    EXPECT_EQ(service->routerAddress(), "172.27.12.250");
    EXPECT_EQ(service->hardwareAddress(), mac);
    EXPECT_EQ(service->hardwarePort(), "Ethernet");
    EXPECT_EQ(service->deviceEn(), device);
}

// Sets a manual address first, so that the switch to DHCP also has to remove it.
TEST(NetworkSetupLab, DhcpTakesALeaseFromTheServer) {
    NetworkLab lab(NetworkLab::Options{.networkManager = true, .dhcp = true});
    SKIP_WITHOUT_LAB(lab);
    ASSERT_EQ(lab.tool("networksetup", {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}).exitStatus, 0);
    auto set = lab.tool("networksetup", {"-setdhcp", "Ethernet"});
    ASSERT_EQ(set.exitStatus, 0) << set.errorOutput;

    lab.installToolLink(TestEnvironment::sysroot() + "/usr/sbin/networksetup", "networksetup");
    std::shared_ptr<kivo::NetworkService> service;
    // The lease may come after the command has returned, so the service is read afresh every 200
    // ms for up to 10 s. The do loop makes sure that there is at least one reading for the checks
    // below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        service = kivo::NetworkService::make("Ethernet");
        // Matches .1, .10 to .19 and .100 to .199, but not the manual .25, so the old address does
        // not end the wait.
        if (service->ipAddress().starts_with("172.27.12.1")) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    // Reached after the deadline too; the checks then fail on the last reading and show its
    // address.
    EXPECT_EQ(service->configuration(), "DHCP");
    EXPECT_TRUE(service->ipAddress().starts_with("172.27.12.1")) << service->ipAddress();
    EXPECT_EQ(service->subnetMask(), "255.255.255.0");
    // auto is NetworkManager's word for DHCP on IPv4.
    EXPECT_EQ(profileValue(lab, "Ethernet", "ipv4.method"), "auto");
    // The manual address has to be gone from the profile; left there, it would stay on the link
    // beside the lease.
    EXPECT_EQ(profileValue(lab, "Ethernet", "ipv4.addresses"), "");
}

// This lab is started without --dhcp, so no lease arrives. The command still succeeds, and the
// fields read "none", unlike the "(null)" of a manual service without a router.
TEST(NetworkSetupLab, DhcpWithoutALeaseReadsNone) {
    NetworkLab lab;
    SKIP_WITHOUT_LAB(lab);
    ASSERT_EQ(lab.tool("networksetup", {"-setdhcp", "Ethernet"}).exitStatus, 0);
    const auto info = lines(lab.tool("networksetup", {"-getinfo", "Ethernet"}).output);
    // Guards the range below, which would run past the end of a shorter answer.
    ASSERT_GE(info.size(), 5U);
    EXPECT_EQ(std::vector<std::string>(info.begin(), info.begin() + 5),
              (std::vector<std::string>{"DHCP Configuration", "IP address: none", "Subnet mask: none", "Router: none",
                                        "Client ID: "}));
}

// Sets a good MTU and then an impossible one, and expects both the link and the profile to be back
// at the good one.
TEST(NetworkSetupLab, MtuTheDriverRefusesIsUndone) {
    NetworkLab lab;
    SKIP_WITHOUT_LAB(lab);
    const std::string& device = lab.vethA();
    // The kernel's value, as opposed to the one in the profile: the two are checked separately
    // since either could change alone.
    auto mtu = [&] { return trimmed(lab.runInA({"cat", "/sys/class/net/" + device + "/mtu"}).output); };

    // 9000 and not the usual 1500, so that going back to the previous value can be told from
    // falling back to the default.
    ASSERT_EQ(lab.tool("networksetup", {"-setmtu", device, "9000"}).exitStatus, 0);
    EXPECT_EQ(mtu(), "9000");
    EXPECT_EQ(profileValue(lab, "Ethernet", "802-3-ethernet.mtu"), "9000");

    // NM takes 70000 into the profile; the veth cannot carry it.
    const auto started = std::chrono::steady_clock::now();
    // The largest MTU of a veth is 65535.
    EXPECT_EQ(lab.tool("networksetup", {"-setmtu", device, "70000"}).exitStatus, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6)); // no wait for the limit
    EXPECT_EQ(mtu(), "9000");
    EXPECT_EQ(profileValue(lab, "Ethernet", "802-3-ethernet.mtu"), "9000");
}

// Goes through the media commands on a link with a single speed, then takes the link down from the
// other side.
TEST(NetworkSetupLab, MediaFormsOnAVirtualLink) {
    NetworkLab lab;
    SKIP_WITHOUT_LAB(lab);
    const std::string& device = lab.vethA();
    // A veth has no link modes: it lists, and accepts, only what it runs at.
    EXPECT_EQ(lab.tool("networksetup", {"-listvalidmedia", device}).output, "autoselect\n10GbaseT <full-duplex>\n");
    EXPECT_EQ(lab.tool("networksetup", {"-getmedia", device}).output,
              "Current: autoselect\nActive: 10GbaseT <full-duplex>\n");
    // autoselect is accepted beside the one real mode, as both are in the list above.
    EXPECT_EQ(lab.tool("networksetup", {"-setMedia", device, "autoselect"}).exitStatus, 0);
    EXPECT_EQ(lab.tool("networksetup", {"-setMedia", device, "10GbaseT", "<full-duplex>"}).exitStatus, 0);
    // Letter case and the angle brackets around the option make no difference.
    EXPECT_EQ(lab.tool("networksetup", {"-setMedia", device, "10gbaset", "FULL-DUPLEX"}).exitStatus, 0);
    // A well-formed medium that the link does not list is refused with the same status as a
    // made-up word.
    EXPECT_EQ(lab.tool("networksetup", {"-setMedia", device, "1000baseT", "full-duplex"}).exitStatus, 1);
    EXPECT_EQ(lab.tool("networksetup", {"-setMedia", device, "fastest"}).exitStatus, 1);

    // A link that is down has no active media.
    ASSERT_TRUE(lab.runInB({"ip", "link", "set", "dev", lab.vethB(), "down"}).succeeded());
    // Taking down B's end removes the carrier from A's. The change may take a moment to show, so
    // the question is repeated for up to 5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string media;
    do {
        media = lab.tool("networksetup", {"-getmedia", device}).output;
    } while (media.find("Active: none") == std::string::npos && std::chrono::steady_clock::now() < deadline);
    // Only the active medium is gone; the configured one stays autoselect.
    EXPECT_EQ(media, "Current: autoselect\nActive: none\n");
}

// Runs the same tool as root and as an unprivileged user, and checks that the latter can look but
// not change.
TEST(NetworkSetupLab, ChangesNeedAuthorisationReadsDoNot) {
    NetworkLab lab;
    SKIP_WITHOUT_LAB(lab);
    const std::string& device = lab.vethA();
    // Done as root, so that there is a profile with known values for the refused commands to leave
    // alone.
    ASSERT_EQ(lab.tool("networksetup", {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}).exitStatus, 0);
    // The usual user id of nobody.
    constexpr int kNobody = 65534;

    EXPECT_EQ(lab.tool("networksetup", {"-listallnetworkservices"}, kNobody).output, kNote + "Ethernet\n");
    EXPECT_EQ(lab.tool("networksetup", {"-getinfo", "Ethernet"}, kNobody).exitStatus, 0);
    // These are well-formed requests for a service and device that exist, so the only ground for
    // refusing them is the user.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"-setmanual", "Ethernet", "172.27.12.30", "255.255.255.0"},
             {"-setdhcp", "Ethernet"},
             {"-setmtu", device, "9000"},
             {"-renamenetworkservice", "Ethernet", "Vessamont"},
         }) {
        // 7 is kept apart from 1 and 4, so a caller can tell missing rights from a bad request.
        EXPECT_EQ(lab.tool("networksetup", arguments, kNobody).exitStatus, 7) << arguments.front();
    }
    // The exit status alone would not show a change made before the refusal: address, MTU and name
    // are each read again.
    EXPECT_EQ(profileValue(lab, "Ethernet", "ipv4.addresses"), "172.27.12.25/24");
    // auto is how nmcli prints an MTU that was never set.
    EXPECT_EQ(profileValue(lab, "Ethernet", "802-3-ethernet.mtu"), "auto");
    EXPECT_EQ(lab.tool("networksetup", {"-listallnetworkservices"}).output, kNote + "Ethernet\n");
}

// With no NetworkManager to ask, a listing is an empty success, while a change has to report
// failure.
TEST(NetworkSetupLab, WithoutNetworkManagerListingIsTheNoteAndChangesFail) {
    NetworkLab lab(NetworkLab::Options{.networkManager = false});
    SKIP_WITHOUT_LAB(lab);
    const auto listing = lab.tool("networksetup", {"-listallnetworkservices"});
    EXPECT_EQ(listing.exitStatus, 0);
    EXPECT_EQ(listing.output, kNote);
    EXPECT_EQ(lab.tool("networksetup", {"-listnetworkserviceorder"}).output, kNote);
    // 1 and not the 4 of an unknown service, though the listing shows no Ethernet either.
    EXPECT_EQ(lab.tool("networksetup", {"-setmanual", "Ethernet", "172.27.12.25", "255.255.255.0"}).exitStatus, 1);
    EXPECT_EQ(lab.tool("networksetup", {"-setmtu", lab.vethA(), "9000"}).exitStatus, 1);
}

// The server list's interface records and networksetup name a port and its address alike: the
// record's display name is the port networksetup lists for the device, its MAC the service's address.
TEST(NetworkSetupLab, InterfaceListAgreesWithTheHardwarePortAndAddress) {
    NetworkLab lab;
    SKIP_WITHOUT_LAB(lab);
    const std::string& device = lab.vethA();
    // The first octet, 02, marks a locally administered unicast address, which a veth accepts.
    const std::string mac = "02:11:22:33:44:5c";
    // Sets both values with ip, outside any profile, so that the two programs must read them from
    // the link. 9000 differs from the default of 1500.
    ASSERT_TRUE(lab.runInA({"ip", "link", "set", device, "mtu", "9000", "address", mac}).succeeded());

    // env -u takes the variable out of the environment inherited from the test, so the program
    // runs without that setting.
    const auto listed = lab.runInA({"/usr/bin/env", "-u", "VESSAMONT_SYSROOT", VESSAMONT_LIST_NETWORK_INTERFACES});
    ASSERT_TRUE(listed.succeeded()) << listed.output;
    // With exceptions off, bad JSON comes back as a discarded value. That is no array, so the next
    // check fails and prints the text.
    const auto list = nlohmann::json::parse(listed.output, nullptr, false);
    ASSERT_TRUE(list.is_array()) << listed.output;
    // Stays null unless an entry names the device, which the check after the loop relies on.
    nlohmann::json record;
    for (const auto& entry : list) {
        // The loopback interface exists in A as well but must not be listed.
        EXPECT_NE(entry["bsdName"], "lo");
        if (entry["bsdName"] == device) {
            record = entry;
        }
    }
    ASSERT_FALSE(record.is_null()) << listed.output;
    // mtu is an array; its first element is the value in force.
    EXPECT_EQ(record["mtu"][0], 9000);
    EXPECT_EQ(record["hardwareAddress"], mac);

    const std::string port = record["localizedDisplayName"].get<std::string>();
    const auto order = lab.tool("networksetup", {"-listnetworkserviceorder"}).output;
    EXPECT_NE(order.find("(Hardware Port: " + port + ", Device: " + device + ")"), std::string::npos) << order;
    // No profile was created here, so the service goes by its port's name, and the record's
    // display name has to work as the argument.
    const auto info = lines(lab.tool("networksetup", {"-getinfo", port}).output);
    // back() on an empty vector is undefined, so an empty answer has to stop the test here.
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back(), "Ethernet Address: " + mac);
}
