/*
 * Tests switching Spotlight indexing on and off for a share, using a shell script in place of
 * mdutil that records its arguments. The controller passes script source to a runner given by the
 * test: the default one really executes it, while scriptedRunner only records it and returns
 * prepared outcomes. Switching on with administrator rights erases the index, turns indexing on
 * and then reads the status report, and a failing step ends the sequence. What happened is judged
 * from the recorded runs, the new lines in the shared debug log and the alerts. The alert
 * presenter is shared as well, so the fixture sets it before a test and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KivoClientKit/Logger.h"
#include "KivoClientKit/SpotlightController.h"
#include "Platform/runtime/FileManager.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using kivo::SpotlightController;
using testsupport::TestEnvironment;

// Compared with the alert character by character, so it has to change together with the
// controller's text.
constexpr const char* kAlertText = "There was an error apptempting to index the SMB share";

// The debug log's lines written after construction, without their timestamps.
class LogLines {
public:
    // Draining first puts waiting lines into the file, so that its size marks the true start.
    // Otherwise lines from an earlier test could arrive later and be counted as new. A log file
    // that does not exist yet counts as empty.
    LogLines() {
        kivo::Logger::shared().drain();
        start_ = platform::FileManager::readBytes(kivo::Logger::shared().logFilePath()).value_or("").size();
    }
    // Reads the file afresh each time and returns everything since construction, so it can be
    // called repeatedly within a test.
    std::vector<std::string> lines() const {
        kivo::Logger::shared().drain();
        const std::string text = platform::FileManager::readBytes(kivo::Logger::shared().logFilePath()).value_or("");
        std::vector<std::string> out;
        // If the file has become shorter than the mark, this yields no lines instead of a position
        // past the end.
        std::size_t position = std::min(start_, text.size());
        while (position < text.size()) {
            std::size_t end = text.find('\n', position);
            // A last line without a line feed is still returned; the position then moves past the
            // end and the loop stops.
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string line = text.substr(position, end - position);
            // The timestamp is taken to end at the first blank, so only the text after it is kept.
            // A line without a blank is kept whole.
            const std::size_t blank = line.find(' ');
            out.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
            position = end + 1;
        }
        return out;
    }

private:
    std::size_t start_ = 0;
};

// A fake mdutil under the system root: each run's arguments go to a numbered file (NUL after
// each), "-s" prints the text of status-report, and fail-<first argument> makes that run fail.
class SpotlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = TestEnvironment::makeTempDir("mdutil-");
        // The script counts the files in this folder to number its runs, so the folder must exist
        // before the first one.
        fs::create_directories(folder_ + "/runs");
        // The first run finds no files and writes number 0, the next one writes 1. The arguments
        // are recorded before the failure check, so a failing run is listed too. Numbering by
        // count relies on runs following one another rather than overlapping.
        TestEnvironment::installFakeTool("/usr/bin/mdutil", "#!/bin/sh\n"
                                                            "dir='" + folder_ + "'\n"
                                                            "n=$(ls \"$dir/runs\" | wc -l)\n"
                                                            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/runs/$n\"\n"
                                                            "if [ -e \"$dir/fail$1\" ]; then echo boom >&2; exit 3; fi\n"
                                                            "if [ \"$1\" = -s ]; then cat \"$dir/status-report\"; fi\n"
                                                            "exit 0\n");
        // By default the status check succeeds; a test that wants another result replaces this
        // text.
        setStatusReport("/Volumes/Media:\n\tIndexing enabled. \n");
        presenter_ = std::make_shared<testsupport::RecordingAlertPresenter>();
        SpotlightController::setAlertPresenter(presenter_);
    }
    void TearDown() override {
        // The presenter is set on the class, not on an object, so without this it would stay in
        // place for later tests.
        SpotlightController::setAlertPresenter(nullptr);
    }

    void setStatusReport(const std::string& text) { TestEnvironment::writeFile(folder_ + "/status-report", text); }
    // Only the first argument is matched, so "-i" makes both "on" and "off" fail. The marker stays
    // for the rest of the test, and the next test starts with a new folder.
    void failRunsWith(const std::string& firstArgument) {
        TestEnvironment::writeFile(folder_ + "/fail" + firstArgument, "");
    }

    // Every mdutil run so far, in order, as its argument list.
    std::vector<std::vector<std::string>> mdutilRuns() const {
        std::vector<std::vector<std::string>> runs;
        // Stops at the first number without a file, which works because the runs are numbered from
        // 0 without gaps.
        for (std::size_t n = 0; fs::exists(folder_ + "/runs/" + std::to_string(n)); ++n) {
            const std::string bytes = TestEnvironment::readFile(folder_ + "/runs/" + std::to_string(n));
            std::vector<std::string> arguments;
            std::size_t position = 0;
            while (position < bytes.size()) {
                // The script ends each argument with NUL, so one is found for every argument.
                // "-i", "on" and a path give three entries, and blanks or line feeds inside an
                // argument do not split it.
                const std::size_t end = bytes.find('\0', position);
                arguments.push_back(bytes.substr(position, end - position));
                position = end + 1;
            }
            runs.push_back(arguments);
        }
        return runs;
    }

    // Tools are given the path below the test's system root, while the log lines name the share as
    // plain /Volumes/name.
    static std::string mountPoint(const std::string& name) { return TestEnvironment::sysroot() + "/Volumes/" + name; }

    // Replaces the script runner with one that records the scripts and answers from a list.
    std::shared_ptr<std::vector<std::string>> scriptedRunner(std::vector<SpotlightController::ScriptOutcome> outcomes) {
        // Both lists are shared pointers, because the runner may be copied: the copies use up one
        // common list of outcomes, and the test sees the recorded scripts.
        auto scripts = std::make_shared<std::vector<std::string>>();
        auto remaining = std::make_shared<std::vector<SpotlightController::ScriptOutcome>>(std::move(outcomes));
        runner_ = [scripts, remaining](const std::string& source) {
            scripts->push_back(source);
            // Once the prepared outcomes are used up, further scripts succeed, so a test lists
            // outcomes only as far as the one it cares about.
            if (remaining->empty()) {
                return SpotlightController::ScriptOutcome{true, std::nullopt};
            }
            auto outcome = remaining->front();
            remaining->erase(remaining->begin());
            return outcome;
        };
        return scripts;
    }

    std::string folder_;
    std::shared_ptr<testsupport::RecordingAlertPresenter> presenter_;
    // The default executes the scripts, so the fake mdutil really runs and its arguments pass
    // through actual quoting.
    SpotlightController::ScriptRunner runner_ = &SpotlightController::ScriptOutcome::run;
};

TEST_F(SpotlightTest, NameWithShellCharactersReachesMdutilAsOneArgument) {
    // The name passes through an AppleScript string and then a shell command, so it contains
    // characters that are special in one or both: quotes, a backslash, a semicolon, command
    // substitution and a wildcard.
    const std::string name = "it's \"Media\" \\ 1; $(id) `id` & *";
    LogLines log;

    EXPECT_TRUE(SpotlightController::enableSpotlightIndexingForShareWithAdmin(name, runner_));

    const std::vector<std::vector<std::string>> expected = {
        {"-E", mountPoint(name)}, {"-i", "on", mountPoint(name)}, {"-s", mountPoint(name)}};
    EXPECT_EQ(mdutilRuns(), expected);
    // front() on an empty list is undefined, so the test stops here if nothing was logged.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().front(), "attempting indexing on smb share /Volumes/" + name);
    EXPECT_TRUE(presenter_->alerts().empty());
}

// On the real root the scripts and the status check run the stand-in from the tools folder, its
// path one quoted word whatever the folder's name holds.
TEST_F(SpotlightTest, OnTheRealRootTheStandInRunsFromAQuotedToolsFolder) {
    const std::string tools = folder_ + "/Vessamont Connect.app/it's $(tools)";
    fs::create_directories(tools);
    // The copied script still contains the path of folder_, so its runs are recorded in the same
    // place as those of the installed one.
    fs::copy_file(TestEnvironment::sysroot() + "/usr/bin/mdutil", tools + "/mdutil");
    fs::permissions(tools + "/mdutil", fs::perms::owner_all);
    // With "/" as the root no prefix is added, so the expected mount point below is /Volumes/Media
    // itself.
    testsupport::ScopedEnvironmentVariable realRoot("VESSAMONT_SYSROOT", "/");
    testsupport::ScopedEnvironmentVariable toolsFolder("VESSAMONT_TOOLS", tools);
    auto scripts = std::make_shared<std::vector<std::string>>();
    // Records the source and also executes it, so both the script text and the resulting mdutil
    // runs can be checked.
    runner_ = [scripts](const std::string& source) {
        scripts->push_back(source);
        return kivo::ScriptOutcome::run(source);
    };

    EXPECT_TRUE(SpotlightController::enableSpotlightIndexingForShareWithAdmin("Media", runner_));

    const std::vector<std::vector<std::string>> expected = {
        {"-E", "/Volumes/Media"}, {"-i", "on", "/Volumes/Media"}, {"-s", "/Volumes/Media"}};
    EXPECT_EQ(mdutilRuns(), expected);
    // Two scripts but three mdutil runs: the status check does not go through the runner.
    ASSERT_EQ(scripts->size(), 2U);
    // The apostrophe in the folder name is written for the shell as '\'' and its backslash is
    // doubled again for the AppleScript string, so the script source contains '\\'' at that point.
    EXPECT_NE(scripts->front().find("'" + folder_ + "/Vessamont Connect.app/it'\\\\''s $(tools)/mdutil' -E"),
              std::string::npos)
        << scripts->front();
}

TEST_F(SpotlightTest, StatusReportDecidesTheResult) {
    struct Case {
        std::string report;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"/Volumes/Media:\n\tIndexing enabled. \n", true},
        {"/Volumes/Media:\n\tIndexing disabled. \n", false}, // "disabled" does not contain "enabled"
        {"/Volumes/Media:\n\tIndexing Enabled. \n", false},  // case-sensitive
        {"Indexing en\nabled.\n", true},                     // line feeds are removed first
        {"", false},
        {"\xff\xfe enabled", false}, // not UTF-8: counts as no report
    };
    for (const Case& c : cases) {
        // Only the report changes between the cases. Both scripts succeed each time, so the result
        // depends on the status text alone.
        setStatusReport(c.report);
        EXPECT_EQ(SpotlightController::enableSpotlightIndexingForShareWithAdmin("Media", runner_), c.enabled)
            << "report: " << c.report;
    }
}

TEST_F(SpotlightTest, FailingEraseIsLoggedAndAlertedAndStopsTheRun) {
    failRunsWith("-E");
    LogLines log;

    EXPECT_FALSE(SpotlightController::enableSpotlightIndexingForShareWithAdmin("Media", runner_));

    ASSERT_EQ(mdutilRuns().size(), 1U); // neither "-i on" nor the status check ran
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "attempting indexing on smb share /Volumes/Media");
    EXPECT_EQ(lines[1], "ERROR indexing smb share /Volumes/Media");
    // The wording in between comes from the script system, so only the start, the tool's own
    // "boom" and the ending are fixed.
    EXPECT_EQ(lines[2].rfind("ERROR apple script error message: ", 0), 0U) << lines[2];
    EXPECT_NE(lines[2].find("boom"), std::string::npos) << lines[2];
    // The exit status 3 of the fake tool comes back as the error number of the script.
    EXPECT_EQ(lines[2].substr(lines[2].size() - std::string(" error number: 3").size()), " error number: 3");
    EXPECT_EQ(presenter_->alerts(), std::vector<std::string>{kAlertText});
}

TEST_F(SpotlightTest, ScriptErrorsWhileSwitchingOn) {
    using Outcome = SpotlightController::ScriptOutcome;
    // An outcome's first value tells whether a script object could be made, its second holds the
    // script's error, if any. An error is logged and alerted only if it has a number and that
    // number is not -128, the one for a cancelled request. A missing message counts as empty text,
    // which leaves two blanks before "error number: 7".
    struct Case {
        std::string what;
        std::vector<Outcome> outcomes;
        std::size_t scriptsRun;
        std::vector<std::string> logged; // after the "attempting" line
        bool alerted;
    };
    const std::vector<Case> cases = {
        {"cancelled erase", {Outcome{true, platform::AppleScriptError{"User canceled.", -128}}}, 1, {}, false},
        {"cancelled switch-on",
         {Outcome{true, std::nullopt}, Outcome{true, platform::AppleScriptError{"User canceled.", -128}}},
         2,
         {},
         false},
        {"error without a number", {Outcome{true, platform::AppleScriptError{"odd", std::nullopt}}}, 1, {}, false},
        {"error without a message",
         {Outcome{true, platform::AppleScriptError{std::nullopt, 7}}},
         1,
         {"ERROR indexing smb share /Volumes/Media", "ERROR apple script error message:  error number: 7"},
         true},
        {"failing switch-on",
         {Outcome{true, std::nullopt}, Outcome{true, platform::AppleScriptError{"no index", 5}}},
         2,
         {"ERROR indexing smb share /Volumes/Media", "ERROR apple script error message: no index error number: 5"},
         true},
        {"no script object", {Outcome{false, std::nullopt}}, 1, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The presenter collects alerts over all the cases, so each case compares the increase and
        // not the total.
        auto before = presenter_->alerts().size();
        auto scripts = scriptedRunner(c.outcomes);
        LogLines log;

        EXPECT_FALSE(SpotlightController::enableSpotlightIndexingForShareWithAdmin("Media", runner_));

        // A count of 1 shows that the switch-on script was not started after the erase step had
        // failed.
        EXPECT_EQ(scripts->size(), c.scriptsRun);
        std::vector<std::string> expected = {"attempting indexing on smb share /Volumes/Media"};
        expected.insert(expected.end(), c.logged.begin(), c.logged.end());
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(presenter_->alerts().size() - before, c.alerted ? 1U : 0U);
    }
    EXPECT_TRUE(mdutilRuns().empty()); // no status check after a failed script
}

// The web page's request reports a failure once, itself: no alert, the reason in words.
TEST_F(SpotlightTest, ExplainedSwitchOnGivesTheReasonInsteadOfAnAlert) {
    EXPECT_EQ(SpotlightController::enableSpotlightIndexingExplained("Media", runner_).reason, "");
    EXPECT_TRUE(SpotlightController::enableSpotlightIndexingExplained("Media", runner_).enabled);

    // The scripts still succeed here, so the reason has to come from the status report.
    setStatusReport("/Volumes/Media:\n\tIndexing disabled.\n");
    auto enabling = SpotlightController::enableSpotlightIndexingExplained("Media", runner_);
    EXPECT_FALSE(enabling.enabled);
    EXPECT_NE(enabling.reason.find("does not report indexing as enabled"), std::string::npos) << enabling.reason;

    failRunsWith("-E");
    enabling = SpotlightController::enableSpotlightIndexingExplained("Media", runner_);
    EXPECT_FALSE(enabling.enabled);
    EXPECT_NE(enabling.reason.find("boom"), std::string::npos) << enabling.reason;
    // The tool's message ends with a line feed, which must not be carried over into the reason.
    EXPECT_NE(enabling.reason.back(), '\n');

    using Outcome = SpotlightController::ScriptOutcome;
    // Replaces the executing runner, so the failure set for "-E" above no longer matters. The
    // single outcome is used up by the next call.
    scriptedRunner({Outcome{true, platform::AppleScriptError{"User canceled.", -128}}});
    EXPECT_EQ(SpotlightController::enableSpotlightIndexingExplained("Media", runner_).reason, "The request was cancelled.");
    // A name that is not a share is refused here as well, with a result and no alert.
    EXPECT_FALSE(SpotlightController::enableSpotlightIndexingExplained("../x", runner_).enabled);
    EXPECT_TRUE(presenter_->alerts().empty());
}

TEST_F(SpotlightTest, NamesThatAreNotAShareRunNothing) {
    auto scripts = scriptedRunner({});
    LogLines log;
    // The length 7 is needed for the last name: without it the text would end at the NUL and
    // become "Media", which is a valid share name.
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                    std::string("../Macintosh HD"), std::string("Media\0x", 7)}) {
        EXPECT_FALSE(SpotlightController::enableSpotlightIndexingForShareWithAdmin(name, runner_)) << name;
        EXPECT_FALSE(SpotlightController::disableSpotlightIndexingForShare(name, runner_)) << name;
        // This method returns no result, so only the empty lists checked below show that it did
        // nothing.
        SpotlightController::enableSpotlightIndexingForShare(name, runner_);
    }
    // Neither a script nor a log line exists, so the name is refused before the "attempting" line
    // is written.
    EXPECT_TRUE(scripts->empty());
    EXPECT_TRUE(mdutilRuns().empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(presenter_->alerts().empty());
}

TEST_F(SpotlightTest, SwitchingOffReportsSuccessOnlyWithoutError) {
    {
        LogLines log;
        EXPECT_TRUE(SpotlightController::disableSpotlightIndexingForShare("Media", runner_));
        // Switching off takes a single run; the status report is not consulted.
        EXPECT_EQ(mdutilRuns(), (std::vector<std::vector<std::string>>{{"-i", "off", mountPoint("Media")}}));
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   "attempting removal of indexing from smb share with admin privileges/Volumes/Media",
                                   "success removing indexing from smb share with admin privileges/Volumes/Media"}));
    }
    // From here on "-i off" fails. Without the success line and the false result the failure would
    // go unnoticed, since neither an error line nor an alert is produced.
    failRunsWith("-i");
    LogLines log;
    EXPECT_FALSE(SpotlightController::disableSpotlightIndexingForShare("Media", runner_));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "attempting removal of indexing from smb share with admin privileges/Volumes/Media"});
    EXPECT_TRUE(presenter_->alerts().empty());
}

TEST_F(SpotlightTest, SwitchingOnWithoutCheck) {
    {
        LogLines log;
        // There is no return value and no status check, so the log is the only sign of success.
        SpotlightController::enableSpotlightIndexingForShare("Media", runner_);
        EXPECT_EQ(mdutilRuns(), (std::vector<std::vector<std::string>>{{"-i", "on", mountPoint("Media")}}));
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{"attempting indexing on smb share without admin privileges/Volumes/Media",
                                            "success indexing smb share without admin privileges/Volumes/Media"}));
    }
    failRunsWith("-i");
    LogLines log;
    SpotlightController::enableSpotlightIndexingForShare("Media", runner_);
    // After a failure the success line is simply absent; no error line takes its place.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"attempting indexing on smb share without admin privileges/Volumes/Media"});
    EXPECT_TRUE(presenter_->alerts().empty());
}

TEST_F(SpotlightTest, StoreFolderIsMadeOnlyBefore10_14) {
    const std::string folder = TestEnvironment::sysroot() + "/private/var/db/Spotlight-V100/Volumes/";
    // 11.4 counts as later than 10.14: the version test compares major and minor, not the minor
    // number alone (which would read 11.4 as older than 10.14).
    for (const char* version : {"10.14", "10.15", "11.4", "14.0"}) {
        testsupport::ScopedEnvironmentVariable os("VESSAMONT_OS_VERSION", version);
        // The runner does not execute anything, so an attempt to make the folder would show up as
        // a recorded script.
        auto scripts = scriptedRunner({});
        SpotlightController::createSpotlightV100Directories(runner_);
        EXPECT_TRUE(scripts->empty()) << version;
    }

    // The first version below the limit: the major numbers are equal and 13 is less than 14.
    testsupport::ScopedEnvironmentVariable os("VESSAMONT_OS_VERSION", "10.13");
    {
        // A runner that makes the folder, as the administrator line would.
        auto scripts = std::make_shared<std::vector<std::string>>();
        runner_ = [scripts](const std::string& source) {
            scripts->push_back(source);
            // The folder has to come into being here, because the second call below decides by its
            // existence whether to run a script.
            fs::create_directories(TestEnvironment::sysroot() + "/private/var/db/Spotlight-V100/Volumes");
            return SpotlightController::ScriptOutcome{true, std::nullopt};
        };
        LogLines log;
        SpotlightController::createSpotlightV100Directories(runner_);
        ASSERT_EQ(scripts->size(), 1U);
        EXPECT_NE(scripts->front().find("mkdir -p"), std::string::npos) << scripts->front();
        EXPECT_NE(scripts->front().find(TestEnvironment::sysroot() + "/private/var/db/Spotlight-V100/Volumes"),
                  std::string::npos);
        // The shell command ends with the closing quote, so the request for administrator rights
        // belongs to the AppleScript and not to the command.
        EXPECT_NE(scripts->front().find("\" with administrator privileges\n"), std::string::npos);
        EXPECT_TRUE(log.lines().empty());

        SpotlightController::createSpotlightV100Directories(runner_); // the folder exists now
        EXPECT_EQ(scripts->size(), 1U);
    }
    // Removes the folder again; otherwise the next call would find it and return without running
    // the failing script.
    fs::remove_all(TestEnvironment::sysroot() + "/private");

    // Here -128 is logged like any other error, unlike when indexing is switched on, where a
    // cancelled request stays silent.
    auto scripts = scriptedRunner({SpotlightController::ScriptOutcome{true, platform::AppleScriptError{"Not authorized", -128}}});
    LogLines log;
    SpotlightController::createSpotlightV100Directories(runner_);
    EXPECT_EQ(scripts->size(), 1U);
    // The message and the number are written as lines of their own, between an opening and a
    // closing line.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"error creating /private/var/db/Spotlight-V100/Volumes/",
                                                     "ERROR apple script error message remove temp files",
                                                     "Not authorized", "-128",
                                                     "ERROR end apple script error message"}));
}

} // namespace
