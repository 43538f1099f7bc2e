#include "Platform/system/SystemTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/SystemPaths.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::SystemTools;
using testsupport::ScopedEnvironmentVariable;
using testsupport::TestEnvironment;

namespace {

std::string executable(const std::string& path) {
    TestEnvironment::writeFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

} // namespace

TEST(SystemTools, UnderATestRootEveryToolIsTheRootsOwnWithOrWithoutAFake) {
    const std::string root = TestEnvironment::sysroot();
    // Only this tool gets a file; the others in the list are absent and must still resolve below
    // the root, so resolve does not fall back to the host when a file is missing.
    executable(root + "/usr/sbin/networksetup");
    for (const std::string tool : {"/usr/sbin/networksetup", "/sbin/ping", "/usr/bin/showmount",
                                   "/usr/local/bin/zerotier-cli", "/usr/bin/true"}) {
        EXPECT_EQ(SystemTools::resolve(tool), root + tool) << tool;
    }
    // A tools folder is for the real root only: tests choose what runs.
    ScopedEnvironmentVariable tools("VESSAMONT_TOOLS", "/opt/stand-ins");
    EXPECT_EQ(SystemTools::resolve("/sbin/ping"), root + "/sbin/ping");
}

TEST(SystemTools, OnTheRealRootTheTargetsToolsAreTheStandInsNeverTheHostsNamesakes) {
    ScopedEnvironmentVariable realRoot("VESSAMONT_SYSROOT", "/");
    struct Case {
        std::string target, standIn;
    };
    const std::vector<Case> cases = {
        {"/usr/sbin/networksetup", "networksetup"}, {"/sbin/ping", "ping"},
        {"/usr/sbin/sysctl", "sysctl"},             {"/usr/bin/smbutil", "smbutil"},
        {"/usr/bin/dscacheutil", "dscacheutil"},    {"/usr/bin/mdutil", "mdutil"},
        {"/usr/bin/showmount", "showmount"},
    };
    {
        ScopedEnvironmentVariable tools("VESSAMONT_TOOLS", "/opt/stand-ins/");
        for (const auto& c : cases) {
            EXPECT_EQ(SystemTools::resolve(c.target), "/opt/stand-ins/" + c.standIn) << c.target;
        }
        // Only the exact target paths: the host's own tools elsewhere stay what they are.
        EXPECT_EQ(SystemTools::resolve("/usr/bin/ping"), "/usr/bin/ping");
        EXPECT_EQ(SystemTools::resolve("/bin/rm"), "/bin/rm");
    }
    // The block above has ended its own setting; with the variable unset, the folder inside the
    // bundle takes over.
    ScopedEnvironmentVariable unset("VESSAMONT_TOOLS", std::nullopt);
    const std::string bundled = platform::Bundle::main().bundlePath() + "/Contents/SystemTools";
    EXPECT_EQ(SystemTools::standInFolder(), bundled);
    EXPECT_EQ(SystemTools::resolve("/sbin/ping"), bundled + "/ping");
}

TEST(SystemTools, TheZeroTierClientIsTheFirstExecutableOfItsFoldersAsALink) {
    const std::string top = TestEnvironment::makeTempDir("zerotier");
    const std::string local = top + "/local", sbin = top + "/sbin", bin = top + "/bin";
    for (const auto& folder : {local, sbin, bin}) {
        fs::create_directories(folder);
    }
    // The order of this list is the order of preference that the checks below rely on.
    const std::vector<std::string> folders = {local, sbin, bin};
    EXPECT_EQ(SystemTools::firstExecutable(folders, "zerotier-cli"), std::nullopt);

    // Not executable, and a link to nothing, do not count.
    TestEnvironment::writeFile(local + "/zerotier-cli", "plain file");
    fs::create_symlink(top + "/missing", sbin + "/zerotier-cli");
    EXPECT_EQ(SystemTools::firstExecutable(folders, "zerotier-cli"), std::nullopt);

    // The packaged client is a link to the daemon: the link's own path is what runs.
    executable(sbin + "/zerotier-one");
    // The dangling link has to go first, as create_symlink fails on a name that is taken.
    fs::remove(sbin + "/zerotier-cli");
    // A relative target is resolved from the link's own folder, so this one leads to
    // sbin/zerotier-one.
    fs::create_symlink("zerotier-one", sbin + "/zerotier-cli");
    EXPECT_EQ(SystemTools::firstExecutable(folders, "zerotier-cli"), sbin + "/zerotier-cli");

    executable(bin + "/zerotier-cli");
    EXPECT_EQ(SystemTools::firstExecutable(folders, "zerotier-cli"), sbin + "/zerotier-cli");
    ::chmod((local + "/zerotier-cli").c_str(), 0755);
    // The plain file in the first folder now has its execute bits and wins over the link in sbin.
    EXPECT_EQ(SystemTools::firstExecutable(folders, "zerotier-cli"), local + "/zerotier-cli");

    // On the real root the client is one of the three system folders' or, without one, the target.
    ScopedEnvironmentVariable realRoot("VESSAMONT_SYSROOT", "/");
    // What is installed depends on the machine, so the expected path is worked out here with the
    // same search.
    const auto onHost = SystemTools::firstExecutable({"/usr/local/bin", "/usr/sbin", "/usr/bin"}, "zerotier-cli");
    EXPECT_EQ(SystemTools::resolve("/usr/local/bin/zerotier-cli"), onHost.value_or("/usr/local/bin/zerotier-cli"));
}
