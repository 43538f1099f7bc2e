// Names as the system's name service resolves them, and whether stored credentials may go to a
// URL's host: only to the address that the hosts file's line for the name gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Platform/network/HostNameLookup.h"
#include "Platform/network/NetworkMounter.h"
#include "support/TestEnvironment.h"

using platform::HostNameLookup;
using platform::NetworkMounter;
using testsupport::TestEnvironment;

namespace {

// The hosts file as the engine leaves it: the machine's own lines and the server's aliases.
const std::string kEngineHosts = "127.0.0.1\tlocalhost\n"
                                 "127.0.1.1\tdesk\n"
                                 "# 10.9.9.9 smbshare\n"
                                 "172.27.12.250\tvessamont\tfennestra\tsmbshare\n";

// Writes below the test's system root, so the machine's own /etc/hosts is neither read nor
// changed.
void writeHosts(const std::string& text) { TestEnvironment::writeFile(TestEnvironment::sysroot() + "/etc/hosts", text); }

// Builds a resolver that answers from a fixed table. The table is moved into the lambda, so the
// resolver owns its answers and may outlive this call. A name missing from the table gives an
// empty list, which is how a failed lookup looks to the caller.
HostNameLookup::Resolver answering(std::map<std::string, std::vector<std::string>> table) {
    return [table = std::move(table)](const std::string& name) {
        const auto found = table.find(name);
        return found == table.end() ? std::vector<std::string>{} : found->second;
    };
}

TEST(HostNameLookup, HostsLinesGiveTheAddressesThatNameTheHost) {
    const std::string hosts = kEngineHosts + "172.27.12.251 other smbshare-old # smbshare\n"
                                             "::ffff:172.27.12.9  SMBShare\n"
                                             "not-an-address smbshare\n"
                                             "172.27.12.250 smbshare\n";
    EXPECT_EQ(HostNameLookup::hostsFileAddresses(hosts, "smbshare"),
              (std::vector<std::string>{"172.27.12.250", "::ffff:172.27.12.9"}));
    EXPECT_EQ(HostNameLookup::hostsFileAddresses(hosts, "other"), std::vector<std::string>{"172.27.12.251"});
    // Names match whole: "share" is only the tail of "smbshare", so it finds nothing.
    EXPECT_EQ(HostNameLookup::hostsFileAddresses(hosts, "share"), std::vector<std::string>{});
    EXPECT_EQ(HostNameLookup::hostsFileAddresses(hosts, "172.27.12.250"), std::vector<std::string>{})
        << "an address is no name";
}

// No resolver is passed here. An IPv6 literal is numeric and is its own address, but it has no
// IPv4 form, so ipv4Address gives nothing for "::1", just as for an empty name.
TEST(HostNameLookup, NumericHostsResolveToThemselvesWithoutTheNameService) {
    EXPECT_EQ(HostNameLookup::ipv4Address("172.27.12.250"), "172.27.12.250");
    EXPECT_EQ(HostNameLookup::ipv4Address("::1"), std::nullopt);
    EXPECT_EQ(HostNameLookup::addresses("::1"), std::vector<std::string>{"::1"});
    EXPECT_EQ(HostNameLookup::ipv4Address(""), std::nullopt);
    EXPECT_TRUE(HostNameLookup::isNumeric("10.0.0.1"));
    EXPECT_TRUE(HostNameLookup::isNumeric("fe80::1"));
    EXPECT_FALSE(HostNameLookup::isNumeric("smbshare"));
    // Four parts are required, although the classic inet_aton reads "10.0.1" as 10.0.0.1. A short
    // form therefore counts as a name.
    EXPECT_FALSE(HostNameLookup::isNumeric("10.0.1"));
}

struct CredentialCase {
    const char* what;
    std::string hosts; // none written when empty
    // Keyed by host name; several addresses in one entry model a name that resolves to more than
    // one machine.
    std::map<std::string, std::vector<std::string>> nameService;
    std::string url;
    bool offered;
};

TEST(NetworkMounterCredentials, GoOnlyToTheAddressOfTheHostsLine) {
    const std::vector<CredentialCase> cases = {
        {"the engine's line answers the lookup", kEngineHosts, {{"smbshare", {"172.27.12.250"}}},
         "smb://smbshare/private", true},
        {"with the user in the URL", kEngineHosts, {{"smbshare", {"172.27.12.250"}}},
         "smb://nasuser@smbshare/Time%20Machine", true},
        {"no hosts line: a LAN name service answered", "127.0.0.1\tlocalhost\n",
         {{"smbshare", {"10.0.0.66"}}}, "smb://smbshare/private", false},
        {"only a commented-out line", "127.0.0.1 localhost\n# 172.27.12.250 smbshare\n",
         {{"smbshare", {"172.27.12.250"}}}, "smb://smbshare/private", false},
        {"the name service answers another address than the line", kEngineHosts,
         {{"smbshare", {"10.0.0.66"}}}, "smb://smbshare/private", false},
        {"the line's address and another one", kEngineHosts, {{"smbshare", {"172.27.12.250", "10.0.0.66"}}},
         "smb://smbshare/private", false},
        {"the name does not resolve at all", kEngineHosts, {}, "smb://smbshare/private", false},
        {"a line for a longer name", "172.27.12.250 smbshare2 my-smbshare\n",
         {{"smbshare", {"172.27.12.250"}}}, "smb://smbshare/private", false},
        {"no hosts file", "", {{"smbshare", {"172.27.12.250"}}}, "smb://smbshare/private", false},
        {"an address written out needs no line", "", {}, "smb://172.27.12.250/private", true},
        {"a URL without a host", kEngineHosts, {{"smbshare", {"172.27.12.250"}}}, "smb:///private", false},
        {"not a URL", kEngineHosts, {{"smbshare", {"172.27.12.250"}}}, "smbshare/private", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file outlives a loop turn, so the previous case's lines would otherwise decide the
        // "no hosts file" case. Removing a file that is not there is no error.
        std::filesystem::remove(TestEnvironment::sysroot() + "/etc/hosts");
        if (!c.hosts.empty()) {
            writeHosts(c.hosts);
        }
        EXPECT_EQ(NetworkMounter::credentialsMayGoTo(c.url, answering(c.nameService)), c.offered);
    }
}

} // namespace
