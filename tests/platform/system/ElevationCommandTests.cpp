/*
 * Checks how the program that runs administrator lines is chosen, from the setting and whether the
 * process is root, and when an installed runner is accepted. The resolution tests call
 * ElevationCommand directly with both inputs, so they need no particular user. Others set the
 * environment variable and execute a real AppleScript, using small recording programs to see what
 * was started. The runner test lays out files with real owners and modes, so it is skipped unless
 * run as root.
 */
#include "Platform/system/ElevationCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/runtime/Process.h"
#include "Platform/system/AppleScript.h"
#include "Platform/system/ShellQuote.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::AppleScript;
using platform::ElevationCommand;
using platform::ShellQuote;
using testsupport::ScopedEnvironmentVariable;
using testsupport::TestEnvironment;

namespace {

std::string adminLine(const std::string& command) {
    return "do shell script \"" + AppleScript::escapeForAppleScriptString(command) +
           "\" with administrator privileges\n";
}

// An executable that records that it ran, then runs its arguments.
std::string writeRecordingProgram(const std::string& folder, const std::string& name, const std::string& record) {
    const std::string program = folder + "/" + name;
    // The record is written before exec hands over to the arguments, so a call is noted even when
    // the command then fails.
    TestEnvironment::writeFile(program, "#!/bin/sh\necho ran >> " + ShellQuote::quote(record) + "\nexec \"$@\"\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

} // namespace

TEST(ElevationCommand, ResolvesTheSettingTheDefaultAndRoot) {
    struct Case {
        // An unset variable (nullopt) and an empty one are separate inputs that must resolve
        // alike.
        std::optional<std::string> setting;
        bool root;
        bool direct;
        std::optional<std::string> program;
        // True whenever no program was chosen through the setting, which includes root running
        // directly with no program at all.
        bool systemElevation;
    };
    // A setting that cannot be resolved gives neither a program nor direct running. So
    // "relative/elevate" as root does not fall back to running the lines directly, and a mistyped
    // setting is reported instead of silently ignored.
    const std::vector<Case> cases = {
        {std::nullopt, false, false, "/usr/bin/pkexec", true},
        {"", false, false, "/usr/bin/pkexec", true},
        {std::nullopt, true, true, std::nullopt, true},      // root: nobody to ask
        {"", true, true, std::nullopt, true},
        {"/opt/elevate", true, false, "/opt/elevate", false}, // a setting is used even as root
        {"/opt/elevate", false, false, "/opt/elevate", false},
        {"true", false, false, "/usr/bin/true", false},       // bare name: the system folders only
        {"ldconfig", false, false, "/usr/sbin/ldconfig", false},
        {"no-such-elevation-tool", false, false, std::nullopt, false},
        {"relative/elevate", true, false, std::nullopt, false},
        {"./true", false, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto label = c.setting.value_or("<unset>") + (c.root ? " as root" : " as a user");
        const auto command = ElevationCommand::resolve(c.setting, c.root);
        EXPECT_EQ(command.direct(), c.direct) << label;
        EXPECT_EQ(command.program(), c.program) << label;
        EXPECT_EQ(command.systemElevation(), c.systemElevation) << label;
    }
}

TEST(ElevationCommand, AProgramEarlierOnPathIsNeverUsed) {
    const std::string decoys = TestEnvironment::makeTempDir("decoys-");
    const std::string record = decoys + "/decoy-ran";
    // The first two names also exist in the system folders and must resolve there; the third
    // exists only among the decoys and must not resolve at all.
    for (const char* name : {"true", "pkexec", "decoy-admin"}) {
        writeRecordingProgram(decoys, name, record);
    }
    ScopedEnvironmentVariable path("PATH", decoys + ":/usr/bin:/bin");

    EXPECT_EQ(ElevationCommand::resolve(std::string("true"), false).program(), "/usr/bin/true");
    EXPECT_EQ(ElevationCommand::resolve(std::nullopt, false).program(), "/usr/bin/pkexec");

    // Through a script: a name found only on PATH is "not found", and nothing ran.
    ScopedEnvironmentVariable setting(ElevationCommand::kSetting, std::string("decoy-admin"));
    // Two files tell two failures apart: this marker would show that the line ran, and the record
    // that a decoy was started.
    const std::string marker = decoys + "/line-ran";
    auto script = AppleScript::make(adminLine("touch " + ShellQuote::quote(marker)));
    ASSERT_TRUE(script);
    const auto error = script->execute();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number, 127);
    EXPECT_EQ(error->message, "decoy-admin: command not found");
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(record));
}

// Run by the next test in a fresh copy of this program, whose standard output it reads.
TEST(ElevationCommand, DISABLED_RunsTwoAdministratorScripts) {
    // Two separate scripts are needed, since a single execution could not show whether the
    // announcement repeats.
    for (int run = 0; run < 2; ++run) {
        auto script = AppleScript::make(adminLine("true"));
        ASSERT_TRUE(script);
        EXPECT_EQ(script->execute(), std::nullopt);
    }
}

// The announcement is a process-wide once, so it is watched in a fresh process: no earlier test of
// this program can have spent it.
TEST(ElevationCommand, TheProgramUsedIsWrittenToStandardOutputOncePerProcess) {
    const std::string folder = TestEnvironment::makeTempDir("announce-");
    const std::string program = writeRecordingProgram(folder, "elevate", folder + "/calls");
    // Set before the child starts, because the fresh process takes the setting from the
    // environment it inherits.
    ScopedEnvironmentVariable setting(ElevationCommand::kSetting, program);
    // The link is resolved here, in the parent, so the path names this test program. Without the
    // first flag the DISABLED_ test would be skipped even though the filter selects it.
    const auto result = platform::Process::run(
        fs::read_symlink("/proc/self/exe").string(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=ElevationCommand.DISABLED_RunsTwoAdministratorScripts"});
    ASSERT_TRUE(result.succeeded()) << result.output;
    // Both scripts really went through the program, so a single announcement cannot be explained
    // by the second one not being elevated.
    EXPECT_EQ(TestEnvironment::readFile(folder + "/calls"), "ran\nran\n");
    const std::string line = "Administrator lines run through " + program + "\n";
    const auto first = result.output.find(line);
    ASSERT_NE(first, std::string::npos) << result.output;
    // Searching again from one character past the first match finds any repeat.
    EXPECT_EQ(result.output.find(line, first + 1), std::string::npos) << result.output;
}

TEST(ElevationCommand, TheInstalledRunnerIsRootsExecutableFileBesideTheBundleByItsCanonicalPath) {
    const std::string prefix = TestEnvironment::makeTempDir("installed-");
    // Sets the folder to mode 0755 explicitly, so that a rejected case fails for the reason in its
    // label and not because of the folder's own permissions.
    fs::permissions(prefix, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const std::string bundle = prefix + "/Example.app";
    fs::create_directories(bundle + "/Contents/MacOS");
    const std::string runner = prefix + "/" + std::string(ElevationCommand::kRunnerName);
    // The link lives in a different temporary folder with no runner in it. Looking beside the link
    // itself would find nothing, so the bundle path has to be resolved before its parent folder is
    // taken.
    const std::string link = TestEnvironment::makeTempDir("linked-") + "/Linked.app";
    fs::create_directory_symlink(bundle, link);

    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::string bundlePath;
        std::optional<std::string> expected;
    };
    // Clears whatever the previous case left, which may be a folder or a file with another owner,
    // so that each runner starts as a new file owned by the current user.
    const auto writeRunner = [&](fs::perms mode) {
        fs::remove_all(runner);
        TestEnvironment::writeFile(runner, "#!/bin/sh\n");
        fs::permissions(runner, mode);
    };
    const auto installed = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    // Order matters, because the cases share one prefix. The case that makes the folder writable
    // by others does not undo it, so a case expecting the runner to be found must come before it.
    // The modes differ from the accepted 0755 by one property at a time: group write, for example,
    // gives 0775.
    const std::vector<Case> cases = {
        {"none installed (a build folder)", [&] { fs::remove_all(runner); }, bundle, std::nullopt},
        {"installed by root", [&] { writeRunner(installed); }, bundle, runner},
        {"reached through a link to the bundle", [&] { writeRunner(installed); }, link, runner},
        {"not executable", [&] { writeRunner(fs::perms::owner_read | fs::perms::owner_write); }, bundle, std::nullopt},
        {"writable by its group", [&] { writeRunner(installed | fs::perms::group_write); }, bundle, std::nullopt},
        {"writable by anybody", [&] { writeRunner(installed | fs::perms::others_write); }, bundle, std::nullopt},
        {"a folder", [&] { fs::remove_all(runner); fs::create_directory(runner); }, bundle, std::nullopt},
        {"owned by another user", [&] { writeRunner(installed); ASSERT_EQ(::chown(runner.c_str(), 65534, 65534), 0); },
         bundle, std::nullopt},
        {"in a folder others may change",
         [&] { writeRunner(installed); fs::permissions(prefix, fs::perms::others_write, fs::perm_options::add); },
         bundle, std::nullopt},
        {"no such bundle", [] {}, prefix + "/Missing.app", std::nullopt},
    };
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the runner is trusted only when root owns it: needs root to lay out";
    }
    for (const auto& c : cases) {
        // Arranged immediately before its own check, since the next case overwrites the same
        // runner path.
        c.arrange();
        EXPECT_EQ(ElevationCommand::runnerBeside(c.bundlePath), c.expected) << c.label;
    }

    // Only the system's own elevation hands the lines to the runner: not a chosen program, not root.
    EXPECT_EQ(ElevationCommand::resolve(std::string("/opt/elevate"), false).installedRunner(), std::nullopt);
    EXPECT_EQ(ElevationCommand::resolve(std::nullopt, true).installedRunner(), std::nullopt);
}
