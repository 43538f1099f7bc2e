// Share jobs that are still running while the process exits: the listing's smbutil is held until C++
// static destruction is over, then the job goes on with the system's environment (the workspace's
// volume list, the stored settings, the debug log). Nothing it reaches may have been destroyed
// (AddressSanitizer reports a use after free otherwise, and the child does not exit with 0).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Vessamont_Connect/shares/Share.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "support/TestEnvironment.h"

namespace {

using testsupport::TestEnvironment;
using Clock = std::chrono::steady_clock;

// What the exit hook needs; plain pointers to leaked texts, so nothing of it is destroyed first.
struct HeldListing {
    const char* fifo = nullptr;      // the held smbutil reads it until the hook has opened and closed it
    const char* released = nullptr;  // made by the hook: later smbutil runs are not held
    const char* finished = nullptr;  // written by the hook once the job got past the point it waits for
    bool (*reached)() = nullptr;     // that point
};
std::atomic<const HeldListing*> heldListing{nullptr};

void touch(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

// Runs from the executable's fini array, which the C library runs after every atexit handler,
// so after the destructors of all static objects.
__attribute__((destructor)) void releaseTheHeldListingAfterStaticDestruction() {
    const HeldListing* held = heldListing.load();
    if (held == nullptr) {
        return;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    touch(held->released);
    int fd = -1;
    // No reader yet: the job has not reached smbutil (or started it once released, unheld).
    while (fd < 0 && !held->reached() && Clock::now() < deadline) {
        fd = ::open(held->fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENXIO) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    while (!held->reached() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (held->reached()) {
        touch(held->finished);
    }
}

std::atomic<bool> mountAsked{false};

struct ExitCase {
    const char* name;
    void (*start)();  // queues the share job
    bool (*reached)(); // the job got past its last use of the environment that matters
};

class SharesAtExitDeathTest : public ::testing::TestWithParam<ExitCase> {};

[[noreturn]] void exitWithTheJobHeld(const ExitCase& c, const std::string& folder) {
    // The system's environment, but for a found server and a mount that never leaves the process.
    auto e = vessamont::Shares::Environment::system();
    e.serverFound = [] { return true; };
    e.smbCredential = [] { return std::optional<kivo::Credential>(); };
    e.mountURL = [](const std::string&, const std::string&, const std::string&) {
        mountAsked = true;
        return 1;
    };
    vessamont::Shares::setEnvironment(std::move(e));
    vessamont::Shares::shared(); // made at launch, with the workspace it observes
    heldListing = new HeldListing{(new std::string(folder + "/fifo"))->c_str(),
                                  (new std::string(folder + "/released"))->c_str(),
                                  (new std::string(folder + "/finished"))->c_str(), c.reached};
    c.start();
    std::exit(0);
}

TEST_P(SharesAtExitDeathTest, TheJobFinishesAfterStaticDestruction) {
    const std::string folder = TestEnvironment::makeTempDir("shares-exit-");
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
    TestEnvironment::installFakeTool("/usr/bin/smbutil",
                                     "#!/bin/sh\n[ -e '" + folder + "/released' ] || cat '" + folder +
                                         "/fifo' >/dev/null\nprintf 'Share   Type  Comments\\n-----\\nmedia   Disk\\n'\n");
    EXPECT_EXIT(exitWithTheJobHeld(GetParam(), folder), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(folder + "/finished")) << "the held job did not get that far during exit";
}

INSTANTIATE_TEST_SUITE_P(
    ShareJobs, SharesAtExitDeathTest,
    ::testing::Values(
        // The front end's listing reads the workspace's volume list after its smbutil run.
        ExitCase{"FrontEndListing", [] { vessamont::Shares::syncFrontEnd(); },
                 [] { return vessamont::Shares::shared().allShares().has_value(); }},
        // A mount request lists, lets its listing's environment go, and asks for the environment again.
        ExitCase{"MountRequest",
                 [] {
                     vessamont::Share::setMountStatus({{"name", "media"}, {"connectionType", "smb"}, {"isMounted", true}});
                 },
                 [] { return mountAsked.load(); }}),
    [](const ::testing::TestParamInfo<ExitCase>& exitCase) { return std::string(exitCase.param.name); });

} // namespace
