// The server record: construction from a resolved service (TXT keys, addresses, interfaces,
// adapters), the serial-number decoders, the connection checks and the front end's object.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/discovery/ResolvedService.h"
#include "support/ScratchNetworkNamespace.h"
#include "support/ScriptedServiceBrowser.h"
#include "support/TestEnvironment.h"

using testsupport::ScriptedNetService;
using vessamont::NetwoorkInterface;
using vessamont::ResolvedService;

namespace {

// Makes a candidate for the local interface list. Fields not set here keep the record's initial
// values.
NetwoorkInterface interface(const std::string& name, const std::string& type = "Ethernet",
                            const std::string& mac = "") {
    NetwoorkInterface result;
    result.name = name;
    result.interfaceType = type;
    result.hardwareAddress = mac;
    return result;
}

// Supplies the sources a record is built from and keeps what the construction did with them. The
// functions from sources() point back into this object, so it must stay alive and in place while a
// record is being built.
struct Build {
    std::ostringstream out;
    std::vector<std::string> log;
    std::vector<NetwoorkInterface> local;
    int enumerations = 0;

    ResolvedService::Sources sources() {
        ResolvedService::Sources s;
        // Hands out a copy and counts the call, which lets tests tell one enumeration for a whole
        // address list from none at all.
        s.localInterfaces = [this] {
            ++enumerations;
            return local;
        };
        s.log = [this](const std::string& line) { log.push_back(line); };
        s.out = &out;
        return s;
    }
    ResolvedService from(const ScriptedNetService& service) { return ResolvedService(service, sources()); }
};

// nullopt stands for a service with no TXT record at all, which is a different case from a record
// without entries.
std::shared_ptr<ScriptedNetService> serviceWithTxt(std::optional<platform::NetService::TxtRecord> txt) {
    auto service = std::make_shared<ScriptedNetService>("Studio Skiff");
    service->txt_ = std::move(txt);
    return service;
}

} // namespace

// Several fields are named differently from their keys: "type" fills modelType, "upTime" fills
// uptime, and the Avahi cookie has a long key of its own. The record's own type field comes from
// the service, so the TXT key "type" must not overwrite it. A key that is not known has no effect.
TEST(ResolvedServiceTest, TxtRecordFillsEachFieldFromItsKey) {
    Build build;
    const auto record = build.from(*serviceWithTxt(platform::NetService::TxtRecord{
        {"model", "VS-48"}, {"type", "skiff"}, {"org.freedesktop.Avahi.cookie", "12345"},
        {"serial", "112345678901234"}, {"upTime", "3 days"}, {"totalSpace", "48T"}, {"freeSpace", "40T"},
        {"usedSpace", "8T"}, {"zpoolList", "tank backup"}, {"ignored", "x"}}));
    EXPECT_EQ(record.model, "VS-48");
    EXPECT_EQ(record.modelType, "skiff");
    EXPECT_EQ(record.cookie, "12345");
    EXPECT_EQ(record.serial, "112345678901234");
    EXPECT_EQ(record.uptime, "3 days");
    EXPECT_EQ(record.totalSpace, "48T");
    EXPECT_EQ(record.freeSpace, "40T");
    EXPECT_EQ(record.usedSpace, "8T");
    EXPECT_EQ(record.zpoolList, (std::vector<std::string>{"tank", "backup"}));
    EXPECT_EQ(record.name, "Studio Skiff");
    EXPECT_EQ(record.hostName, "fakeserver.local.");
    EXPECT_EQ(record.type, "_kivo._tcp.");
    EXPECT_EQ(record.domain, "local.");
    ASSERT_FALSE(build.log.empty());
    EXPECT_EQ(build.log.front(), "ResolvedService : <ScriptedNetService Studio Skiff>");
}

// Splitting keeps empty parts: two blanks in "a  b" give an empty name between them, and an empty
// value gives one empty name. Only an absent key gives an empty list.
TEST(ResolvedServiceTest, ZpoolListSplitsAtEveryBlank) {
    const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
        {"tank backup", {"tank", "backup"}},
        {"a  b", {"a", "", "b"}},
        {"", {""}},
        {std::nullopt, {}},
    };
    for (const auto& [value, expected] : cases) {
        platform::NetService::TxtRecord txt;
        // The key is left out altogether for nullopt; storing an empty text would turn the absent
        // case into the one before it.
        if (value) {
            txt["zpoolList"] = *value;
        }
        Build build;
        EXPECT_EQ(build.from(*serviceWithTxt(txt)).zpoolList, expected) << value.value_or("(absent)");
    }
}

TEST(ResolvedServiceTest, MissingBadOrOverlongTxtValuesKeepTheInitialValues) {
    Build build;
    // One byte more than a TXT string can hold, since its length is stored in a single byte.
    const std::string overlong(256, 'x');
    // The byte 0xff never occurs in UTF-8, so the serial cannot be decoded. Each value is judged
    // by itself: the two bad ones fall back to their initial values while freeSpace next to them
    // is still taken.
    const auto record = build.from(*serviceWithTxt(platform::NetService::TxtRecord{
        {"serial", std::string("\xff\xfe", 2)}, {"upTime", overlong}, {"freeSpace", "7T"}}));
    EXPECT_EQ(record.serial, "AAAABBCCDDEFFFF");   // not UTF-8
    EXPECT_EQ(record.uptime, "");                  // longer than 255 bytes
    EXPECT_EQ(record.freeSpace, "7T");             // the other keys are still read
    EXPECT_EQ(record.totalSpace, "0");
    EXPECT_EQ(record.usedSpace, "0");
    EXPECT_EQ(record.model, "");
    EXPECT_EQ(record.modelType, "");
    EXPECT_EQ(record.cookie, "");
    EXPECT_TRUE(record.zpoolList.empty());
    // The rejected value has to leave a trace that names both the key and the limit.
    const bool logged = std::ranges::any_of(build.log, [](const std::string& line) {
        return line.find("upTime") != std::string::npos && line.find("255") != std::string::npos;
    });
    EXPECT_TRUE(logged);

    // Without a TXT record the text fields keep their initial values, but the addresses are still
    // read, so the two sources do not depend on each other.
    Build noTxt;
    auto service = serviceWithTxt(std::nullopt);
    service->addresses_ = std::vector<platform::NetService::AddressData>{ScriptedNetService::ipv4("192.168.10.2")};
    service->resolved();
    const auto bare = noTxt.from(*service);
    EXPECT_EQ(bare.serial, "AAAABBCCDDEFFFF");
    EXPECT_EQ(bare.freeSpace, "0");
    EXPECT_EQ(bare.port, 8080);
    EXPECT_EQ(bare.ipv4, std::vector<std::string>{"192.168.10.2"});
}

TEST(ResolvedServiceTest, FourAddressesFillBothListsAndPairEachInterfaceWithItsAddresses) {
    Build build;
    build.local = {interface("lo"), interface("eth0"), interface("veth-b")};
    const unsigned eth0 = 2;
    const unsigned vethB = 3;
    auto service = std::make_shared<ScriptedNetService>("srv");
    service->addresses_ = std::vector<platform::NetService::AddressData>{
        ScriptedNetService::ipv4("192.168.10.2"), ScriptedNetService::ipv6("fe80::1", eth0),
        ScriptedNetService::ipv4("10.0.0.7"), ScriptedNetService::ipv6("fe80::2", vethB)};
    // The scope id names the interface by index; getnameinfo turns it into the interface's name.
    // Only interfaces that exist here can be named, so the test uses the local ones it finds.
    const auto record = build.from(*service);
    // The families arrive interleaved and are sorted into two lists, each keeping the order of
    // arrival. The IPv6 texts are stored without the scope suffix.
    EXPECT_EQ(record.ipv4, (std::vector<std::string>{"192.168.10.2", "10.0.0.7"}));
    EXPECT_EQ(record.ipv6, (std::vector<std::string>{"fe80::1", "fe80::2"}));
    EXPECT_TRUE(record.adapters.empty());
    // One enumeration serves all four addresses; it is not repeated for each of them.
    EXPECT_EQ(build.enumerations, 1);
}

TEST(ResolvedServiceTest, ScopedAddressesPickTheirInterfacesByNameAndFamilyNotPosition) {
    // Scope ids are resolved by the kernel; use the loopback interface's index (1) and a name
    // no candidate has.
    Build build;
    NetwoorkInterface lo = interface("lo", "Ethernet", "00:00:00:00:00:00");
    NetwoorkInterface other = interface("en9");
    // The interface that will match is deliberately not first, and it is listed twice, so picking
    // by position or stopping at the first match would give a different result.
    build.local = {other, lo, lo};
    auto service = std::make_shared<ScriptedNetService>("srv");
    service->addresses_ = std::vector<platform::NetService::AddressData>{
        ScriptedNetService::ipv6("fe80::1", 1),   // IPv6 first: still the IPv6 list
        ScriptedNetService::ipv4("192.168.10.2"),
        ScriptedNetService::ipv6("fe80::9", 999), // a scope no local interface has
    };
    const auto record = build.from(*service);
    EXPECT_EQ(record.ipv4, std::vector<std::string>{"192.168.10.2"});
    // Sizes are asserted before elements are read, because a failed EXPECT would go on to index
    // past the end.
    ASSERT_EQ(record.ipv6.size(), 2u);
    EXPECT_EQ(record.ipv6[0], "fe80::1");
    EXPECT_EQ(record.ipv6[1], "fe80::9");
    // Both candidates named lo are copied; interface k gets the k-th address of each list.
    ASSERT_EQ(record.networkInterfaces.size(), 2u);
    EXPECT_EQ(record.networkInterfaces[0].name, "lo");
    EXPECT_EQ(record.networkInterfaces[0].ipv4, std::vector<std::string>{"192.168.10.2"});
    EXPECT_EQ(record.networkInterfaces[0].ipv6, std::vector<std::string>{"fe80::1"});
    // The pairing goes by position in the lists, not by scope. There is only one IPv4 address, so
    // the second interface gets none, while it does get fe80::9, the second IPv6 address, although
    // that one arrived with scope 999. The candidate en9 is not copied, as no address names it.
    EXPECT_TRUE(record.networkInterfaces[1].ipv4.empty());
    EXPECT_EQ(record.networkInterfaces[1].ipv6, std::vector<std::string>{"fe80::9"});
}

TEST(ResolvedServiceTest, ZeroTierAdaptersAreTheScopesOfFethAndZtInterfaces) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a network namespace";
    }
    // A scope id names an interface of the reader's network namespace: the adapters live in one
    // of the test's own, read from a thread that joins it.
    const testsupport::ScratchNetworkNamespace ns("vrsz");
    ASSERT_TRUE(ns.made());
    // A veth link is made as a pair, so these two commands give four interfaces: one matching and
    // one other name of each kind.
    ASSERT_TRUE(ns.ip({"link", "add", "feth4711", "type", "veth", "peer", "name", "ztabcdef12"}));
    ASSERT_TRUE(ns.ip({"link", "add", "en7", "type", "veth", "peer", "name", "xzt0"}));

    std::optional<ResolvedService> record;
    std::string failure;
    // setns() moves only the calling thread, so the rest of the test process stays in its own
    // network namespace. Problems are passed out as text, since a failed ASSERT would leave only
    // the lambda, and join() ends the thread before the results are read.
    std::thread([&] {
        const int fd = open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
            failure = "cannot join the namespace";
        }
        // The descriptor is needed only for the call itself; the thread stays in the namespace
        // after it is closed.
        if (fd >= 0) {
            close(fd);
        }
        if (!failure.empty()) {
            return;
        }
        auto service = std::make_shared<ScriptedNetService>("srv");
        // Interface indexes belong to a namespace, so they have to be looked up here, after
        // joining, and not in the test's main thread.
        service->addresses_ = std::vector<platform::NetService::AddressData>{
            ScriptedNetService::ipv6("fe80::1", if_nametoindex("feth4711")),
            ScriptedNetService::ipv4("192.168.10.2"),
            ScriptedNetService::ipv6("fe80::2", if_nametoindex("en7")),
            ScriptedNetService::ipv6("fe80::3", if_nametoindex("ztabcdef12")),
            ScriptedNetService::ipv6("fe80::4", if_nametoindex("xzt0")),
        };
        Build build;
        // The record must be built on this thread too, because turning scope ids into names
        // happens during construction. What is kept outside is a finished value.
        record = build.from(*service);
    }).join();
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(record.has_value());
    // All four addresses are kept, whatever their interface is called; the names only decide which
    // scopes become adapters.
    EXPECT_EQ(record->ipv6, (std::vector<std::string>{"fe80::1", "fe80::2", "fe80::3", "fe80::4"}));
    // Only whole scope names: "feth…" anywhere, "zt…" at the start; en7 and xzt0 are no adapters.
    EXPECT_EQ(record->adapters, (std::vector<std::string>{"feth4711", "ztabcdef12"}));
}

TEST(ResolvedServiceTest, AnUnconvertibleAddressIsSkippedWithATrace) {
    Build build;
    auto service = std::make_shared<ScriptedNetService>("srv");
    // Three bytes are too few for any socket address. The entry is dropped with a message on the
    // output stream, and the address behind it is still read.
    platform::NetService::AddressData garbage(3, 0xff);
    service->addresses_ = std::vector<platform::NetService::AddressData>{garbage, ScriptedNetService::ipv6("fe80::1", 1)};
    const auto record = build.from(*service);
    EXPECT_TRUE(record.ipv4.empty());
    EXPECT_EQ(record.ipv6, std::vector<std::string>{"fe80::1"});
    EXPECT_NE(build.out.str().find("unable to get ip address"), std::string::npos);

    // An address list that is there but empty differs from no list: the first still asks for the
    // local interfaces once, the second does not ask at all.
    Build empty;
    auto none = std::make_shared<ScriptedNetService>("srv");
    none->addresses_ = std::vector<platform::NetService::AddressData>{};
    empty.from(*none);
    EXPECT_EQ(empty.enumerations, 1); // an empty list still enumerates
    Build absent;
    absent.from(*std::make_shared<ScriptedNetService>("srv"));
    EXPECT_EQ(absent.enumerations, 0);
}

// Here the link-local address keeps its scope as "%lo", index 1 being the loopback interface,
// whereas the address lists of a record hold the bare text. An address without a scope gets no
// suffix. Success writes nothing to the stream; empty data gives an empty text and a message.
TEST(ResolvedServiceTest, IpAddressTextsOfSocketAddresses) {
    std::ostringstream out;
    EXPECT_EQ(ResolvedService::ipAddress(ScriptedNetService::ipv4("192.168.10.2"), out), "192.168.10.2");
    EXPECT_EQ(ResolvedService::ipAddress(ScriptedNetService::ipv6("fe80::1", 1), out), "fe80::1%lo");
    EXPECT_EQ(ResolvedService::ipAddress(ScriptedNetService::ipv6("2001:db8::5"), out), "2001:db8::5");
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(ResolvedService::ipAddress({}, out), "");
    EXPECT_FALSE(out.str().empty());
}

// ---- serial numbers ----

TEST(ResolvedServiceTest, SerialDecoding) {
    // One row holds the answer of every decoder for the same serial, so a change to one rule shows
    // its effect on the others.
    struct Case {
        std::string serial;
        bool valid;
        std::string product, type, size, display, customization, revision, vendor, sequence;
    };
    const std::string u = "unknown";
    // Serials with a letter prefix take three characters from offset 4 as the size: "vts0048x"
    // gives "048", shown as 48, while "12A" is no number and is left out of the display name.
    // Numeric serials need 15 digits and a first digit of 1 or 2. In "112345678901234" the second
    // digit gives skiff, the third 48 TB, then customization 3 and revision 45; the digit at
    // offset 10 is the vendor 0 and the last four, 1234, are the sequence.
    const std::vector<Case> cases = {
        {"vts0048x", true, "vessamont", "skiff", "048", "48 TB Vessamont Skiff", u, u, u, u},
        {"VTS0048X", true, "vessamont", "skiff", "048", "48 TB Vessamont Skiff", u, u, u, u},
        {"vtp012A", true, "vessamont", "pylon", "12A", "Vessamont Pylon", u, u, u, u},
        {"vth0100901234567", true, "vessamont", "hutch", "100", "100 TB Vessamont Hutch", u, u, u, u},
        {"vts012345678901", true, "vessamont", "skiff", "123", "123 TB Vessamont Skiff", u, u, u, u}, // 15, legacy
        {"fzs0001", true, "fennestra", "skiff", u, "Fennestra", u, u, u, u},
        {"fzx", true, "fennestra", "fennestra", u, "Fennestra", u, u, u, u},
        {"vts", true, "vessamont", "skiff", u, "Vessamont Skiff", u, u, u, u},
        {"vts00", true, "vessamont", "skiff", u, "Vessamont Skiff", u, u, u, u},
        {"vtq0-12", true, "vessamont", "fennestra", "-12", "-12 TB Vessamont ", u, u, u, u},
        {"112345678901234", true, "skiff", "skiff", "48", "48 TB Vessamont Skiff", "3", "45", "0", "1234"},
        {"233345678901234", true, "pylon", "pylon", "160", "160 TB Vessamont Pylon", "3", "45", "0", "1234"},
        {"225945678901234", true, "hutch", "hutch", "240", "240 TB Vessamont Hutch", "9", "45", "0", "1234"},
        {"145345678901234", true, u, u, u, "Vessamont ", "3", "45", "0", "1234"},
        {"110345678901234", true, "skiff", "skiff", u, "Vessamont Skiff", "3", "45", "0", "1234"},
        {"116345678901234", true, "skiff", "skiff", u, "Vessamont Skiff", "3", "45", "0", "1234"},
        {"AAAABBCCDDEFFFF", false, u, u, u, "Vessamont ", u, u, u, u},
        {"vt", false, u, u, u, "Vessamont ", u, u, u, u},
        {"", false, u, u, u, "Vessamont ", u, u, u, u},
        {"312345678901234", false, u, u, u, "Vessamont ", u, u, u, u},
        {"11234567890123", false, u, u, u, "Vessamont ", u, u, u, u},
        {"1123456789012345", false, u, u, u, "Vessamont ", u, u, u, u},
        {"launchOnStartup", false, u, u, u, "Vessamont ", u, u, u, u},
    };
    for (const auto& c : cases) {
        // Only the serial is set on a default record: the decoders work from that text alone and
        // need no resolved service.
        ResolvedService record;
        record.serial = c.serial;
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(record.isSerialValid(), c.valid);
        EXPECT_EQ(record.productName(), c.product);
        EXPECT_EQ(record.productType(), c.type);
        EXPECT_EQ(record.productSize(), c.size);
        EXPECT_EQ(record.displayName(false), c.display);
        EXPECT_EQ(record.customizationNumber(), c.customization);
        EXPECT_EQ(record.revisionNumber(), c.revision);
        EXPECT_EQ(record.vendorNumber(), c.vendor);
        EXPECT_EQ(record.sequenceNumber(), c.sequence);
    }
    ResolvedService remote;
    remote.serial = "233345678901234";
    EXPECT_EQ(remote.displayName(true), "Remote 160 TB Vessamont Pylon");
    // Two letters are too short for the prefix to count, so the name falls back to the general
    // one, which ends in a blank because no type follows. "Remote " is put in front even then.
    remote.serial = "fz";
    EXPECT_EQ(remote.displayName(true), "Remote Vessamont ");
}

// ---- connection checks ----

namespace {

// Answers the connection checks with preset values and records each question. An empty configured
// means that the host has none of the addresses. The functions point back into this object, so it
// has to outlive the check.
struct Probe {
    std::vector<std::vector<std::string>> hostQueries;
    std::vector<std::string> pings;
    int listings = 0;
    std::string configured;
    // True by default, so that a test without a configured address shows that the missing address,
    // and not an unanswered ping, makes the result negative.
    bool answers = true;
    std::vector<std::string> networks;
    std::ostringstream out;

    ResolvedService::Checks checks() {
        ResolvedService::Checks c;
        c.configuredIp = [this](const std::vector<std::string>& ips) {
            hostQueries.push_back(ips);
            return configured;
        };
        c.confirmConnected = [this](const std::string& ip) {
            pings.push_back(ip);
            return answers;
        };
        c.listNetworks = [this] {
            ++listings;
            return networks;
        };
        c.out = &out;
        return c;
    }
};

} // namespace

// The steps build on each other: the host is asked once with the whole IPv4 list, the address it
// returns is the only one pinged, and the networks are listed once for the remote flag.
TEST(ResolvedServiceTest, CheckConnectionAsksEachSourceOnce) {
    Probe probe;
    probe.configured = "192.168.10.2";
    ResolvedService record;
    record.ipv4 = {"192.168.10.2", "10.0.0.7"};
    const auto connection = record.checkConnection(probe.checks());
    EXPECT_EQ(connection.connectedIp, "192.168.10.2");
    EXPECT_TRUE(connection.isConnected);
    EXPECT_FALSE(connection.isRemote);
    EXPECT_EQ(probe.hostQueries, (std::vector<std::vector<std::string>>{{"192.168.10.2", "10.0.0.7"}}));
    EXPECT_EQ(probe.pings, std::vector<std::string>{"192.168.10.2"});
    EXPECT_EQ(probe.listings, 1);

    // With nothing configured there is no address to ping, and the record counts as not connected
    // although the probe would have answered.
    Probe none;
    const auto unconfigured = record.checkConnection(none.checks());
    EXPECT_FALSE(unconfigured.isConnected);
    EXPECT_TRUE(none.pings.empty()); // nothing configured: no ping
}

TEST(ResolvedServiceTest, IsRemoteMatchesWholeAdapterNamesOfTheListing) {
    struct Case {
        std::vector<std::string> adapters;
        std::vector<std::string> networks;
        bool remote;
    };
    const std::string header = "200 listnetworks <nwid> <name> <mac> <status> <type> <dev> <ZT assigned ips>";
    // Adapter names are compared as whole words: feth4711 must not match a line for feth47110,
    // which merely begins with it. A line matches even when "-" stands in place of assigned
    // addresses. With no adapters or no lines the answer is false.
    const std::vector<Case> cases = {
        {{"feth4711"}, {"200 listnetworks 8056c2e21c000001 home 02:11:22:33:44:55 OK PRIVATE feth4711 10.147.17.5/24"}, true},
        {{"feth4711"}, {"200 listnetworks 8056c2e21c000001 home 02:11:22:33:44:55 OK PRIVATE feth47110 10.147.17.5/24"}, false},
        {{"ztabcdef12"}, {"200 listnetworks 8056c2e21c000001 home 02:11:22:33:44:55 OK PRIVATE ztabcdef12 -"}, true},
        {{}, {"200 listnetworks 8056c2e21c000001 home 02:11:22:33:44:55 OK PRIVATE feth4711 -"}, false},
        {{"feth4711"}, {}, false},
    };
    for (const auto& c : cases) {
        Probe probe;
        probe.networks = c.networks;
        ResolvedService record;
        record.adapters = c.adapters;
        EXPECT_EQ(record.isRemote(probe.checks()), c.remote) << (c.networks.empty() ? "" : c.networks[0]);
        EXPECT_EQ(probe.listings, 1); // asked also with no adapters
        EXPECT_TRUE(probe.out.str().starts_with("IS REMOTE\n"));
    }
    // An empty listing is not an error: the answer is false, and the heading is all that is
    // written.
    Probe notInstalled;
    ResolvedService record;
    record.adapters = {"feth4711"};
    EXPECT_FALSE(record.isRemote(notInstalled.checks()));
    EXPECT_EQ(notInstalled.out.str(), "IS REMOTE\n");
}

// The interface type decides, not the name, and one Ethernet interface among others is enough. A
// record without interfaces has none.
TEST(ResolvedServiceTest, HasEthernetLooksForAnEthernetInterface) {
    ResolvedService record;
    EXPECT_FALSE(record.hasEthernet());
    record.networkInterfaces = {interface("wlan0", "IEEE80211")};
    EXPECT_FALSE(record.hasEthernet());
    record.networkInterfaces.push_back(interface("eth0", "Ethernet"));
    EXPECT_TRUE(record.hasEthernet());
}

// Each row goes to the log as one line and to the stream with a line break after it. A line break
// inside a name is escaped, so a name cannot begin a row of its own.
TEST(ResolvedServiceTest, DescriptionWritesEveryRowToOutputAndLog) {
    ResolvedService record;
    record.name = "Evil\nname";
    record.ipv4 = {"192.168.10.2"};
    std::ostringstream out;
    std::vector<std::string> log;
    // The connection is handed in ready-made as address, connected and remote, so writing the
    // description needs no checks.
    record.description({"192.168.10.2", true, false}, out,
                       [&](const std::string& line) { log.push_back(line); });
    // Stops the test here if rows are missing, since the checks below read up to index 22.
    ASSERT_EQ(log.size(), 23u);
    EXPECT_EQ(log[0], "\n Evil\\nname"); // the row's own line break stays, the name's is escaped
    EXPECT_EQ(log[2], "- ipv4: [\"192.168.10.2\"]");
    EXPECT_EQ(log[5], "- serial number: AAAABBCCDDEFFFF");
    EXPECT_EQ(log[6], "- product: unknown");
    EXPECT_EQ(log[16], "- zpool list []");
    EXPECT_EQ(log[17], "- connected ip: 192.168.10.2");
    EXPECT_EQ(log[18], "- is connected: true");
    EXPECT_EQ(log[20], "- is remote: false");
    EXPECT_EQ(log[22], "- 0 interfaces: []");
    EXPECT_TRUE(out.str().starts_with("\n Evil\\nname\n- host name: \n"));
    // The stream gets an empty line after the last row; the log does not count it as a row.
    EXPECT_NE(out.str().find("- 0 interfaces: []\n\n"), std::string::npos);
}

// ---- the front end's object ----

namespace {

// Each call gets a file of its own, defaults-1.json, defaults-2.json and so on, so nothing stored
// by one test can turn up in another.
std::shared_ptr<platform::UserDefaults> freshDefaults() {
    static int counter = 0;
    return std::make_shared<platform::UserDefaults>(testsupport::TestEnvironment::home() + "/defaults-" +
                                                    std::to_string(++counter) + ".json");
}

} // namespace

TEST(ResolvedServiceTest, DictionaryHasExactlyTheEighteenKeysWithoutAStoredRecord) {
    ResolvedService record;
    record.name = "srv";
    record.hostName = "fakeserver.local.";
    record.serial = "vts0048x";
    record.ipv4 = {"192.168.10.2"};
    // The temporary pointer lives until the end of this statement, which covers the whole call
    // that reads from it.
    const auto object = record.dictionary({"", false, false}, *freshDefaults());
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    // Both lists are sorted because only the set of keys matters. Comparing them whole catches an
    // extra key as well as a missing one.
    std::ranges::sort(keys);
    std::vector<std::string> expected = {"key", "name", "hostName", "ipv4", "ipv6", "model", "modelType",
                                         "modelSize", "displayName", "serial", "uptime", "totalSpace",
                                         "freeSpace", "usedSpace", "interfaces", "isConnected",
                                         "serverIpAddress", "isRemote"};
    std::ranges::sort(expected);
    EXPECT_EQ(keys, expected);
    // The key joins name, host name and serial with hyphens. The size below keeps its leading zero
    // as text, while the display name shows it as the number 48.
    EXPECT_EQ(object["key"], "srv-fakeserver.local.-vts0048x");
    EXPECT_EQ(object["modelSize"], "048");
    EXPECT_EQ(object["displayName"], "48 TB Vessamont Skiff");
    EXPECT_EQ(object["interfaces"], nlohmann::json::array());
    EXPECT_EQ(object["serverIpAddress"], "");
    EXPECT_EQ(object["totalSpace"], "0");
}

TEST(ResolvedServiceTest, DictionaryOverlaysTheStoredRecord) {
    ResolvedService record;
    record.serial = "112345678901234";
    record.networkInterfaces = {interface("eth0")};
    const auto defaults = freshDefaults();

    // Stored under the serial, which is how dictionary() finds it. The values differ from the live
    // ones, so each check below shows which side won.
    defaults->set(record.serial, {{"serverIpAddress", "172.27.250.1"},
                                  {"clientIpAddress", "172.27.250.25"},
                                  {"useDhcp", false},
                                  {"netmaskOverride", "255.255.0.0"},
                                  {"isRemote", true}});
    auto object = record.dictionary({"192.168.10.2", true, false}, *defaults);
    EXPECT_EQ(object["serverIpAddress"], "172.27.250.1"); // the stored address wins
    EXPECT_EQ(object["clientIpAddress"], "172.27.250.25");
    EXPECT_EQ(object["useDhcp"], false);
    // A key appears only if it was stored, and not every stored key is passed on: netmaskOverride
    // stays out. The remote flag remains the live false although true was stored.
    EXPECT_FALSE(object.contains("selectedInterface"));
    EXPECT_FALSE(object.contains("netmaskOverride"));
    EXPECT_EQ(object["isRemote"], false);
    ASSERT_EQ(object["interfaces"].size(), 1u);
    EXPECT_EQ(object["interfaces"][0].size(), 11u);

    // A stored value that is not an object is treated like none: the address falls back to the
    // connected one and the object is back to its 18 basic keys.
    defaults->set(record.serial, "not a record");
    object = record.dictionary({"192.168.10.2", true, false}, *defaults);
    EXPECT_EQ(object["serverIpAddress"], "192.168.10.2");
    EXPECT_EQ(object.size(), 18u);
}

TEST(NetwoorkInterfaceTest, RecordOfAnInterfaceWithNothingReadableHasInitialValues) {
    platform::NetworkInterfaceList::Interface nothing;
    nothing.bsdName = "";
    const auto object = NetwoorkInterface(nothing).dictionary();
    EXPECT_EQ(object, (nlohmann::json{{"name", ""}, {"localizedDisplayName", ""}, {"interfaceType", ""},
                                      {"hardwareAddress", ""}, {"mtuMax", 0}, {"mtuMin", 0}, {"mtuCur", 0},
                                      {"mediaSubType", ""}, {"ipv4", nlohmann::json::array()},
                                      {"ipv6", nlohmann::json::array()}, {"subnetMask", "255.255.255.0"}}));

    platform::NetworkInterfaceList::Interface full;
    full.bsdName = "eth0";
    full.localizedDisplayName = "Ethernet";
    full.interfaceType = "Ethernet";
    full.hardwareAddress = "02:11:22:33:44:55";
    // The order is current, minimum, maximum. The three numbers differ, so swapped fields would be
    // noticed.
    full.mtu = platform::NetworkInterfaceList::Mtu{9000, 68, 65535};
    full.mediaSubType = "10GbaseT";
    const NetwoorkInterface record(full);
    EXPECT_EQ(record.mtuCur, 9000);
    EXPECT_EQ(record.mtuMin, 68);
    EXPECT_EQ(record.mtuMax, 65535);
    EXPECT_EQ(record.mediaSubType, "10GbaseT");
    EXPECT_EQ(record.localizedDisplayName, "Ethernet");
    EXPECT_EQ(record.hardwareAddress, "02:11:22:33:44:55");
}

TEST(NetwoorkInterfaceTest, EachConstructionWritesThe8021XConfigurationLineOnlyWhenThereIsOne) {
    platform::NetworkInterfaceList::Interface plain;
    plain.bsdName = "eth0";
    platform::NetworkInterfaceList::Interface secured = plain;
    secured.eapolConfiguration = "{eap = (\"peap\"); identity = \"alice\"}";

    // The line is written by the constructor, so capturing has to begin before the first record is
    // made and end after the last.
    testing::internal::CaptureStdout();
    const NetwoorkInterface first(secured);
    const NetwoorkInterface second(secured);
    const NetwoorkInterface without(plain);
    const std::string written = testing::internal::GetCapturedStdout();
    const std::string line = "extConf:  {eap = (\"peap\"); identity = \"alice\"}\n";
    // Two secured records give the line twice, so it is not limited to once per interface or
    // process, and the plain record adds nothing.
    EXPECT_EQ(written, line + line);
    // The record itself is the same with or without the configuration.
    EXPECT_EQ(first.dictionary(), without.dictionary());
}
