/*
 * Checks how the launcher finds the application that contains it, and that the built program
 * starts it. The path rule is tested directly on strings. The program tests copy the real launcher
 * into a temporary bundle and run it as a separate process. A shell script plays the application
 * and writes a marker file, which is how a test sees whether a launch took place.
 */
#include "Bootling/AppDelegate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/runtime/Process.h"
#include "support/TestEnvironment.h"

using namespace std::chrono_literals;
using bootling::AppDelegate;
using testsupport::TestEnvironment;

namespace {

// The expected values drop the bundle, LoginItems, Library and Contents. A trailing slash is no
// component of its own, an absolute path that is too short stops at the root, and a relative one
// ends up empty.
TEST(BootlingPathTest, TheApplicationIsFourComponentsAboveTheLauncherBundle) {
    struct Case {
        const char* launcher;
        const char* application;
    };
    const Case cases[] = {
        {"/Applications/A.app/Contents/Library/LoginItems/B.app", "/Applications/A.app"},
        {"/Users/u/Apps/A.app/Contents/Library/LoginItems/B.app", "/Users/u/Apps/A.app"},
        {"/opt/Vessamont Connect.app/Contents/Library/LoginItems/Bootling.app/", "/opt/Vessamont Connect.app"},
        {"/x/Contents/Library/LoginItems/B.app", "/x"},
        {"/Contents/Library/LoginItems/B.app", "/"},
        {"/a/b", "/"},
        {"B.app", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppDelegate::applicationPath(c.launcher), c.application) << c.launcher;
    }
}

// The built launcher, copied into a bundle laid out as the application carries it.
class BootlingProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string built = std::string(VESSAMONT_BINARY_DIR) +
                                  "/bundle/Vessamont Connect.app/Contents/Library/LoginItems/Bootling.app/"
                                  "Contents/MacOS/Bootling";
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        app = TestEnvironment::makeTempDir("apps") + "/Some Folder/A.app";
        const std::string launcher = app + "/Contents/Library/LoginItems/B.app/Contents";
        // An identifier of its own: the launcher owns it on the bus, and tests run side by side.
        const std::string id = std::string("com.example.test") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".Bootling";
        TestEnvironment::writeFile(launcher + "/Info.json", R"({"CFBundleIdentifier":")" + id +
                                                                R"(","CFBundleExecutable":"Bootling"})");
        std::filesystem::create_directories(launcher + "/MacOS");
        program = launcher + "/MacOS/Bootling";
        std::filesystem::copy_file(built, program);
        marker = TestEnvironment::root() + "/launched-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
        // A marker left from an earlier run would look like a launch.
        std::filesystem::remove(marker);
    }

    // Not part of SetUp, so that a test can run the launcher with no application around it.
    void installApplication() {
        TestEnvironment::writeFile(app + "/Contents/Info.json",
                                   R"({"CFBundleIdentifier":"com.example.test.app","CFBundleExecutable":"App"})");
        // Writes the script's process id and its argument count, for example "4321 0". The single
        // quotes keep the marker path in one piece.
        TestEnvironment::writeFile(app + "/Contents/MacOS/App",
                                   "#!/bin/sh\necho \"$$ $#\" > '" + marker + "'\n");
        chmod((app + "/Contents/MacOS/App").c_str(), 0755);
    }

    // Runs the launcher to its end; how long it took.
    std::chrono::steady_clock::duration runLauncher(platform::ProcessResult& result) {
        const auto start = std::chrono::steady_clock::now();
        result = platform::Process::run(program, {}, false);
        return std::chrono::steady_clock::now() - start;
    }

    std::string app;
    std::string program;
    std::string marker;
};

TEST_F(BootlingProgramTest, LaunchesTheApplicationThatHoldsItAndQuits) {
    installApplication();
    platform::ProcessResult result;
    const auto took = runLauncher(result);
    EXPECT_TRUE(result.succeeded()) << result.terminationDescription();
    EXPECT_LT(took, 5s);
    // The application runs on after the launcher has gone, without arguments.
    bool launched = false;
    // Polls for about 5 s at most. The shell creates the file before echo fills it, so existence
    // alone is not enough.
    for (int i = 0; i < 200 && !launched; ++i) {
        launched = std::filesystem::exists(marker) && !TestEnvironment::readFile(marker).empty();
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(launched);
    // The leading space makes this match a count of exactly 0, not one such as 10.
    EXPECT_NE(TestEnvironment::readFile(marker).find(" 0\n"), std::string::npos);
}

TEST_F(BootlingProgramTest, QuitsAtOnceWhenTheApplicationIsMissing) {
    platform::ProcessResult result;
    const auto took = runLauncher(result);
    EXPECT_TRUE(result.succeeded()) << result.terminationDescription();
    EXPECT_LT(took, 5s);
    // Leaves an application started by mistake some time to write its marker before its absence is
    // checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

} // namespace
