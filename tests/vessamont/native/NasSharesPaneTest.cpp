// A row's mount switch against the test file server (tests/e2e/nas): run as the CTest test
// e2e.nas-panes inside the server's namespace with a private bus and keyring; skipped anywhere else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "Platform/network/Workspace.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/native/ShareTableCellView.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shell/Notifications.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"

namespace {

// Asks the workspace afresh on each call, so it can serve as the condition of a wait. It matches
// by prefix, so a root URI with a trailing slash or a deeper path below the share still counts.
bool mediaMounted() {
    for (const auto& volume : platform::Workspace::shared().mountedVolumes()) {
        if (volume.rootUri.starts_with("smb://smbshare/media")) {
            return true;
        }
    }
    return false;
}

TEST(NasSharesPane, FlippingARowsSwitchMountsAndUnmountsTheShare) {
    if (std::getenv("VESSAMONT_NAS_PASSWORD") == nullptr) {
        GTEST_SKIP() << "runs as the CTest test e2e.nas-panes, beside the test file server";
    }
    ASSERT_TRUE(testsupport::GtkTestDisplay::start());
    platform::Workspace::shared().startVolumeMonitoring();
    vessamont::Shares::setEnvironment(vessamont::Shares::Environment::system());
    // The share has to start unmounted; otherwise the check after switching on could pass without
    // the switch having mounted it.
    ASSERT_FALSE(mediaMounted());

    // Guards notices, which the observer appends to and the waits below read through last().
    std::mutex mutex;
    std::vector<std::string> notices;
    auto observation = platform::NotificationCenter::defaultCenter()->addObserver(
        "", nullptr, [&](const platform::Notification& n) {
            // A table reload is kept as well, although neither half expects it as the final
            // notice. It ends the wait at once, and the comparison after the wait then fails with
            // its name instead of the test running into the 60 second limit.
            if (n.name == vessamont::kNotificationSmbMounted || n.name == vessamont::kNotificationSmbUnmounted ||
                n.name == vessamont::kNotificationReloadTableData) {
                std::lock_guard lock(mutex);
                notices.push_back(n.name);
            }
        });
    // Returns a copy made under the lock. An empty result means that no notice has come yet, which
    // is what the first wait tests.
    const auto last = [&] {
        std::lock_guard lock(mutex);
        return notices.empty() ? std::string() : notices.back();
    };

    vessamont::ShareTableCellView cell; // the system's mounter, keychain and volumes
    auto media = std::make_shared<vessamont::Share>();
    media->setName("media");
    media->setConnectionType("smb");
    cell.setVolume(media);

    cell.mountUnmountSwitch.setOn(true, false);
    cell.onMountSwitchClick(cell.mountUnmountSwitch);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !last().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(last(), vessamont::kNotificationSmbMounted);
    EXPECT_TRUE(mediaMounted());

    cell.mountUnmountSwitch.setOn(false, false);
    cell.onMountSwitchClick(cell.mountUnmountSwitch);
    // The mounted notice of the first half is still the last one here, so the wait is for it to be
    // replaced, not for the list to be filled.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return last() != vessamont::kNotificationSmbMounted; },
                                          std::chrono::seconds(60)));
    EXPECT_EQ(last(), vessamont::kNotificationSmbUnmounted);
    // The volume list may lag behind the unmount notice, so it gets up to ten more seconds.
    EXPECT_TRUE(testsupport::runMainUntil([] { return !mediaMounted(); }, std::chrono::seconds(10)));
}

} // namespace
