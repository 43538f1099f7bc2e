/*
 * Runs small shell scripts as child processes and checks what comes back: arguments, both output
 * streams, exit status or signal, time limits and detached launches. Nearly every test writes its
 * script through one helper, hands the path to a run or launch call, and compares the result's
 * fields. Some tests change state of the whole test process, such as a signal's handling or a
 * fixed descriptor, and put it back before checking. The detached tests also rely on no other
 * child being left over, because they ask for any child at all.
 */
#include "Platform/runtime/Process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::Process;
using platform::ProcessOptions;
using testsupport::TestEnvironment;

namespace {

// Each call makes a folder of its own, so scripts of the same name do not collide. The execute
// permission is needed because the file is started directly and the kernel finds the shell through
// its first line.
std::string script(const std::string& name, const std::string& body) {
    const std::string dir = TestEnvironment::makeTempDir("process-");
    const std::string path = dir + "/" + name;
    TestEnvironment::writeFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Prints every argument followed by a NUL byte, so blanks and line feeds stay visible.
std::vector<std::string> splitAtNul(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '\0') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Text after the last NUL is dropped. The script ends each argument with a NUL, so an empty
    // argument still gives an entry of its own.
    return parts;
}

} // namespace

TEST(Process, ArgumentsArriveUnchangedWithoutAShell) {
    const std::string echo = script("args", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done\n");
    // If any argument were read by a shell, one of the touch commands would create this file; its
    // absence is checked as well as the text.
    const std::string marker = TestEnvironment::root() + "/injected";
    const std::vector<std::string> arguments = {
        "two words", "it's", "say \"hi\"", "a;touch " + marker, "$HOME", "$(touch " + marker + ")",
        "`touch " + marker + "`", "back\\slash", "*", "", "line\nfeed", "  padded  ", "é€"};
    const auto result = Process::run(echo, arguments);
    ASSERT_TRUE(result.succeeded()) << result.terminationDescription();
    EXPECT_EQ(splitAtNul(result.output), arguments);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(Process, ReadsALargeOutputToTheEndBeforeWaiting) {
    // One MiB is more than a pipe holds by default, so the child blocks in its write until someone
    // reads. Waiting for the exit first would leave both sides stuck. The status 4 shows that the
    // exit code is still collected after the long read.
    const std::string big = script("big", "head -c 1048576 /dev/zero | tr '\\0' 'x'\nexit 4\n");
    const auto result = Process::run(big, {});
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 4);
    ASSERT_EQ(result.output.size(), 1048576u);
    EXPECT_EQ(result.output.find_first_not_of('x'), std::string::npos);
}

TEST(Process, CapturesLargeStandardErrorAndOutputTogether) {
    // Both streams exceed a pipe's buffer, error first: reading only one of them would stall.
    const std::string both =
        script("both", "head -c 300000 /dev/zero | tr '\\0' 'e' >&2\nhead -c 300000 /dev/zero | tr '\\0' 'o'\n");
    const auto result = Process::runWithOptions(both, {}, ProcessOptions{true, true});
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, std::string(300000, 'o'));
    EXPECT_EQ(result.errorOutput, std::string(300000, 'e'));
}

TEST(Process, ReportsHowTheProgramEnded) {
    struct Case {
        std::string body;
        bool started, exitedNormally;
        int status, signal;
        std::string description;
    };
    // In the script, $$ is the shell that was started, so the signal ends the very process being
    // waited for, not a helper of it.
    const std::vector<Case> cases = {
        {"exit 0\n", true, true, 0, 0, "exit 0"},
        {"exit 3\n", true, true, 3, 0, "exit 3"},
        {"kill -9 $$\n", true, false, -1, 9, "uncaught signal 9"},
        {"kill -TERM $$\n", true, false, -1, 15, "uncaught signal 15"},
    };
    for (const auto& c : cases) {
        const auto result = Process::run(script("end", c.body), {});
        EXPECT_EQ(result.started, c.started) << c.body;
        EXPECT_EQ(result.exitedNormally, c.exitedNormally) << c.body;
        // Only the field that applies is compared: the -1 status in the signal rows and the 0
        // signal in the exit rows are placeholders.
        if (c.exitedNormally) {
            EXPECT_EQ(result.exitStatus, c.status) << c.body;
        } else {
            EXPECT_EQ(result.terminationSignal, c.signal) << c.body;
        }
        EXPECT_EQ(result.terminationDescription(), c.description) << c.body;
        EXPECT_EQ(result.succeeded(), c.status == 0 && c.exitedNormally) << c.body;
    }
}

TEST(Process, AProgramThatCannotBeStartedIsNotStarted) {
    const std::string notExecutable = TestEnvironment::writeFile(TestEnvironment::root() + "/plain.txt", "text");
    // Without any execute bit the start is refused even for root, so the case holds whoever runs
    // the tests.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    // The bare name "sh" shows that PATH is not searched: a program has to be given by its path.
    for (const std::string& path : {TestEnvironment::root() + "/no/such/tool", notExecutable, std::string("sh")}) {
        const auto result = Process::run(path, {"x"});
        EXPECT_FALSE(result.started) << path;
        EXPECT_FALSE(result.succeeded()) << path;
        EXPECT_EQ(result.terminationDescription(), "not started") << path;
    }
}

TEST(Process, TheChildInheritsNoStrayDescriptorAndDefaultSignals) {
    // A descriptor opened without close-on-exec, parked where a shell would not put its own.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // The copy made by dup2 does not carry the close-on-exec flag, so 77 would stay open in the
    // new program unless it is closed on the way.
    ASSERT_EQ(::dup2(fd, 77), 77);
    ::close(fd);
    // An ignored signal stays ignored across exec, whereas a handler is reset. Ignoring SIGPIPE
    // here therefore reaches the script unless the child's signals are set back to default first.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);

    const std::string probe = script("probe",
                                     "if [ -e /proc/$$/fd/77 ]; then echo open; else echo closed; fi\n"
                                     "grep SigIgn /proc/$$/status\n");
    const auto result = Process::run(probe, {});
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(77);
    ASSERT_TRUE(result.succeeded());
    std::istringstream lines(result.output);
    std::string fdState, ignored;
    std::getline(lines, fdState);
    std::getline(lines, ignored);
    EXPECT_EQ(fdState, "closed");
    // The search starts at 7 to pass the label "SigIgn:". The rest is a hexadecimal mask in which
    // signal n is bit n - 1, so SIGPIPE, 13, is bit 12 or 0x1000.
    const auto mask = std::stoull(ignored.substr(ignored.find_first_of("0123456789abcdef", 7)), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << ignored;
}

TEST(Process, RunsFromSeveralThreadsAtOnce) {
    const std::string echo = script("echo", "printf '%s' \"$1\"\n");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it. Each of the
        // 40 runs has its own text, such as "2-7", so output that reached the wrong caller is
        // noticed. Mistakes are only counted here and checked after the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string text = std::to_string(t) + "-" + std::to_string(i);
                const auto result = Process::run(echo, {text});
                if (!result.succeeded() || result.output != text) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Process, LaunchDetachedOutlivesTheCallerInItsOwnSession) {
    const std::string out = TestEnvironment::makeTempDir("detached-") + "/stat";
    // The text is written under another name and then moved, so once the awaited file exists its
    // content is complete.
    const std::string tool = script("detached", "cat /proc/$$/stat > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n");
    ASSERT_TRUE(Process::launchDetached(tool, {out}));

    // The middle process is already reaped: we have no child left, so none can become a zombie.
    errno = 0;
    // With WNOHANG, a child still running would give 0 and a finished one its process id. Only
    // having no child at all gives -1 with ECHILD.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(out));
    const std::string stat = TestEnvironment::readFile(out);
    // The second field is the program's name in parentheses and may itself hold blanks or
    // brackets, so counting starts after the last ')'. Skipping two characters lands on the state,
    // followed by parent, group and session; the group is read only to get to the session.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    long parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    EXPECT_NE(parent, static_cast<long>(::getpid()));
    EXPECT_NE(session, static_cast<long>(::getsid(0)));
}

TEST(Process, LaunchDetachedReportsAProgramThatCannotStart) {
    // The failure must reach the caller as false, and the helper process must be reaped on this
    // path too.
    EXPECT_FALSE(Process::launchDetached(TestEnvironment::root() + "/missing-program", {}));
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Process, TimeLimitEndsTheWholeGroupAndCountsAsFailed) {
    // The child's helper keeps the pipe open: killing only the shell would leave the read waiting.
    const std::string hang = script("hang", "printf partial\nsleep 30 &\nsleep 30\n");
    ProcessOptions options;
    options.timeLimit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const auto result = Process::runWithOptions(hang, {}, options);
    const auto took = std::chrono::steady_clock::now() - start;
    // A run that was cut short still counts as started and keeps the output read so far; only its
    // success is denied.
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.output, "partial");
    // The bound lies far above the 300 ms limit to allow for a slow machine, yet well below the 30
    // seconds the script would sleep.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(Process, TimeLimitLeavesAQuickRunAlone) {
    const std::string quick = script("quick", "printf done\nexit 3\n");
    ProcessOptions options;
    options.timeLimit = std::chrono::seconds(10);
    const auto result = Process::runWithOptions(quick, {}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exitedNormally);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.output, "done");
}
