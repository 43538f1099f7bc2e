// One instance per user: a second start ends at once where no session bus joins it to the first,
// and hands over to the first where one does.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TestEnvironment.h"

using testsupport::ChildProcess;
using testsupport::TestEnvironment;

namespace {

// The exit status once the process ended within the timeout; none while it still runs.
std::optional<int> exitStatusWithin(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool fileHolds(const std::string& path, const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (TestEnvironment::readFile(path) != text) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = TestEnvironment::makeTempDir("instance-");
        runtime_ = folder_ + "/runtime";
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        // Unique per test run, so the folder in /tmp of the case without a runtime folder is ours.
        identifier_ = "com.vessamont.test.Instance" + std::to_string(::getpid());
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all("/tmp/" + identifier_ + "-" + std::to_string(::geteuid()), ignored);
    }

    pid_t start(const std::string& events, std::vector<std::string> environment) const {
        return ChildProcess::spawn(VESSAMONT_INSTANCE_APP, {identifier_, events}, environment);
    }

    std::string folder_;
    std::string runtime_;
    std::string identifier_;
};

TEST_F(SingleInstanceTest, ASecondStartWithoutASharedBusEnds) {
    auto firstBus = testsupport::PrivateSessionBus::start();
    auto secondBus = testsupport::PrivateSessionBus::start();
    ASSERT_TRUE(firstBus && secondBus);
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_ + "/no-bus";
    const struct {
        const char* what;
        std::vector<std::string> first;
        std::vector<std::string> second;
    } cases[] = {
        {"no bus, runtime folder", {noBus, "XDG_RUNTIME_DIR=" + runtime_}, {noBus, "XDG_RUNTIME_DIR=" + runtime_}},
        {"no bus, no runtime folder", {noBus, "XDG_RUNTIME_DIR="}, {noBus, "XDG_RUNTIME_DIR="}},
        {"a bus each",
         {"DBUS_SESSION_BUS_ADDRESS=" + firstBus->address(), "XDG_RUNTIME_DIR=" + runtime_},
         {"DBUS_SESSION_BUS_ADDRESS=" + secondBus->address(), "XDG_RUNTIME_DIR=" + runtime_}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string firstEvents = folder_ + "/first";
        const std::string secondEvents = folder_ + "/second";
        std::filesystem::remove(firstEvents);
        std::filesystem::remove(secondEvents);

        const pid_t first = start(firstEvents, c.first);
        ASSERT_GT(first, 0);
        ASSERT_TRUE(fileHolds(firstEvents, "launched\n", std::chrono::seconds(20)));
        const pid_t second = start(secondEvents, c.second);
        ASSERT_GT(second, 0);
        const auto status = exitStatusWithin(second, std::chrono::seconds(20));
        if (!status) {
            ChildProcess::stop(second);
        }
        EXPECT_EQ(status, 0) << "the second start still runs";
        EXPECT_FALSE(std::filesystem::exists(secondEvents)) << TestEnvironment::readFile(secondEvents);
        EXPECT_EQ(TestEnvironment::readFile(firstEvents), "launched\n");

        // Once the first has ended, a start runs again.
        ChildProcess::stop(first);
        const pid_t third = start(secondEvents, c.second);
        EXPECT_TRUE(fileHolds(secondEvents, "launched\n", std::chrono::seconds(20)));
        ChildProcess::stop(third);
    }
}

TEST_F(SingleInstanceTest, ASecondStartOnTheSameBusReopensTheFirst) {
    auto bus = testsupport::PrivateSessionBus::start();
    ASSERT_TRUE(bus);
    const std::vector<std::string> environment{"DBUS_SESSION_BUS_ADDRESS=" + bus->address(),
                                               "XDG_RUNTIME_DIR=" + runtime_};
    const std::string firstEvents = folder_ + "/first";
    const std::string secondEvents = folder_ + "/second";
    const pid_t first = start(firstEvents, environment);
    ASSERT_TRUE(fileHolds(firstEvents, "launched\n", std::chrono::seconds(20)));
    const pid_t second = start(secondEvents, environment);
    EXPECT_EQ(exitStatusWithin(second, std::chrono::seconds(20)), 0);
    EXPECT_TRUE(fileHolds(firstEvents, "launched\nreopened\n", std::chrono::seconds(20)));
    EXPECT_FALSE(std::filesystem::exists(secondEvents));
    ChildProcess::stop(first);
}

} // namespace
