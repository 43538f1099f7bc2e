// Mounting through GVfs against the test file server (tests/e2e/nas): run as the CTest test
// e2e.nas-mounter inside the server's namespace with a private display, bus and keyring; skipped
// anywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Platform/network/NetworkMounter.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/NotificationCenter.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "support/VolumeEvents.h"

using platform::NetworkMounter;
using platform::Workspace;

namespace {

// The mount runs on the main context while the calling thread waits: the test's main thread turns
// the loop while another thread asks.
std::int32_t mountFromAQueue(const std::string& url, const std::string& user, const std::string& password) {
    auto done = std::async(std::launch::async, [=] { return NetworkMounter::mountURLSync(url, user, password); });
    testsupport::runMainUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              std::chrono::seconds(60));
    return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? done.get() : 9999;
}

bool unmountFromAQueue(const platform::MountedVolume& volume) {
    auto done = std::async(std::launch::async, [=] { return Workspace::shared().unmount(volume); });
    testsupport::runMainUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              std::chrono::seconds(30));
    return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready && done.get();
}

std::optional<platform::MountedVolume> volumeWithRoot(const std::string& prefix) {
    for (const auto& volume : Workspace::shared().mountedVolumes()) {
        if (volume.rootUri.starts_with(prefix)) {
            return volume;
        }
    }
    return std::nullopt;
}

TEST(NasMounter, MountsTheServersSharesAndUnmountsThem) {
    const char* password = std::getenv("VESSAMONT_NAS_PASSWORD");
    if (password == nullptr) {
        GTEST_SKIP() << "runs as the CTest test e2e.nas-mounter, beside the test file server";
    }
    Workspace& workspace = Workspace::shared();
    workspace.startVolumeMonitoring();
    testsupport::VolumeEvents events(workspace);
    auto& mounted = events.mounted;
    auto& unmounted = events.unmounted;

    EXPECT_EQ(NetworkMounter::mountURLSync("smb://smbshare/media", "", ""), NetworkMounter::kCalledOnMainThread);

    // A guest share; the workspace lists it by the time the call returns.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mountFromAQueue("smb://smbshare/media", "", ""), 0);
    std::cout << "mounted smb://smbshare/media in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms" << std::endl;
    const auto media = volumeWithRoot("smb://smbshare/media");
    ASSERT_TRUE(media.has_value());
    EXPECT_EQ(media->name, "media");
    EXPECT_EQ(mountFromAQueue("smb://smbshare/media", "", ""), 0) << "already mounted counts as mounted";

    // A name GVfs folds, and a share that needs the user's password.
    EXPECT_EQ(mountFromAQueue("smb://smbshare/%C3%89quipe", "", ""), 0);
    const auto equipe = volumeWithRoot("smb://smbshare/%C3%A9quipe");
    ASSERT_TRUE(equipe.has_value()) << "GVfs keeps the folded name in the mount's root";
    EXPECT_EQ(equipe->name, "\xC3\xA9quipe");
    // The password goes only where the hosts file under the system root sends "smbshare": without
    // that line the right password is not offered, and nobody is there to answer the question.
    std::filesystem::remove(testsupport::TestEnvironment::sysroot() + "/etc/hosts");
    EXPECT_EQ(mountFromAQueue("smb://smbshare/private", "nasuser", password), NetworkMounter::kUserCancelled);
    testsupport::TestEnvironment::writeFile(testsupport::TestEnvironment::sysroot() + "/etc/hosts",
                                            "127.0.0.1\tlocalhost\n10.0.0.66\tsmbshare\n");
    EXPECT_EQ(mountFromAQueue("smb://smbshare/private", "nasuser", password), NetworkMounter::kUserCancelled)
        << "the name service answers 127.0.0.1, not the line's address";
    for (const auto& volume : Workspace::shared().mountedVolumes()) {
        EXPECT_EQ(volume.rootUri.find("/private"), std::string::npos) << volume.rootUri;
    }
    // The server's namespace names it in its own hosts file; the engine's line says the same.
    testsupport::TestEnvironment::writeFile(testsupport::TestEnvironment::sysroot() + "/etc/hosts",
                                            "127.0.0.1\tlocalhost smbshare vessamont fennestra\n");
    EXPECT_EQ(mountFromAQueue("smb://smbshare/private", "nasuser", "wrong"), NetworkMounter::kUserCancelled)
        << "a refused answer asks again; without a display nobody answers";
    EXPECT_EQ(mountFromAQueue("smb://smbshare/private", "nasuser", password), 0);
    ASSERT_TRUE(volumeWithRoot("smb://").has_value());

    // The export over NFS.
    EXPECT_EQ(mountFromAQueue("nfs://vessamont/mnt/tank/media", "", ""), 0);
    const auto nfs = volumeWithRoot("nfs://vessamont/mnt/tank/media");
    ASSERT_TRUE(nfs.has_value());
    EXPECT_EQ(nfs->name, "media");

    EXPECT_GT(mountFromAQueue("smb://smbshare/nothere", "", ""), 0);

    testsupport::runMainUntil([&] { return mounted.size() >= 4; }, std::chrono::seconds(5));
    for (const char* expected : {"media", "\xC3\xA9quipe", "private"}) {
        EXPECT_NE(std::find(mounted.begin(), mounted.end(), expected), mounted.end()) << expected;
    }

    EXPECT_TRUE(unmountFromAQueue(*media));
    EXPECT_TRUE(unmountFromAQueue(*nfs));
    EXPECT_TRUE(unmountFromAQueue(*equipe));
    EXPECT_FALSE(unmountFromAQueue(*media)) << "no longer mounted";
    EXPECT_TRUE(testsupport::runMainUntil([&] { return unmounted.size() >= 3; }, std::chrono::seconds(10)));
    EXPECT_FALSE(volumeWithRoot("smb://smbshare/media").has_value());
    EXPECT_FALSE(volumeWithRoot("nfs://").has_value());
}

} // namespace
