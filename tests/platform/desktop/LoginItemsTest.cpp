/*
 * Checks how a launcher inside an application bundle is registered to start at login through a
 * desktop entry in the autostart folder. setEnabled finds the launcher in the bundle by its
 * identifier and writes the entry; readEntry and entries parse such files back into a program path
 * and a hidden flag. Disabling keeps the file and marks it hidden. The tests share one
 * configuration folder, so the fixture clears the autostart directory before each of them.
 */
#include "Platform/desktop/LoginItems.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/TestEnvironment.h"

using platform::LoginItems;
using testsupport::TestEnvironment;

namespace {

// Ties the pieces together: it is the identifier in the launcher's Info.json, the argument to
// setEnabled and the base name of the .desktop file.
constexpr const char* kLauncherId = "com.example.Bootling";

// An application bundle laid out as the build does, with its launcher inside.
std::string makeApplicationBundle(bool withLauncher) {
    // The blank in "My Apps" is deliberate: it forces the program path through the quoting of the
    // Exec line.
    const std::string app = TestEnvironment::makeTempDir("apps") + "/My Apps/A.app";
    TestEnvironment::writeFile(
        app + "/Contents/Info.json",
        R"({"CFBundleIdentifier":"com.example.app","CFBundleName":"Example Connect","CFBundleExecutable":"A"})");
    TestEnvironment::writeFile(app + "/Contents/Resources/icons/hicolor/scalable/apps/com.example.app.svg", "<svg/>");
    if (withLauncher) {
        // The folder is called B.app, which matches neither the identifier nor the executable
        // Bootling, so the launcher can only be found by reading its Info.json.
        const std::string launcher = app + "/Contents/Library/LoginItems/B.app";
        TestEnvironment::writeFile(launcher + "/Contents/Info.json",
                                   std::string(R"({"CFBundleIdentifier":")") + kLauncherId +
                                       R"(","CFBundleName":"Bootling Helper","CFBundleExecutable":"Bootling"})");
        TestEnvironment::writeFile(launcher + "/Contents/MacOS/Bootling", "#!/bin/sh\n");
        chmod((launcher + "/Contents/MacOS/Bootling").c_str(), 0755);
    }
    // This is the outer application's path, which setEnabled takes; the launcher's path has to be
    // built from it.
    return app;
}

class LoginItemsTest : public ::testing::Test {
protected:
    // Runs before each test, so files left by an earlier one cannot affect the entry counts or the
    // checks that nothing was written. remove_all accepts a directory that does not exist.
    void SetUp() override { std::filesystem::remove_all(LoginItems::autostartDirectory()); }
};

TEST_F(LoginItemsTest, EnablingWritesAnAutostartEntryForTheLauncherAndDisablingHidesIt) {
    const std::string app = makeApplicationBundle(true);
    const std::string launcher = app + "/Contents/Library/LoginItems/B.app/Contents/MacOS/Bootling";
    const std::string file = TestEnvironment::configHome() + "/autostart/com.example.Bootling.desktop";
    ASSERT_EQ(LoginItems::entryPath(kLauncherId), file);

    ASSERT_TRUE(LoginItems::setEnabled(kLauncherId, true, app));
    auto entry = LoginItems::readEntry(file);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->program, launcher); // the path with its blank survives the quoting
    EXPECT_FALSE(entry->hidden);
    const std::string text = TestEnvironment::readFile(file);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Hidden=false\n"), std::string::npos);
    // Listed in the desktop's start-up settings as the application, with its icon, not as the launcher.
    EXPECT_NE(text.find("\nName=Example Connect\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" + app + "/Contents/Resources/icons/hicolor/scalable/apps/com.example.app.svg\n"),
              std::string::npos)
        << text;

    // Setting it again as it is leaves the file alone (no rewrite, no flush at every launch).
    const auto written = std::filesystem::last_write_time(file);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(LoginItems::setEnabled(kLauncherId, true, app));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // an atomic write would have made a new file
    // Complements the inode check: a rewrite in place would keep the inode but move the
    // modification time.
    EXPECT_EQ(std::filesystem::last_write_time(file), written);

    ASSERT_TRUE(LoginItems::setEnabled(kLauncherId, false, app));
    entry = LoginItems::readEntry(file);
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->hidden);
    // The program stays in the hidden entry, so the file still tells which launcher was switched
    // off.
    EXPECT_EQ(entry->program, launcher);
    EXPECT_NE(TestEnvironment::readFile(file).find("Hidden=true\n"), std::string::npos);
}

TEST_F(LoginItemsTest, RefusesWhatItCannotRegister) {
    const std::string withLauncher = makeApplicationBundle(true);
    const std::string without = makeApplicationBundle(false);
    // No launcher with that identifier in the bundle: enabling fails and writes nothing.
    EXPECT_FALSE(LoginItems::setEnabled(kLauncherId, true, without));
    // This bundle does have a launcher, but under another identifier, so the presence of one is
    // not enough.
    EXPECT_FALSE(LoginItems::setEnabled("com.example.Other", true, withLauncher));
    // The fixture removed the directory, so its absence shows that the refused calls did not even
    // create the folder.
    EXPECT_FALSE(std::filesystem::exists(LoginItems::autostartDirectory()));
    // Disabling what was never registered is no failure.
    EXPECT_TRUE(LoginItems::setEnabled(kLauncherId, false, without));
    // An identifier that would name a file elsewhere.
    for (const char* id : {"../evil", "a/b", "", ".hidden", "id with blank"}) {
        EXPECT_FALSE(LoginItems::setEnabled(id, true, withLauncher)) << id;
    }
    // Joined to the autostart folder, "../evil" would end up one level higher, as evil.desktop in
    // the configuration folder itself.
    EXPECT_FALSE(std::filesystem::exists(TestEnvironment::configHome() + "/evil.desktop"));
}

TEST_F(LoginItemsTest, ExecQuotingRoundTripsEveryCharacterOfAPath) {
    // These characters mean something in an Exec line or to a shell: quotes, dollar signs,
    // backticks and backslashes need escaping, and "%f" would be read as a field code if the
    // percent sign were written as it is.
    const std::string programs[] = {
        "/opt/Vessamont Connect.app/Contents/MacOS/Bootling",
        "/tmp/a\"b/c",
        "/tmp/$HOME/`id`/x",
        "/tmp/back\\slash/x",
        "/tmp/100%/x %f",
        "/tmp/semi;colon&amp|pipe",
    };
    for (const auto& program : programs) {
        // The same file is written again in each round, so a stale entry would show up as the
        // previous program.
        const std::string file = TestEnvironment::configHome() + "/autostart/round.desktop";
        ASSERT_TRUE(LoginItems::writeEntry(file, "round", program, false)) << program;
        const auto entry = LoginItems::readEntry(file);
        ASSERT_TRUE(entry.has_value()) << program;
        EXPECT_EQ(entry->program, program);
    }
    // A program that the entry cannot carry is refused.
    EXPECT_FALSE(LoginItems::writeEntry(TestEnvironment::configHome() + "/autostart/x.desktop", "x",
                                        "/tmp/line\nbreak", false));
    // A relative path is refused as well; the program must be given in full.
    EXPECT_FALSE(LoginItems::writeEntry(TestEnvironment::configHome() + "/autostart/x.desktop", "x",
                                        "relative/path", false));
}

TEST_F(LoginItemsTest, ReadsEntriesWrittenByOthers) {
    const std::string folder = LoginItems::autostartDirectory();
    // Only the command itself counts as the program: the flag and the field code after it are left
    // out of the result below.
    TestEnvironment::writeFile(folder + "/plain.desktop",
                               "[Desktop Entry]\nType=Application\nExec=/usr/bin/tool --flag %u\n");
    // The first Exec belongs to another group and must be passed over; taking the first match in
    // the file would give /usr/bin/no.
    TestEnvironment::writeFile(folder + "/other-group.desktop",
                               "[Other]\nExec=/usr/bin/no\n[Desktop Entry]\nExec=\"/usr/bin/yes\"\nHidden=true\n");
    TestEnvironment::writeFile(folder + "/no-exec.desktop", "[Desktop Entry]\nName=x\n");
    TestEnvironment::writeFile(folder + "/broken.desktop", "[Desktop Entry]\nExec=\"/unterminated\n");
    TestEnvironment::writeFile(folder + "/notes.txt", "[Desktop Entry]\nExec=/usr/bin/ignored\n");

    const auto entries = LoginItems::entries();
    // Five files give two entries: one has no Exec, one has an unclosed quote and one lacks the
    // .desktop suffix. ASSERT stops the test before the indexing below could run past the end.
    ASSERT_EQ(entries.size(), 2u);
    // other-group.desktop comes first although it was written second, so the order follows the
    // file names. Hidden entries are listed too, with their flag set.
    EXPECT_EQ(entries[0].program, "/usr/bin/yes");
    EXPECT_TRUE(entries[0].hidden);
    EXPECT_EQ(entries[1].program, "/usr/bin/tool");
    EXPECT_FALSE(entries[1].hidden);
}

} // namespace
