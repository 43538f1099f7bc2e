/*
 * Checks that login items are found, added and removed by the path of the program they start. Some
 * tests go through the kit alone; others write .desktop files by hand and look at what the kit
 * makes of them. The autostart folder is removed before each test, so lookups and counts see just
 * what the test itself put there.
 */
#include "Vessamont_Connect/shares/LoginServiceKit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/desktop/LoginItems.h"
#include "support/TestEnvironment.h"

using testsupport::TestEnvironment;
using vessamont::LoginServiceKit;

namespace {

class LoginServiceKitTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove_all(platform::LoginItems::autostartDirectory()); }
};

TEST_F(LoginServiceKitTest, AddsFindsAndRemovesAnItemByPath) {
    const std::string path = "/opt/Some App/bin/tool";
    EXPECT_FALSE(LoginServiceKit::isExistLoginItem(path));
    ASSERT_TRUE(LoginServiceKit::addLoginItem(path));
    const auto item = LoginServiceKit::findLoginItem(path);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->program, path);
    // Another spelling of the same path is the same item.
    EXPECT_TRUE(LoginServiceKit::isExistLoginItem("/opt/Some App/./bin//tool"));
    // Already there: nothing is added.
    EXPECT_FALSE(LoginServiceKit::addLoginItem(path));
    // The refused second add left the folder as it was: one entry after two calls.
    EXPECT_EQ(platform::LoginItems::entries().size(), 1u);

    ASSERT_TRUE(LoginServiceKit::removeLoginItem(path));
    EXPECT_FALSE(LoginServiceKit::isExistLoginItem(path));
    // A second removal finds nothing and reports false, so true means that an item really went.
    EXPECT_FALSE(LoginServiceKit::removeLoginItem(path));
}

TEST_F(LoginServiceKitTest, RemovesEveryItemOfThePathAndLeavesOthers) {
    const std::string folder = platform::LoginItems::autostartDirectory();
    TestEnvironment::writeFile(folder + "/one.desktop", "[Desktop Entry]\nExec=/usr/bin/tool\n");
    // The quotes and the extra argument do not matter: the match is on the program, here
    // /usr/bin/tool, and not on the whole Exec text.
    TestEnvironment::writeFile(folder + "/two.desktop", "[Desktop Entry]\nExec=\"/usr/bin/tool\" --x\n");
    TestEnvironment::writeFile(folder + "/other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");

    ASSERT_TRUE(LoginServiceKit::removeLoginItem("/usr/bin/tool"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/one.desktop"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/two.desktop"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/other.desktop"));
}

TEST_F(LoginServiceKitTest, HiddenEntriesAndEmptyPathsAreNoItems) {
    const std::string folder = platform::LoginItems::autostartDirectory();
    // The file exists and its Exec names the path, but Hidden=true makes it count as absent.
    TestEnvironment::writeFile(folder + "/off.desktop", "[Desktop Entry]\nExec=/usr/bin/off\nHidden=true\n");
    EXPECT_FALSE(LoginServiceKit::findLoginItem("/usr/bin/off").has_value());
    EXPECT_FALSE(LoginServiceKit::findLoginItem("").has_value());
    EXPECT_FALSE(LoginServiceKit::addLoginItem(""));
    EXPECT_FALSE(LoginServiceKit::addLoginItem("relative/tool"));
    // Adding a hidden one's path makes a visible item.
    ASSERT_TRUE(LoginServiceKit::addLoginItem("/usr/bin/off"));
    EXPECT_TRUE(LoginServiceKit::isExistLoginItem("/usr/bin/off"));
}

} // namespace
