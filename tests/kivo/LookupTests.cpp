// Server lookups from directory-service and SMB tool output, the share tool's list, mounted volumes
// and the diagnostics.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

#include "EngineHarness.h"
#include "Platform/network/InterfaceAddresses.h"
#include "support/TestEnvironment.h"

using enginetest::EngineHarness;
using kivo::KivoServerCommunication;
using testsupport::FakeToolbox;
using Call = FakeToolbox::Call;

namespace {

std::string fixture(const std::string& name) {
    return testsupport::TestEnvironment::readFile(std::string(VESSAMONT_TEST_FIXTURES) + "/engine/" + name);
}

} // namespace

TEST(Lookup, LabelScan) {
    struct Case {
        std::string name;
        std::string text;
        std::string label;
        std::string expected;
    };
    // A no-break space counts as a blank, and the line separator U+2028 ends a value just as a
    // line feed does. Trailing blanks belong to the value. A label that is absent, or has nothing
    // after it, gives empty text rather than an error.
    const std::vector<Case> cases = {
        {"value after the label's word", "Server: KIVO-NAS\n", "Server:", "KIVO-NAS"},
        {"value keeps inner and trailing blanks", "Server:   My NAS  \nUser: x\n", "Server:", "My NAS  "},
        {"across a line break to the blank after the colon", "name: vessamont\nip_address: 10.0.0.5\n", "vessamont",
         "10.0.0.5"},
        {"later occurrence replaces", "name: vessamont\nip_address: 10.0.0.5\n\nname: vessamont\nip_address: 10.0.0.6\n",
         "vessamont", "10.0.0.6"},
        {"label never occurs", "name: other\nip_address: 10.0.0.5\n", "vessamont", ""},
        {"nothing after the label", "SERVER_NAME", "SERVER_NAME", ""},
        {"label inside a longer word", "name: vessamont-2\nip_address: 10.0.0.7\n", "vessamont", "10.0.0.7"},
        {"unicode blanks separate", "Server:\u00a0NAS\u2028next", "Server:", "NAS"},
        {"empty text", "", "Server:", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KivoServerCommunication::labelScan(c.text, c.label), c.expected) << c.name;
    }
}

TEST(Lookup, AddressForHostFromTheDirectoryListing) {
    EngineHarness h;
    h.tools.install("/usr/bin/dscacheutil", {{{"-q", "host"}, {{fixture("dscacheutil-host.txt"), 0}}}}, {"", 1});
    const auto address = h.engine->ipAddressForHost("vessamont");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->ipAddress(), "172.27.12.250");
    // The command carries no host name: the engine fetches the whole listing and picks the host's
    // entry out of the text itself.
    EXPECT_EQ(h.tools.calls(), (std::vector<Call>{{"/usr/bin/dscacheutil", {"-q", "host"}}}));

    EXPECT_EQ(h.engine->ipAddressForHost("nowhere"), nullptr);
    EXPECT_EQ(h.takeLog(), std::vector<std::string>{"ERROR dccacheutil ipaddress is invalid"});
}

TEST(Lookup, AddressForHostFailures) {
    EngineHarness h;
    h.tools.install("/usr/bin/dscacheutil", {}, {"", 0});
    EXPECT_EQ(h.engine->ipAddressForHost(""), nullptr);
    // An empty name is refused before a process starts.
    EXPECT_TRUE(h.tools.calls().empty());
    EXPECT_EQ(h.takeLog(), std::vector<std::string>{"ERROR dsCacheUtil host name is empty"});

    EXPECT_EQ(h.engine->ipAddressForHost("vessamont"), nullptr);
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"ERROR dccacheutil process returned no text",
                                                     "termination reason: exit 0"}));
    // The output holds a usable entry for the host, so the null result shows that a nonzero exit
    // status overrules the text.
    h.tools.install("/usr/bin/dscacheutil", {}, {"name: vessamont\nip_address: 10.0.0.5\n", 64});
    EXPECT_EQ(h.engine->ipAddressForHost("vessamont"), nullptr);
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"ERROR dccacheutil termination reason:",
                                                     "termination reason: exit 64"}));
}

// The result has three states: a name, empty text when smbutil succeeded without a server line in
// its output, and no value when the run failed or there was no address to ask about.
TEST(Lookup, SmbServerNameByStatus) {
    EngineHarness h;
    h.tools.install("/usr/bin/dscacheutil", {}, {fixture("dscacheutil-host.txt"), 0});
    h.tools.install("/usr/bin/smbutil",
                    {{{"status", "172.27.12.250"}, {{fixture("smbutil-status.txt"), 0}}},
                     {{"status", "10.0.0.8"}, {{"Workgroup: WORKGROUP\n", 0}}}},
                    {"", 68});
    EXPECT_EQ(h.engine->lookUpServerSmbName(), "KIVO-NAS");
    EXPECT_EQ(h.engine->smbStatusServerName(kivo::IPAddress::make("10.0.0.8")), "");
    EXPECT_EQ(h.engine->smbStatusServerName(kivo::IPAddress::make("10.0.0.9")), std::nullopt);
    h.takeLog();

    // The address is made from valid text and then emptied through its setter, so the object
    // exists but holds nothing. It is treated like a null pointer: one error line, no value and no
    // smbutil run.
    auto empty = kivo::IPAddress::make("0.0.0.0");
    empty->setIpAddress(std::string());
    EXPECT_EQ(h.engine->smbStatusServerName(empty), std::nullopt);
    EXPECT_EQ(h.engine->smbStatusServerName(nullptr), std::nullopt);
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"ERROR input IPAddress is nil", "ERROR input IPAddress is nil"}));
    EXPECT_EQ(h.tools.calls("/usr/bin/smbutil"), (std::vector<Call>{{"/usr/bin/smbutil", {"status", "172.27.12.250"}},
                                                                    {"/usr/bin/smbutil", {"status", "10.0.0.8"}},
                                                                    {"/usr/bin/smbutil", {"status", "10.0.0.9"}}}));
}

TEST(Lookup, SmbServerNameByStatshares) {
    EngineHarness h;
    h.tools.install("/usr/bin/smbutil", {{{"statshares", "-a"}, {{fixture("smbutil-statshares.txt"), 0}}}}, {"", 1});
    EXPECT_EQ(h.engine->smbStatsharesServerName(), "KIVO-NAS");
    const std::string lineError = "ERROR SMB UTIL SERVER NAME cannot find line with SERVER NAME in it";
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{lineError, lineError, "KIVO-NAS"}));

    // Text without the server name is searched line by line with one error for each piece.
    // "SHARE\n" splits into "SHARE" and the empty piece after the line feed, hence two line
    // errors. The parsing step then reports that it found no data, and the lookup around it adds
    // its own error, so the termination reason appears twice. With status 2 the text isn't
    // searched at all and only the outer error remains.
    h.tools.install("/usr/bin/smbutil", {}, {"SHARE\n", 0});
    EXPECT_EQ(h.engine->smbStatsharesServerName(), std::nullopt);
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{lineError, lineError, "ERROR SMB UTIL server name no data found from process",
                                                     "termination reason: exit 0", "ERROR cannot get the SMB UTIL server name",
                                                     "termination reason: exit 0"}));
    h.tools.install("/usr/bin/smbutil", {}, {"", 2});
    EXPECT_EQ(h.engine->smbStatsharesServerName(), std::nullopt);
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"ERROR cannot get the SMB UTIL server name", "termination reason: exit 2"}));
}

// Items are separated by a comma followed by a blank. In ['a','b'] the blank is absent, so the
// quotes go but the text stays one item, "a,b". An empty list "[]" gives one empty item, while
// empty text gives no items and a log line; a caller can't use the size alone to tell "[]" from a
// list with one share.
TEST(Lookup, ShareToolList) {
    EngineHarness h;
    using List = std::vector<std::string>;
    EXPECT_EQ(h.engine->formatShareClientCommandlineReturn("['alpha', 'beta']\n"), (List{"alpha", "beta"}));
    EXPECT_EQ(h.engine->formatShareClientCommandlineReturn("['only one']"), (List{"only one"}));
    EXPECT_EQ(h.engine->formatShareClientCommandlineReturn("[]"), (List{""}));
    EXPECT_EQ(h.engine->formatShareClientCommandlineReturn("['a','b']"), (List{"a,b"}));
    EXPECT_TRUE(h.takeLog().empty());
    EXPECT_TRUE(h.engine->formatShareClientCommandlineReturn("").empty());
    EXPECT_EQ(h.takeLog(), std::vector<std::string>{
                               "ERROR: formatShareClientCommandlineReturn() empty string no return value, returning empty array"});
}

TEST(Lookup, MountedVolumesDirectlyUnderVolumes) {
    const std::string root = testsupport::TestEnvironment::sysroot();
    EngineHarness h;
    auto deps = kivo::KivoServerCommunication::Dependencies{};
    deps.logger = h.logger;
    deps.notificationCenter = h.center;
    // The paths to be left out are those outside the test root, the root and its Volumes folder
    // themselves, a path under mnt, and root + "x", which shares the root's leading text without
    // lying below it. A name is the first path part below Volumes: "My Share/" loses its slash and
    // "Deep/er" gives "Deep".
    deps.mountedVolumePaths = [root] {
        return std::vector<std::string>{"/", "/Volumes/Outside", root, root + "/Volumes", root + "/Volumes/Media",
                                        root + "/Volumes/My Share/", root + "/Volumes/Deep/er", root + "/mnt/x",
                                        root + "x/Volumes/Near"};
    };
    const auto engine = kivo::KivoServerCommunication::make(std::move(deps));
    EXPECT_EQ(engine->mountedVolumeUrls(), (std::vector<std::string>{"Media", "My Share", "Deep"}));
}

TEST(Diagnostics, LocalInterfaceAddressesOfActiveInterfaces) {
    using platform::InterfaceAddress;
    EngineHarness h;
    auto deps = kivo::KivoServerCommunication::Dependencies{};
    deps.logger = h.logger;
    deps.notificationCenter = h.center;
    // Both flags are needed for an interface to count as active; en1 below has IFF_UP alone and is
    // left out.
    const unsigned up = IFF_UP | IFF_RUNNING;
    deps.interfaceAddresses = [up] {
        return std::optional<std::vector<InterfaceAddress>>(std::vector<InterfaceAddress>{
            {"lo", up | IFF_LOOPBACK, true, AF_INET, "127.0.0.1"},
            {"en0", up, true, AF_PACKET, std::nullopt},
            {"en0", up, true, AF_INET, "10.0.0.2"},
            {"en0", up, true, AF_INET6, "fe80::1%en0"},
            {"en0", up, true, AF_INET6, "2001:db8::2"},
            {"en1", IFF_UP, true, AF_INET, "10.0.1.2"},
            {"en2", up, false, 0, std::nullopt},
            {"en3", up, true, AF_INET, std::nullopt},
            {"en4", up, true, AF_INET, "10.0.0.2"},
        });
    };
    const auto engine = kivo::KivoServerCommunication::make(std::move(deps));
    EXPECT_EQ(engine->localInterfaceAddresses(),
              (std::vector<std::string>{"10.0.0.2", "fe80::1%en0", "2001:db8::2", "10.0.0.2"}));
}

TEST(Diagnostics, LocalInterfaceAddressesOfThisMachineLeaveOutTheLoopback) {
    EngineHarness h;
    auto deps = kivo::KivoServerCommunication::Dependencies{};
    deps.logger = h.logger;
    deps.notificationCenter = h.center;
    deps.interfaceAddresses = [] { return platform::InterfaceAddresses::list(); };
    const auto engine = kivo::KivoServerCommunication::make(std::move(deps));
    const auto real = platform::InterfaceAddresses::list();
    ASSERT_TRUE(real.has_value());
    bool sawLoopback = false;
    for (const auto& entry : *real) {
        sawLoopback = sawLoopback || (entry.numericHost == "127.0.0.1");
    }
    EXPECT_TRUE(sawLoopback);
    for (const auto& address : engine->localInterfaceAddresses()) {
        EXPECT_NE(address, "127.0.0.1");
        EXPECT_NE(address, "::1");
    }
}

TEST(Diagnostics, DataModelPrint) {
    EngineHarness h;
    // The service has an empty address and an empty mask, so the netmask and client address in the
    // expected text come from the engine's own values. Of the service only the name is printed.
    // The text goes to standard output, not to the logger, which is why it is captured.
    h.engine->setSelectedNetworkService(EngineHarness::service("Ethernet", "Manual", "", ""));
    testing::internal::CaptureStdout();
    h.engine->debugPrintDataModelWithoutVolumes();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nServer ID 250\nNetmask 255.255.255.0\nUser Id 9999\n"
                                                      "Client IpA 000.000.000.000\nSelected Interface Ethernet\n\n\n");
    // With no service selected the print must still work and put "(none)" where the name would be.
    h.engine->setSelectedNetworkService(nullptr);
    testing::internal::CaptureStdout();
    h.engine->debugPrintDataModelWithoutVolumes();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Selected Interface (none)\n"), std::string::npos);
}
