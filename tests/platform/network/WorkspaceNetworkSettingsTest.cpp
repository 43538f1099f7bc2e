/*
 * Checks how opening the Network preference pane turns an environment variable into a program
 * start, and when it refuses. A small shell script records the arguments it receives in a marker
 * file, which the test waits for and reads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/network/Workspace.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

namespace {

using testsupport::ScopedEnvironmentVariable;
using testsupport::TestEnvironment;

// The Network preference pane starts the configured settings program with its arguments, as
// separate words and without a shell.
TEST(WorkspaceNetworkSettings, PaneStartsTheConfiguredProgram) {
    const auto dir = TestEnvironment::makeTempDir("netsettings");
    const auto marker = dir + "/started";
    // The script writes to a temporary name and then renames it, so the marker appears only once
    // complete and the polling loop cannot read half of it.
    const auto program = TestEnvironment::writeFile(
        dir + "/settings", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + marker + ".tmp'\nmv '" + marker + ".tmp' '" + marker + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // A shell would run "touch" as a second command; here ";touch" and "/x" must arrive as plain
    // arguments.
    ScopedEnvironmentVariable setting("VESSAMONT_NETWORK_SETTINGS", program + " network ;touch /x");

    EXPECT_TRUE(platform::Workspace::shared().openFile(platform::Workspace::kNetworkPreferencePane));
    // Waits up to 200 times 20 ms, about four seconds, for the separate process.
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(TestEnvironment::readFile(marker), "network|;touch|/x|");
}

TEST(WorkspaceNetworkSettings, NothingHappensWithoutAProgram) {
    ScopedEnvironmentVariable missing("VESSAMONT_NETWORK_SETTINGS", TestEnvironment::root() + "/no-such-program");
    EXPECT_TRUE(platform::Workspace::networkSettingsCommand().empty());
    EXPECT_FALSE(platform::Workspace::shared().openFile(platform::Workspace::kNetworkPreferencePane));

    // Overrides the value above while both objects are in scope; they are destroyed in reverse
    // order.
    ScopedEnvironmentVariable relative("VESSAMONT_NETWORK_SETTINGS", "sh -c true");
    EXPECT_TRUE(platform::Workspace::networkSettingsCommand().empty()) << "a bare name is never looked up in PATH";
}

} // namespace
