/*
 * Checks that script source is accepted only as "do shell script" lines and that the accepted
 * lines run in order and stop at the first failure. Most tests build source with plainLine and
 * adminLine, pass it to run, then judge the result by the returned error and by files the shell
 * commands left behind. Administrator lines go through a FakeAdmin program, which
 * VESSAMONT_ADMIN_COMMAND must name before the script executes. Its invocation count shows how
 * many times elevation was requested.
 */
#include "Platform/system/AppleScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/runtime/FileManager.h"
#include "Platform/system/ShellQuote.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::AppleScript;
using platform::FileManager;
using platform::ShellQuote;
using testsupport::ScopedEnvironmentVariable;
using testsupport::TestEnvironment;

namespace {

// The trailing newline lets callers join several results with + into one source, one script line
// each.
std::string plainLine(const std::string& command) {
    return "do shell script \"" + AppleScript::escapeForAppleScriptString(command) + "\"\n";
}

std::string adminLine(const std::string& command) {
    return "do shell script \"" + AppleScript::escapeForAppleScriptString(command) +
           "\" with administrator privileges\n";
}

// A stand-in for the administrator command: records each invocation, then runs its arguments
// without elevation (or refuses, like a cancelled prompt, with the given status).
struct FakeAdmin {
    std::string dir;
    std::string program;
    std::string invocations;

    // The behaviour text is shell code placed after the recording step, so even a refusing program
    // is counted. With the default, exec replaces the shell, and the exit status seen by the
    // caller is that of the command itself.
    explicit FakeAdmin(const std::string& behaviour = "exec \"$@\"\n") {
        dir = TestEnvironment::makeTempDir("admin-");
        invocations = dir + "/invocations";
        program = dir + "/fake-admin";
        TestEnvironment::writeFile(program, "#!/bin/sh\necho invoked >> " + ShellQuote::quote(invocations) +
                                                "\n" + behaviour);
        // The file is started as a program, so it needs the execute bit as well as its #! line.
        fs::permissions(program, fs::perms::owner_all);
    }
    // Each invocation appends one line, so newlines equal calls. The log does not exist until the
    // first call, and unreadable text counts as 0.
    int count() const {
        const auto text = FileManager::readUtf8(invocations);
        return text ? static_cast<int>(std::count(text->begin(), text->end(), '\n')) : 0;
    }
};

// A rejected source yields an empty error object instead of nullopt, so a test expecting success
// fails as well and does not mistake "never ran" for "ran cleanly".
std::optional<platform::AppleScriptError> run(const std::string& source) {
    auto script = AppleScript::make(source);
    EXPECT_TRUE(script) << source;
    return script ? script->execute() : platform::AppleScriptError{};
}

} // namespace

TEST(AppleScript, MakesScriptsOnlyOfShellScriptLines) {
    struct Case {
        std::string source;
        bool valid;
        std::vector<AppleScript::Line> lines;
    };
    // One bad line rejects the whole source, even after a good one. Blank lines yield no entry,
    // and spaces or a carriage return around a line are ignored. In the raw strings, backslash-n
    // and backslash-t decode to a real newline and tab, while the unknown escape \q is refused.
    const std::vector<Case> cases = {
        {"", true, {}},
        {"\n\n", true, {}},
        {"do shell script \"ls /\"", true, {{"ls /", false}}},
        {"do shell script \"a\" with administrator privileges\ndo shell script \"b\"\n", true,
         {{"a", true}, {"b", false}}},
        {"  do shell script \"x\"  \r\n", true, {{"x", false}}},
        {R"(do shell script "echo \"q\" \\ end")", true, {{R"(echo "q" \ end)", false}}},
        {R"(do shell script "a\nb\tc")", true, {{"a\nb\tc", false}}},
        {"display dialog \"hi\"", false, {}},
        {"do shell script \"unterminated", false, {}},
        {"do shell script \"ends in backslash\\", false, {}},
        {"do shell script \"a\" with administrator", false, {}},
        {"do shell script \"a\" extra", false, {}},
        {"do shell script \"a\"b\"", false, {}},
        {R"(do shell script "bad \q escape")", false, {}},
        {"do shell script \"ok\"\nsomething else\n", false, {}},
        {"do shell script ls", false, {}},
    };
    for (const auto& c : cases) {
        const auto script = AppleScript::make(c.source);
        ASSERT_EQ(script.has_value(), c.valid) << c.source;
        if (!script) {
            continue;
        }
        ASSERT_EQ(script->lines().size(), c.lines.size()) << c.source;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(script->lines()[i].command, c.lines[i].command) << c.source;
            EXPECT_EQ(script->lines()[i].administrator, c.lines[i].administrator) << c.source;
        }
    }
}

TEST(AppleScript, AnEmptyScriptSucceeds) { EXPECT_EQ(run(""), std::nullopt); }

TEST(AppleScript, StopsAtTheFirstFailingLineWithItsErrorAndStatus) {
    FakeAdmin admin;
    ScopedEnvironmentVariable setting("VESSAMONT_ADMIN_COMMAND", admin.program);
    // Both kinds of line go through the same steps, because callers must get the same error
    // details with or without elevation.
    for (const bool administrator : {false, true}) {
        const std::string dir = TestEnvironment::makeTempDir("steps-");
        const auto line = administrator ? adminLine : plainLine;
        const std::string source =
            line("echo one >> " + dir + "/ran; echo 'only a warning' >&2") +
            line("echo two >> " + dir + "/ran; printf 'cp: cannot stat x\\nsecond line\\n' >&2; exit 3") +
            line("echo three >> " + dir + "/ran");
        const auto error = run(source);
        ASSERT_TRUE(error) << administrator;
        // Only the failing line's error output is reported: the warning from the successful first
        // line is absent, and the final newline is dropped while the inner one stays.
        EXPECT_EQ(error->message, "cp: cannot stat x\nsecond line") << administrator;
        EXPECT_EQ(error->number, 3) << administrator;
        EXPECT_EQ(TestEnvironment::readFile(dir + "/ran"), "one\ntwo\n") << administrator;
    }
}

TEST(AppleScript, AdministratorLinesShareOneAuthorisation) {
    FakeAdmin admin;
    ScopedEnvironmentVariable setting("VESSAMONT_ADMIN_COMMAND", admin.program);
    const std::string dir = TestEnvironment::makeTempDir("once-");
    const std::string log = ShellQuote::quote(dir + "/order");
    const auto error = run(adminLine("echo a1 >> " + log) + adminLine("echo a2 >> " + log));
    EXPECT_EQ(error, std::nullopt);
    // Two adjacent administrator lines reach the program in a single call, so a user would be
    // prompted once.
    EXPECT_EQ(admin.count(), 1);
    EXPECT_EQ(TestEnvironment::readFile(dir + "/order"), "a1\na2\n");
}

TEST(AppleScript, MixedLinesKeepTheirOrder) {
    FakeAdmin admin;
    ScopedEnvironmentVariable setting("VESSAMONT_ADMIN_COMMAND", admin.program);
    const std::string dir = TestEnvironment::makeTempDir("mixed-");
    const std::string log = ShellQuote::quote(dir + "/order");
    const auto error = run(plainLine("echo p1 >> " + log) + adminLine("echo a1 >> " + log) +
                           adminLine("echo a2 >> " + log) + plainLine("echo p2 >> " + log) +
                           adminLine("echo a3 >> " + log));
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(TestEnvironment::readFile(dir + "/order"), "p1\na1\na2\np2\na3\n");
    // The runs are p1, then a1 with a2, then p2, then a3. Joining a3 to the first administrator
    // group would put it ahead of p2, so two calls are the fewest that keep the order.
    EXPECT_EQ(admin.count(), 2);
}

TEST(AppleScript, ARefusedAuthorisationIsUserCancelled) {
    for (const char* status : {"126", "127"}) {
        FakeAdmin admin("echo 'Error executing command as another user: Not authorized' >&2\nexit " + std::string(status) + "\n");
        ScopedEnvironmentVariable setting("VESSAMONT_ADMIN_COMMAND", admin.program);
        const std::string marker = admin.dir + "/ran";
        // Both lines touch the same marker, so its absence shows that neither the refused line nor
        // the plain line after it ran.
        const auto error = run(adminLine("touch " + marker) + plainLine("touch " + marker));
        ASSERT_TRUE(error) << status;
        EXPECT_EQ(error->number, AppleScript::kUserCancelled) << status;
        EXPECT_TRUE(error->message) << status;
        EXPECT_FALSE(fs::exists(marker)) << status;
        EXPECT_EQ(admin.count(), 1);
    }
}

TEST(AppleScript, AFailingLineWithStatus127IsNotMistakenForACancel) {
    FakeAdmin admin;
    ScopedEnvironmentVariable setting("VESSAMONT_ADMIN_COMMAND", admin.program);
    // Here the program does run the line, and the shell's own 127 for an unknown command comes
    // back. The same status in the refusal test means cancelled, so the status alone cannot
    // decide.
    const auto error = run(adminLine("/no/such/tool"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number, 127);
    EXPECT_NE(error->message->find("/no/such/tool"), std::string::npos) << *error->message;
}

TEST(AppleScript, AMissingAdministratorCommandRunsNoLine) {
    FakeAdmin admin;
    const std::string marker = admin.dir + "/ran";
    ScopedEnvironmentVariable path("PATH", admin.dir + ":/usr/bin:/bin"); // PATH is never searched
    // In order: a name that exists only in a PATH folder, a name found nowhere, an absolute path
    // without a file, and a relative path. The first would succeed if PATH were consulted, which
    // is why admin.dir is put at its front.
    for (const std::string& missing : std::vector<std::string>{"fake-admin", "no-such-admin-command", admin.dir + "/missing", "relative/fake-admin"}) {
        ScopedEnvironmentVariable setting("VESSAMONT_ADMIN_COMMAND", missing);
        const auto error = run(adminLine("touch " + marker));
        ASSERT_TRUE(error) << missing;
        EXPECT_EQ(error->number, 127) << missing;
        EXPECT_FALSE(fs::exists(marker)) << missing;
    }
    EXPECT_EQ(admin.count(), 0);
}

TEST(AppleScript, AwkwardPathsArriveAsOneArgument) {
    FakeAdmin admin;
    ScopedEnvironmentVariable setting("VESSAMONT_ADMIN_COMMAND", admin.program);
    const std::vector<std::string> names = {"it's here", "say \"hi\"", "back\\slash", "semi;colon $HOME `x`",
                                            "two  blanks", "new\nline"};
    for (const bool administrator : {false, true}) {
        const std::string dir = TestEnvironment::makeTempDir("awkward-");
        std::string source;
        for (const auto& name : names) {
            // Two layers of quoting apply: ShellQuote keeps the path one shell word, then the line
            // helper escapes the whole command for the script literal.
            const std::string command = "/usr/bin/touch " + ShellQuote::quote(dir + "/" + name);
            source += administrator ? adminLine(command) : plainLine(command);
        }
        ASSERT_EQ(run(source), std::nullopt) << administrator;
        // Comparing the complete sorted listing also catches wrong splits: "two  blanks" broken at
        // its spaces would leave a file called "two".
        auto expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(FileManager::listDirectory(dir), expected) << administrator;
    }
}

TEST(AppleScript, EscapingRoundTripsThroughMake) {
    // Mixes real control characters with the two-character text backslash-n inside the printf
    // format. Escaping must keep them distinct, or the format would come back holding a line
    // break.
    const std::string command = "printf '%s\\n' \"a \\\"b\\\"\" 'c\\d'\r\n\ttail";
    const auto script = AppleScript::make(adminLine(command));
    ASSERT_TRUE(script);
    ASSERT_EQ(script->lines().size(), 1u);
    EXPECT_EQ(script->lines()[0].command, command);
    EXPECT_TRUE(script->lines()[0].administrator);
}

// As root with no elevation program set there is nobody to ask: the administrator lines run in the
// process's own shell, with the same error reporting; a program that is set is still used.
TEST(AppleScript, AsRootWithoutASettingTheAdministratorLinesRunDirectly) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the direct rule applies only to a process running as root";
    }
    {
        ScopedEnvironmentVariable unset("VESSAMONT_ADMIN_COMMAND", std::nullopt);
        const std::string dir = TestEnvironment::makeTempDir("direct-");
        const std::string ran = ShellQuote::quote(dir + "/ran");
        const auto error = run(adminLine("id -u >> " + ran) + plainLine("echo plain >> " + ran) +
                               adminLine("echo failing >&2; exit 4") + adminLine("echo never >> " + ran));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "failing");
        EXPECT_EQ(error->number, 4);
        // The 0 is root's user id from the first line. The third line wrote only to standard
        // error, and the fourth was not reached.
        EXPECT_EQ(TestEnvironment::readFile(dir + "/ran"), "0\nplain\n");
    }
    FakeAdmin admin;
    ScopedEnvironmentVariable setting("VESSAMONT_ADMIN_COMMAND", admin.program);
    EXPECT_EQ(run(adminLine("true") + adminLine("true")), std::nullopt);
    EXPECT_EQ(admin.count(), 1);
}
