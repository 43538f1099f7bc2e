// The hosts entry of the server's aliases, the removal on disconnect with its privileged install,
// the read-only queries and the engine's temporary files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "EngineHarness.h"
#include "KivoClientKit/PrivilegedInstall.h"
#include "Platform/system/AppleScript.h"
#include "support/ScopedEnvironmentVariable.h"

using enginetest::EngineHarness;
using kivo::IPAddress;

namespace {

// The text ends with a line break, so an entry appended to it starts on its own line.
// StockHostsText compares the engine's default file with it byte for byte, so the runs of blanks
// count as well.
const std::string kStockHosts = "##\n"
                                "# Host Database\n"
                                "#\n"
                                "# localhost is used to configure the loopback interface\n"
                                "# when the system is booting.  Do not change this entry.\n"
                                "##\n"
                                "127.0.0.1       localhost\n"
                                "255.255.255.255 broadcasthost\n"
                                "::1             localhost\n";

// Inputs and result of one createTempHostsFile() call. serverText need not be a valid address,
// because it reaches the record through the setter, which does not check.
struct AddressCase {
    std::string name;
    std::string serverText;
    std::string mode;
    std::int64_t userNumber;
    std::string client;
    std::string expectedAddress; // empty: no file
    std::vector<std::string> expectedLog;
};

} // namespace

TEST(HostsFile, NewEntryAddressFollowsModeAndServerOverride) {
    const std::string emptyError =
        "ERROR creating temp /etc/hosts file app generated serverIpAddress is empty it should not be";
    const std::vector<AddressCase> cases = {
        {"user id from user number and server id", "0.0.0.0", "userId", 12, "172.27.12.25", "172.27.12.250", {}},
        {"user number wins over the client's third part", "0.0.0.0", "userId", 12, "172.27.99.25", "172.27.12.250", {}},
        {"typed address keeps its first three parts", "0.0.0.0", "ipa", 12, "192.168.5.20", "192.168.5.250", {}},
        {"override in user-id mode", "10.1.1.1", "userId", 12, "172.27.12.25", "10.1.1.1", {}},
        {"override in fixed-address mode", "10.1.1.1", "ipa", 12, "192.168.5.20", "10.1.1.1", {}},
        {"override in DHCP mode", "10.1.1.1", "dhcp", 12, "", "10.1.1.1", {}},
        {"override in an unknown mode", "10.1.1.1", "other", 12, "", "10.1.1.1", {}},
        {"invalid override", "10.1.1", "userId", 12, "172.27.12.25", "", {"createTempHostsFile()", emptyError}},
        {"DHCP without a found address", "0.0.0.0", "dhcp", 12, "", "", {"createTempHostsFile()", emptyError}},
        {"client address of two parts", "0.0.0.0", "ipa", 12, "10.0", "", {"createTempHostsFile()", emptyError}},
        {"unknown mode without override", "0.0.0.0", "other", 12, "1.2.3.4", "", {"createTempHostsFile()", emptyError}},
        {"user number not set", "0.0.0.0", "userId", 9999, "172.27.12.25", "", {"createTempHostsFile()"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each row, so that no address, mode or log line of the row before can
        // reach this one.
        EngineHarness h;
        EngineHarness::write(EngineHarness::etc("hosts"), kStockHosts);
        // make() returns null for an invalid text, so the record starts from a valid address and
        // the row's text is set afterwards. That is the way "10.1.1" gets in.
        auto server = IPAddress::make("0.0.0.0");
        server->setIpAddress(c.serverText);
        h.engine->setServerIpAddress(server);
        h.engine->setDbxType(c.mode);
        h.engine->setUserNumber(c.userNumber);
        h.engine->setClientIpAddress(c.client);

        const bool written = h.engine->createTempHostsFile();
        const std::string tmphosts = EngineHarness::home() + "/.tmphosts";
        // An empty expected address stands for a refusal: false is returned, no temporary file is
        // left behind, and the log stops before readHostFileContents(), so the hosts file is not
        // read when there is no address to add.
        if (c.expectedAddress.empty()) {
            EXPECT_FALSE(written);
            EXPECT_FALSE(EngineHarness::exists(tmphosts));
            EXPECT_EQ(h.takeLog(), c.expectedLog);
        } else {
            ASSERT_TRUE(written);
            // The existing lines must come through unchanged and in order, with the entry last.
            // Its fields are separated by tabs, which hostsFileIpAddress() depends on when it
            // reads the entry back.
            EXPECT_EQ(EngineHarness::read(tmphosts),
                      kStockHosts + c.expectedAddress + "\tvessamont\tfennestra\tsmbshare\n");
            EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"createTempHostsFile()", "readHostFileContents()",
                                                             "SUCCESS creating .temphosts file with kivo modifications"}));
        }
    }
}

TEST(HostsFile, NewTextDropsEveryAliasLineAndEmptyLineAndAppendsTheEntry) {
    EngineHarness h;
    EngineHarness::write(EngineHarness::etc("hosts"), "127.0.0.1\tlocalhost\n"
                                                      "\n"
                                                      "10.0.0.5\tvessamont\tfennestra\tsmbshare\n"
                                                      "# old smbshare entry\n"
                                                      "  \n"
                                                      "10.9.9.9 Vessamont\n"
                                                      "\n"
                                                      "::1 localhost\n");
    h.engine->setUserNumber(12);
    h.engine->setClientIpAddress("172.27.12.25");
    ASSERT_TRUE(h.engine->createTempHostsFile());
    EXPECT_EQ(EngineHarness::read(EngineHarness::home() + "/.tmphosts"), "127.0.0.1\tlocalhost\n"
                                                                         "  \n"
                                                                         "10.9.9.9 Vessamont\n"
                                                                         "::1 localhost\n"
                                                                         "172.27.12.250\tvessamont\tfennestra\tsmbshare\n");
}

// Debian names the machine on a line of its own; a host name that merely contains an alias keeps it.
TEST(HostsFile, TheMachinesOwnLineStaysUnlessItsNameIsAnAlias) {
    struct Case {
        std::string hostName;
        bool kept;
    };
    // The own line contains "vessamont" and would be dropped as an alias line; only a matching
    // host name saves it. Case does not matter in that match. A host name that is itself an alias
    // protects nothing, since the server's old entry would then be kept as well, and an empty host
    // name matches no line.
    const std::vector<Case> cases = {{"vessamont-laptop", true}, {"VESSAMONT-LAPTOP", true}, {"vessamont", false},
                                     {"smbshare", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostName);
        EngineHarness::Options options;
        // The host name is part of the options the harness is built from, so it has to be set
        // before h is constructed.
        options.hostName = c.hostName;
        EngineHarness h(options);
        const std::string own = "127.0.1.1\tvessamont-laptop.lan vessamont-laptop";
        // The last line names vessamont-laptop-old, which only begins with the host name. It is
        // dropped in all five cases, which shows that the host name is compared as a whole name
        // and not as a part of one.
        EngineHarness::write(EngineHarness::etc("hosts"), "127.0.0.1\tlocalhost\n" + own +
                                                              "\n10.0.0.5\tvessamont\tfennestra\tsmbshare\n"
                                                              "10.0.0.6 vessamont-laptop-old smbshare\n");
        h.engine->setUserNumber(12);
        h.engine->setClientIpAddress("172.27.12.25");
        ASSERT_TRUE(h.engine->createTempHostsFile());
        EXPECT_EQ(EngineHarness::read(EngineHarness::home() + "/.tmphosts"),
                  "127.0.0.1\tlocalhost\n" + (c.kept ? own + "\n" : std::string()) +
                      "172.27.12.250\tvessamont\tfennestra\tsmbshare\n");
    }
}

// Both failures return false but can be told apart in the log: a missing file gives an error line
// before any reading, while undecodable content fails after readHostFileContents() has been
// logged.
TEST(HostsFile, MissingOrUnreadableHostsFileWritesNothing) {
    EngineHarness h;
    h.engine->setUserNumber(12);
    h.engine->setClientIpAddress("172.27.12.25");
    // The harness has cleared the test /etc, so there is no hosts file yet at this point.
    EXPECT_FALSE(h.engine->createTempHostsFile());
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"createTempHostsFile()", "ERROR /etc/hosts file doesn't exist"}));

    // The bytes ff and fe cannot occur in UTF-8, so the file exists but cannot be decoded as text.
    // Writing a new file from a partial reading would lose the user's lines, so nothing is
    // written.
    EngineHarness::write(EngineHarness::etc("hosts"), "127.0.0.1 localhost\n\xff\xfe\n");
    EXPECT_FALSE(h.engine->createTempHostsFile());
    EXPECT_FALSE(EngineHarness::exists(EngineHarness::home() + "/.tmphosts"));
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"createTempHostsFile()", "readHostFileContents()"}));
}

// A line counts when its first field equals a listed address and one of its names equals an alias,
// ignoring case. Text after # is not looked at. The result is the matching address, or an empty
// string if there is none.
TEST(HostsFile, ConfiguredAddressIsTheAddressFieldOfAnAliasLine) {
    struct Case {
        std::string name;
        std::string hosts;
        std::vector<std::string> ips;
        std::string expected;
    };
    const std::string localhost = "127.0.0.1\tlocalhost\n::1 localhost\n";
    const std::vector<Case> cases = {
        {"entry of the server", localhost + "10.0.0.5\tvessamont\n", {"10.0.0.5"}, "10.0.0.5"},
        {"any one alias is enough", "10.0.0.5 other fennestra\n", {"10.0.0.5"}, "10.0.0.5"},
        {"aliases are host names, any case", "10.0.0.5 SmbShare\n", {"10.0.0.5"}, "10.0.0.5"},
        {"a line without an alias", localhost + "10.0.0.5\tnas.lan nas\n", {"10.0.0.5"}, ""},
        {"an alias only inside a longer name", "10.0.0.5 vessamont-old smbshare2\n", {"10.0.0.5"}, ""},
        {"an alias only in the comment", "10.0.0.5 nas # vessamont\n", {"10.0.0.5"}, ""},
        {"longer address with the same start", localhost + "10.0.0.12\tvessamont\n", {"10.0.0.1"}, ""},
        {"earlier line decides", "10.0.0.7 vessamont\n10.0.0.5 smbshare\n", {"10.0.0.5", "10.0.0.7"}, "10.0.0.7"},
        {"earlier alias line decides over a plain one", "10.0.0.7 nas\n10.0.0.5 smbshare\n", {"10.0.0.7", "10.0.0.5"},
         "10.0.0.5"},
        {"first listed address wins on one line", "10.0.0.7 fennestra\n", {"10.0.0.9", "10.0.0.7"}, "10.0.0.7"},
        {"address only inside a comment", "# 10.0.0.5 vessamont was the server\n", {"10.0.0.5"}, ""},
        {"address after the names", "10.0.0.1 vessamont host-10.0.0.5\n", {"10.0.0.5"}, ""},
        {"leading blanks before the address", "   10.0.0.5\tvessamont\n", {"10.0.0.5"}, "10.0.0.5"},
        {"partial texts never match localhost", localhost, {"1", "127", "0.0.1"}, ""},
        {"loopback with the aliases", "127.0.0.1 localhost vessamont fennestra smbshare\n", {"127.0.0.1"}, ""},
        {"the machine's own line", "127.0.1.1 testhost smbshare\n", {"127.0.1.1"}, ""},
        {"a reserved address does not hide a usable one", "10.0.0.5 vessamont\n", {"127.0.0.1", "10.0.0.5"},
         "10.0.0.5"},
        {"empty list", localhost, {}, ""},
        {"only the empty text", localhost, {""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        EngineHarness::write(EngineHarness::etc("hosts"), c.hosts);
        EXPECT_EQ(h.engine->isServiceWithIPsConfigured(c.ips), c.expected);
    }
}

// What a LAN host may announce for itself: none of these ranges is a server's, whatever the hosts
// file says about them. Each refusal is logged.
TEST(HostsFile, ReservedAddressesAreNeverAServers) {
    struct Case {
        std::string address;
        std::optional<std::string> kind;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "loopback"},      {"127.0.1.1", "loopback"},       {"127.255.255.254", "loopback"},
        {"169.254.10.2", "link-local"}, {"224.0.0.251", "multicast"},    {"239.255.255.250", "multicast"},
        {"0.0.0.0", "unspecified"},     {"126.255.255.255", std::nullopt}, {"128.0.0.1", std::nullopt},
        {"169.253.1.1", std::nullopt},  {"169.255.1.1", std::nullopt},   {"223.255.255.255", std::nullopt},
        {"240.0.0.1", std::nullopt},    {"10.0.0.0", std::nullopt},      {"172.27.12.250", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IPAddress::reservedKind(c.address), c.kind);

        EngineHarness h;
        const std::string hosts = c.address + "\tvessamont\tfennestra\tsmbshare\n";
        // The address stands on a full alias line, so for a refused one the range is the only
        // thing that can keep it from matching.
        EngineHarness::write(EngineHarness::etc("hosts"), hosts);
        // value_or("") only lets the text be built for the accepted addresses too; it is compared
        // solely in the branch where a kind exists.
        const std::string ignored = "Ignoring " + c.kind.value_or("") + " address " + c.address + ", not a server address";
        if (c.kind) {
            EXPECT_EQ(h.engine->isServiceWithIPsConfigured({c.address}), "");
            // The query reads the hosts file before it sorts out the addresses, so two lines are
            // logged. The removal below logs the refusal alone: with no usable address left it
            // does not even read the file.
            EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"readHostFileContents()", ignored}));
            EXPECT_FALSE(h.engine->removeServiceWithIPsFromHostsFile({c.address}));
            EXPECT_EQ(h.takeLog(), std::vector<std::string>{ignored});
            EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), hosts);
            // No script means the user is not asked for a password when there is nothing to
            // remove.
            EXPECT_TRUE(h.scripts().empty());
        } else {
            EXPECT_EQ(h.engine->isServiceWithIPsConfigured({c.address}), c.address);
            EXPECT_TRUE(h.engine->removeServiceWithIPsFromHostsFile({c.address}));
            // The alias line was the only one, so its removal installs an empty file. An empty
            // result is a valid outcome here and not treated as a failure.
            EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), "");
        }
    }
    // Text that is not a full address has no kind, so null here does not mean that the address is
    // usable.
    EXPECT_EQ(IPAddress::reservedKind("127.0.0"), std::nullopt);
    EXPECT_EQ(IPAddress::reservedKind("localhost"), std::nullopt);
}

// A disconnect that names this machine's addresses: "127.0.0.1 localhost" and Debian's own line stay.
TEST(HostsFile, RemovalTakesOnlyTheEnginesEntries) {
    // A line is removed only if its address is listed, it carries an alias and it does not name
    // this machine.
    struct Case {
        std::string name;
        std::vector<std::string> ips;
        bool removed;
        std::string left;
    };
    const std::string stock = "127.0.0.1\tlocalhost\n127.0.1.1\ttesthost.lan testhost\n";
    // The name testhost-nas only contains the default host name "testhost", so that line is not
    // the machine's own and can be removed by its address.
    const std::string hosts = stock + "192.168.1.20\tprinter\n"
                                      "192.168.1.30\ttesthost-nas smbshare\n"
                                      "10.0.0.5\tvessamont\tfennestra\tsmbshare\n";
    const std::vector<Case> cases = {
        {"loopback", {"127.0.0.1"}, false, hosts},
        {"the machine's own line", {"127.0.1.1"}, false, hosts},
        {"a LAN host's line without aliases", {"192.168.1.20"}, false, hosts},
        {"a loopback address next to the server's",
         {"127.0.0.1", "10.0.0.5"},
         true,
         stock + "192.168.1.20\tprinter\n192.168.1.30\ttesthost-nas smbshare\n"},
        {"an alias line whose other name contains the host name",
         {"192.168.1.30"},
         true,
         stock + "192.168.1.20\tprinter\n10.0.0.5\tvessamont\tfennestra\tsmbshare\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        EngineHarness::write(EngineHarness::etc("hosts"), hosts);
        EXPECT_EQ(h.engine->removeServiceWithIPsFromHostsFile(c.ips), c.removed);
        EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), c.left);
        // One removal takes one script and so one password prompt; a removal that finds nothing
        // takes none.
        EXPECT_EQ(h.scripts().size(), c.removed ? 1u : 0u);
    }

    // Even with an alias on it, the line that names this machine is its own.
    EngineHarness h;
    const std::string own = "127.0.0.1\tlocalhost\n192.168.1.9\ttesthost vessamont\n";
    EngineHarness::write(EngineHarness::etc("hosts"), own);
    EXPECT_FALSE(h.engine->removeServiceWithIPsFromHostsFile({"192.168.1.9"}));
    EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), own);
}

TEST(HostsFile, RemovalInstallsTheKeptLinesAsRootOwnedMode644) {
    EngineHarness h;
    const std::string hosts = EngineHarness::etc("hosts");
    // The file is set to mode 0600 after this, so that the 0644 found later must come from the
    // install and not from the file as it was.
    EngineHarness::write(hosts, "# comment\n127.0.0.1\tlocalhost\n10.0.0.5\tvessamont\tfennestra\tsmbshare\n");
    ::chmod(hosts.c_str(), 0600);

    EXPECT_TRUE(h.engine->removeServiceWithIPsFromHostsFile({"10.0.0.5"}));

    EXPECT_EQ(EngineHarness::read(hosts), "# comment\n127.0.0.1\tlocalhost\n");
    EXPECT_EQ(EngineHarness::mode(hosts), 0644u);
    // The owner is compared only when the tests themselves run as root.
    if (::geteuid() == 0) {
        EXPECT_EQ(EngineHarness::owner(hosts), 0u);
    }
    // Neither the source in the home folder nor the copy beside the target may remain, since a
    // leftover would be found by the next run.
    EXPECT_FALSE(EngineHarness::exists(EngineHarness::home() + "/.tmphosts"));
    EXPECT_FALSE(EngineHarness::exists(hosts + ".vessamont-new"));
    EXPECT_EQ(EngineHarness::adminCalls().size(), 1u);
    const std::string tmphosts = EngineHarness::home() + "/.tmphosts";
    // The order matters, and && stops at the first failure. The copy is made beside the target and
    // gets its owner and mode there; only then does mv put it in place, so the hosts file changes
    // in one step and is never half written. iflag=nofollow refuses a symbolic link as source, and
    // conv=excl refuses a copy that already exists, which is why rm runs first. The source is
    // deleted last, once the install has worked.
    EXPECT_EQ(h.scripts(), (std::vector<std::string>{
                               "do shell script \"/bin/rm -f '" + hosts + ".vessamont-new' && /bin/dd if='" + tmphosts +
                               "' of='" + hosts + ".vessamont-new' iflag=nofollow conv=excl status=none && " +
                               "/bin/chown root:root '" + hosts + ".vessamont-new' && /bin/chmod 644 '" + hosts +
                               ".vessamont-new' && /bin/mv -f '" + hosts + ".vessamont-new' '" + hosts +
                               "' && /bin/rm -f '" + tmphosts + "'\" with administrator privileges\n"}));
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"readHostFileContents()",
                                                     "SUCCESS creating .temphosts file with kivo modifications"}));
}

TEST(HostsFile, RemovalOfAnAddressNoLineNamesChangesNothing) {
    const std::string original = "127.0.0.1\tlocalhost\n10.0.0.12\tvessamont\tfennestra\tsmbshare\n::1 localhost\n";
    for (const std::vector<std::string>& ips : std::vector<std::vector<std::string>>{
             {"10.0.0.1"}, {"1"}, {"127"}, {""}, {}, {"10.0.0.99"}}) {
        // front() on an empty vector is undefined, so the empty list gets a label of its own.
        SCOPED_TRACE(ips.empty() ? std::string("(none)") : ips.front());
        EngineHarness h;
        EngineHarness::write(EngineHarness::etc("hosts"), original);
        EXPECT_FALSE(h.engine->removeServiceWithIPsFromHostsFile(ips));
        EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), original);
        EXPECT_FALSE(EngineHarness::exists(EngineHarness::home() + "/.tmphosts"));
        EXPECT_TRUE(h.scripts().empty());
        EXPECT_TRUE(EngineHarness::adminCalls().empty());
    }
}

TEST(HostsFile, CancelledRemovalReportsFailureAndCleansUp) {
    EngineHarness h;
    const std::string original = "127.0.0.1\tlocalhost\n10.0.0.5\tvessamont\tfennestra\tsmbshare\n";
    EngineHarness::write(EngineHarness::etc("hosts"), original);
    // The prompt must be set to cancel before the removal, which runs its script within the call.
    EngineHarness::cancelAdminPrompt(true);

    EXPECT_FALSE(h.engine->removeServiceWithIPsFromHostsFile({"10.0.0.5"}));

    EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), original);
    EXPECT_FALSE(EngineHarness::exists(EngineHarness::home() + "/.tmphosts"));
    auto log = h.takeLog();
    // The fixed indexes below need at least six entries. ASSERT ends the test here instead of
    // reading past the end of a shorter log.
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0], "readHostFileContents()");
    EXPECT_EQ(log[1], "SUCCESS creating .temphosts file with kivo modifications");
    EXPECT_EQ(log[2], "ERROR apple script error message remove temp files");
    // -128 is AppleScript's number for "user canceled". It is counted from the end because the
    // lines before it, which carry the error's text, are not compared.
    EXPECT_EQ(log[log.size() - 3], "-128");
    EXPECT_EQ(log[log.size() - 2], "ERROR end apple script error message");
    // The temporary file was already written when the prompt was cancelled, so the engine removes
    // it itself; the script's own rm did not get to run.
    EXPECT_EQ(log.back(), "SUCCESS removed temp file: .tmphosts");
}

// This lookup is stricter than isServiceWithIPsConfigured(), which also takes blanks between the
// fields. It recognises the tab-separated form that createTempHostsFile() writes, so a change of
// separator there would break verifyServerInitialization() as well.
TEST(HostsFile, HostLookupReadsTabSeparatedEntriesOnly) {
    EngineHarness h;
    EngineHarness::write(EngineHarness::etc("hosts"), "127.0.0.1 localhost\n172.27.12.250\tvessamont\tfennestra\tsmbshare\n");
    const auto found = h.engine->hostsFileIpAddress("vessamont");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ipAddress(), "172.27.12.250");
    EXPECT_TRUE(h.engine->verifyServerInitialization());

    EngineHarness::write(EngineHarness::etc("hosts"), "172.27.12.250 vessamont fennestra smbshare\n");
    EXPECT_EQ(h.engine->hostsFileIpAddress("vessamont"), nullptr);
    EXPECT_FALSE(h.engine->verifyServerInitialization());
}

TEST(HostsFile, StockHostsText) {
    EngineHarness h;
    ASSERT_TRUE(h.engine->createDefaultHostsFile());
    const std::string text = EngineHarness::read(EngineHarness::home() + "/.defaulthosts");
    EXPECT_EQ(text, kStockHosts);
    // The length is checked on its own because the comparison above would still pass if the
    // engine's text and kStockHosts were changed together.
    EXPECT_EQ(text.size(), 219u);
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"createDefaultHostsFile()",
                                                     "SUCCESS creating .defaultHosts file with kivo modifications"}));
}

// The install line itself, against a user's symbolic link and with awkward paths.
TEST(PrivilegedInstall, NeverFollowsALinkInPlaceOfTheSourceAndKeepsTheTarget) {
    EngineHarness h; // elevation fixture and a clean /etc
    // Any other file would do: what counts is that its content can be told apart from the hosts
    // text if the copy went through the link.
    const std::string secret = EngineHarness::etc("shadow");
    EngineHarness::write(secret, "root:secret\n");
    const std::string target = EngineHarness::etc("hosts");
    EngineHarness::write(target, "127.0.0.1 localhost\n");
    const std::string source = EngineHarness::home() + "/.tmphosts";
    // The link takes the place of the temporary file, at the path the install command reads as
    // root.
    std::filesystem::create_symlink(secret, source);

    const auto script = platform::AppleScript::make(
        kivo::PrivilegedInstall::scriptLine(kivo::PrivilegedInstall::command(source, target)));
    ASSERT_TRUE(script);
    // execute() returns the error, so a value means failure. Here dd refuses the link, and the &&
    // chain ends before anything reaches the target.
    EXPECT_TRUE(script->execute().has_value());
    EXPECT_EQ(EngineHarness::read(target), "127.0.0.1 localhost\n");
    // This deletes the link itself and not the file it points to. Left in place, it would send a
    // later write to .tmphosts into that other file.
    std::filesystem::remove(source);
}

TEST(PrivilegedInstall, PathsWithQuotesAndBlanksArriveWhole) {
    EngineHarness h;
    // The path goes through two layers of quoting, the AppleScript string and the shell's single
    // quotes. The apostrophe would end the shell's quotes, the double quotes would end the
    // AppleScript string, and $HOME would be expanded if it were left unquoted.
    const std::string folder = EngineHarness::sysroot() + "/etc/it's a \"dir\" $HOME";
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/hosts";
    const std::string source = EngineHarness::home() + "/.tmphosts";
    EngineHarness::write(source, "10.0.0.5\tvessamont\n");

    const auto script = platform::AppleScript::make(
        kivo::PrivilegedInstall::scriptLine(kivo::PrivilegedInstall::command(source, target)));
    ASSERT_TRUE(script);
    // No value means that the script ran without an error.
    EXPECT_FALSE(script->execute().has_value());
    EXPECT_EQ(EngineHarness::read(target), "10.0.0.5\tvessamont\n");
    EXPECT_EQ(EngineHarness::mode(target), 0644u);
    EXPECT_FALSE(EngineHarness::exists(source));
}

// With the system's elevation (no setting; as root the lines run directly), only a folder that root
// owns receives the file: VESSAMONT_SYSROOT alone must not choose where root writes.
TEST(PrivilegedInstall, TheSystemElevationRefusesAFolderRootDoesNotOwn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the lines run directly only as root";
    }
    EngineHarness h;
    // With nullopt the variable is unset, so the elevation fixture is out of play. It is declared
    // after h and therefore destroyed first, before the harness takes back its own setting.
    testsupport::ScopedEnvironmentVariable noSetting("VESSAMONT_ADMIN_COMMAND", std::nullopt);
    for (const bool userOwned : {true, false}) {
        const std::string folder = EngineHarness::sysroot() + (userOwned ? "/etc/user-owned" : "/etc/root-owned");
        // The test runs as root, so the new folder belongs to root until chown gives it to another
        // user. The owner is thus the one difference that matters between the two rounds.
        std::filesystem::create_directories(folder);
        if (userOwned) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        const std::string target = folder + "/hosts";
        const std::string source = EngineHarness::home() + "/.tmphosts";
        EngineHarness::write(source, "10.0.0.5\tvessamont\n");

        const auto script = platform::AppleScript::make(
            kivo::PrivilegedInstall::scriptLine(kivo::PrivilegedInstall::command(source, target)));
        ASSERT_TRUE(script);
        const auto error = script->execute();
        if (userOwned) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->number, 1);
            // The message names the folder and not the file, because the folder's owner controls
            // which files in it can be replaced.
            EXPECT_EQ(error->message, folder + ": not owned by root");
            // Neither the target nor the intermediate copy exists, so the refusal came before the
            // first write and not after a partial install.
            EXPECT_FALSE(EngineHarness::exists(target));
            EXPECT_FALSE(EngineHarness::exists(target + ".vessamont-new"));
            // A refused install leaves its source behind, so the test removes it. In the other
            // round the install command deletes it.
            std::filesystem::remove(source);
        } else {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(EngineHarness::read(target), "10.0.0.5\tvessamont\n");
        }
    }
}

TEST(TempFiles, RemovalLogsEachRemovedFileInOrder) {
    EngineHarness h;
    // The files are made in another order than the expected log lists them, so the order seen
    // there is the engine's own and not that of their creation.
    for (const char* name : {".tempnfs.conf", ".tmphosts", ".tempmyricomsettings"}) {
        EngineHarness::write(EngineHarness::home() + "/" + name, "x");
    }
    h.engine->removeTempFiles();
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{"SUCCESS removed temp file: .tmphosts",
                                                     "SUCCESS removed temp file: .tempmyricomsettings",
                                                     "SUCCESS removed temp file: .tempnfs.conf"}));
    // Files that are already gone are neither an error nor worth a log line, so the cleanup can be
    // called again at any time.
    h.engine->removeTempFiles();
    EXPECT_TRUE(h.takeLog().empty());
}

TEST(TempFiles, AFileThatCannotBeRemovedIsLoggedAndTheOthersStillGo) {
    EngineHarness h;
    // A folder that is not empty cannot be deleted by a plain, non-recursive removal, even as
    // root. Taking away write permission would not stop a test that runs as root.
    EngineHarness::write(EngineHarness::home() + "/.tmphosts/keep", "x"); // a folder with content
    EngineHarness::write(EngineHarness::home() + "/.tempnfs.conf", "x");
    h.engine->removeTempFiles();
    const auto log = h.takeLog();
    ASSERT_EQ(log.size(), 2u);
    // Only the beginning is compared, since the reason that follows comes from the system and its
    // wording can differ. The next check makes sure that some reason is there.
    EXPECT_EQ(log[0].rfind("ERROR something went wrong removeing temp hosts ", 0), 0u) << log[0];
    EXPECT_GT(log[0].size(), std::string("ERROR something went wrong removeing temp hosts ").size());
    EXPECT_EQ(log[1], "SUCCESS removed temp file: .tempnfs.conf");
    EXPECT_FALSE(EngineHarness::exists(EngineHarness::home() + "/.tempnfs.conf"));
    // The engine could not remove this folder, so the test does it; otherwise a later test could
    // not write .tmphosts as a file.
    std::filesystem::remove_all(EngineHarness::home() + "/.tmphosts");
}
