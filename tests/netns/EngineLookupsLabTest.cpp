// The engine's look-ups answered by the real stand-ins: names from A's own hosts file, the SMB
// name from B's file server, the thread count from this machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "EngineHarness.h"
#include "KivoClientKit/IPAddress.h"
#include "NetworkLab.h"
#include "Platform/runtime/ProcessInfo.h"

namespace {

using enginetest::EngineHarness;
using testsupport::NetworkLab;

} // namespace

TEST(EngineThroughStandIns, ThreadCountIsTheProcessorsLessOne) {
    EngineHarness h;
    const std::string tool = EngineHarness::sysroot() + "/usr/sbin/sysctl";
    // create_symlink throws when the path exists, so a link left there goes first; remove just
    // returns false when there is none.
    std::filesystem::remove(tool);
    std::filesystem::create_directories(std::filesystem::path(tool).parent_path());
    std::filesystem::create_symlink(NetworkLab::toolPath("sysctl"), tool);
    EXPECT_EQ(h.engine->threadCount(), platform::ProcessInfo::processorCount() - 1);
}

// The lab runs without NetworkManager, so the test itself gives A an address before anything can
// reach B.
TEST(EngineThroughStandIns, HostAddressAndSmbServerNameFromTheLab) {
    NetworkLab lab(NetworkLab::Options{.networkManager = false});
    if (!lab.skipReason().empty()) {
        GTEST_SKIP() << lab.skipReason();
    }
    ASSERT_TRUE(lab.addClientAddress("172.27.12.25/24"));
    ASSERT_TRUE(lab.startFileServer({"--no-nfs", "--netbios", "KIVO-NAS"}));
    lab.writeHosts("127.0.0.1\tlocalhost\n172.27.12.250\tvessamont fennestra\n");
    EngineHarness h;
    lab.installToolLink(EngineHarness::sysroot() + "/usr/bin/dscacheutil", "dscacheutil");
    lab.installToolLink(EngineHarness::sysroot() + "/usr/bin/smbutil", "smbutil");

    // The engine runs the dscacheutil link, which enters A, where the hosts file written above
    // maps this name to .250.
    const auto address = h.engine->ipAddressForHost("vessamont");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->ipAddress(), "172.27.12.250");
    EXPECT_EQ(h.engine->ipAddressForHost("nowhere"), nullptr);

    // The expected name is the one given to --netbios above.
    EXPECT_EQ(h.engine->smbStatusServerName(kivo::IPAddress::make("172.27.12.250")), "KIVO-NAS");
}
