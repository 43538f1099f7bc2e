// The workspace's volumes: the parts of a volume root, the folded SMB names, and (as root, in a private
// mount namespace that CTest starts: platform.volumes) a loop-mounted image in the test's home that
// the workspace lists, reports mounted and unmounted, and unmounts itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/network/Workspace.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/Process.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "support/VolumeEvents.h"

using platform::MountedVolume;
using platform::Workspace;

namespace {

// The host is lowered, a trailing slash adds no empty segment, and escapes are decoded, so
// "time%20machine/" gives one segment with a space. An escaped zero byte makes the whole root
// invalid.
TEST(WorkspaceVolumes, RootsSplitIntoUnescapedSegments) {
    const auto smb = Workspace::parseRoot("smb://SMBShare/time%20machine/");
    ASSERT_TRUE(smb.has_value());
    EXPECT_EQ(smb->scheme, "smb");
    EXPECT_EQ(smb->host, "smbshare");
    EXPECT_EQ(smb->segments, std::vector<std::string>{"time machine"});
    const auto nfs = Workspace::parseRoot("nfs://vessamont/mnt/tank/m%C3%A9dia");
    ASSERT_TRUE(nfs.has_value());
    // The "d" is written as \x64 because a hex escape takes in all hex digits that follow: "\xA9d"
    // would be read as one oversized character.
    EXPECT_EQ(nfs->segments, (std::vector<std::string>{"mnt", "tank", "m\xC3\xA9\x64ia"}));
    EXPECT_EQ(Workspace::parseRoot("file:///media/disk")->segments, (std::vector<std::string>{"media", "disk"}));
    EXPECT_FALSE(Workspace::parseRoot("not an address").has_value());
    EXPECT_FALSE(Workspace::parseRoot("smb://smbshare/a%00b/").has_value());

    // A network volume is its share; a local one keeps the desktop's name.
    EXPECT_EQ(Workspace::volumeName("smb://smbshare/time%20machine/", false, "time machine on smbshare"), "time machine");
    // An NFS root has several segments, and the last one names the volume: mnt, tank, media gives
    // "media", whatever the desktop calls it.
    EXPECT_EQ(Workspace::volumeName("nfs://vessamont/mnt/tank/media", false, "x"), "media");
    EXPECT_EQ(Workspace::volumeName("file:///run/media/user/USB", true, "My Disk"), "My Disk");
}

TEST(WorkspaceVolumes, ShareNamesFoldAsGvfsFoldsThem) {
    EXPECT_EQ(Workspace::foldedShareName("Time Machine"), "time machine");
    EXPECT_EQ(Workspace::foldedShareName("\xC3\x89quipe"), "\xC3\xA9quipe");
    // The literal is split before "e" because that is a hex digit too and would join the escape.
    // Lower-casing would keep the sharp s, while folding turns it into "ss".
    EXPECT_EQ(Workspace::foldedShareName("Stra\xC3\x9F" "e"), "strasse"); // Unicode folding, not lower case
    EXPECT_EQ(Workspace::foldedShareName("AB\xFF"), "ab\xFF");           // not UTF-8: ASCII only
}

// The guards come before anything is created or mounted. The environment variable marks the
// private mount namespace; without it, a run as root would mount on the machine itself.
TEST(NamespacedWorkspaceVolumes, ALoopMountedImageComesAndGoes) {
    if (std::getenv("VESSAMONT_PRIVATE_MOUNTS") == nullptr) {
        GTEST_SKIP() << "runs as the CTest test platform.volumes, in a private mount namespace";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting needs root";
    }
    if (!std::filesystem::exists("/dev/loop-control")) {
        GTEST_SKIP() << "no /dev/loop-control: loop devices are not available";
    }
    const std::string image = testsupport::TestEnvironment::makeTempDir("volume-image") + "/disk.img";
    const std::string folder = testsupport::TestEnvironment::home() + "/volume-disk";
    std::filesystem::create_directories(folder);
    // Makes a sparse 4 MiB file. mkfs needs -F because the image is a regular file, not a block
    // device.
    ASSERT_TRUE(platform::Process::run("/usr/bin/truncate", {"-s", "4M", image}).succeeded());
    ASSERT_TRUE(platform::Process::run("/usr/sbin/mkfs.ext2", {"-q", "-F", image}, false).succeeded());

    Workspace& workspace = Workspace::shared();
    // Monitoring and the event recorder start before the mount, so that its notification is not
    // missed.
    workspace.startVolumeMonitoring();
    testsupport::VolumeEvents events(workspace);
    auto& mounted = events.mounted;
    auto& unmounted = events.unmounted;

    ASSERT_TRUE(platform::Process::run("/usr/bin/mount", {"-o", "loop", image, folder}, false).succeeded());
    // A local volume is expected to carry its mount folder's last part as its name and the folder
    // as a file URI; the search below compares whole volumes with this value.
    const MountedVolume expected{"volume-disk", "file://" + folder};
    const auto listed = [&] {
        const auto volumes = workspace.mountedVolumes();
        return std::find(volumes.begin(), volumes.end(), expected) != volumes.end();
    };
    // Waits for both the listing and the notification, since one may show before the other.
    EXPECT_TRUE(testsupport::runMainUntil([&] { return listed() && !mounted.empty(); }, std::chrono::seconds(10)));
    // Comparing the whole list also catches a mount reported twice.
    EXPECT_EQ(mounted, std::vector<std::string>{"volume-disk"});

    // The workspace unmounts on the main context while its caller waits on another thread.
    EXPECT_FALSE(workspace.unmount(expected)) << "never on the main thread itself";
    auto done = std::async(std::launch::async, [&] { return workspace.unmount(expected); });
    testsupport::runMainUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              std::chrono::seconds(20));
    // Stops here on a timeout, because get() would block this thread, which is the one that turns
    // the main loop.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_TRUE(testsupport::runMainUntil([&] { return !listed() && !unmounted.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(unmounted, std::vector<std::string>{"volume-disk"});
    // The checks after the unmount do not end the test, so a volume that is still listed reaches
    // this line and is detached by the system tool instead of staying mounted over the test's
    // home.
    if (listed()) {
        platform::Process::run("/usr/bin/umount", {folder}, false);
    }
}

} // namespace
