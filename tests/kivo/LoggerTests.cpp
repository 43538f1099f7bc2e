/*
 * Tests the logger that appends timestamped lines to a file in a home folder and sends the log to
 * a web view as a setDebugLog script call. File work runs on the logger's serial queue and the
 * sending on the main queue, so tests drain the logger before reading the file and run the main
 * loop before looking at recorded scripts. The fixture gives each test a temporary home, and its
 * helpers turn a recorded script back into JSON pairs. To measure the main thread's share of a
 * send, the global operator new is replaced by one that counts allocations per thread.
 */
#include "KivoClientKit/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Platform/web/ScriptCall.h"
#include "support/MainLoop.h"
#include "support/RecordingWebView.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"

using kivo::Logger;
using testsupport::TestEnvironment;

namespace {
// Being thread-local, the counter needs no lock, and what the log's queue allocates does not show
// up in the main thread's number.
thread_local std::size_t allocationsOnThisThread = 0;
} // namespace

// Counts what each thread allocates, so a test can tell how much work a queue's step did.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // this new is malloc, so delete is free
#endif
// Replaces the allocator for the whole test program; the library's default array form ends up here
// too. malloc(0) may return null without being out of memory, so a size of 0 asks for one byte and
// null can be taken as failure.
void* operator new(std::size_t size) {
    ++allocationsOnThisThread;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// Memory from the replaced new comes from malloc, so both this form and the sized one below must
// hand it to free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Matches 28 characters, as in 2021-03-04T17:05:09.123+0100; tests that cut the timestamp off a
// line rely on that length.
const std::string timestampPattern = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{4})";

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type bits, and a path that cannot be examined gives 0.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}


// A log of `lines` lines of 101 bytes: "L<7 digits> " and 91 x, each ending in a line feed.
std::string bigLog(int lines) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 101);
    char number[16];
    for (int i = 0; i < lines; ++i) {
        // Seven padded digits keep the lines equally long, 1 + 7 + 1 + 91 + 1 = 101 bytes, as long
        // as the number stays below ten million.
        std::snprintf(number, sizeof number, "L%07d ", i);
        text += number;
        text.append(91, 'x');
        text += '\n';
    }
    return text;
}

// Undoes the single-quoted string escaping of a script argument.
std::string unescapeScriptString(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == 'r') {
            out += '\r';
        } else if (next == 'u' && text.compare(i + 1, 4, "2028") == 0) {
            out += "\u2028";
            i += 4;
        } else if (next == 'u' && text.compare(i + 1, 4, "2029") == 0) {
            out += "\u2029";
            i += 4;
        } else {
            // Quotes and backslashes stand for themselves once the backslash before them is
            // dropped.
            out += next;
        }
    }
    return out;
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = TestEnvironment::makeTempDir("logger-");
        logPath_ = home_ + "/.vessamont.log";
    }

    // Waits for the creation job, so callers find the log file already made or kept and can
    // overwrite it without the job interfering.
    std::shared_ptr<Logger> makeLogger() {
        auto logger = Logger::make(home_);
        logger->setWebview(webview_);
        EXPECT_TRUE(logger->drain());
        return logger;
    }

    // Shows the file as it is now; lines still waiting on the queue are missing unless the logger
    // was drained first.
    std::string fileText() const { return TestEnvironment::readFile(logPath_); }

    // Asks for the log and returns the "logs" array that setDebugLog received.
    nlohmann::json sentLogs(Logger& logger) {
        const auto before = webview_->count();
        logger.syncFrontEnd();
        if (!testsupport::runMainUntil([&] { return webview_->count() > before; })) {
            ADD_FAILURE() << "setDebugLog was not called";
            return nullptr;
        }
        return logsOf(webview_->scripts().back());
    }

    static nlohmann::json logsOf(const std::string& script) {
        const std::string prefix = "setDebugLog('";
        const std::string suffix = "');";
        EXPECT_EQ(script.rfind(prefix, 0), 0U) << script;
        EXPECT_TRUE(script.ends_with(suffix)) << script;
        // EXPECT does not stop the function, so this check keeps the length subtraction below from
        // wrapping around when a script is shorter than the 13 + 3 characters of prefix and
        // suffix.
        if (script.size() < prefix.size() + suffix.size()) {
            return nullptr;
        }
        const auto argument = script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
        const auto payload = nlohmann::json::parse(unescapeScriptString(argument));
        EXPECT_EQ(payload.size(), 1U);
        return payload.at("logs");
    }

    std::string home_;
    std::string logPath_;
    std::shared_ptr<testsupport::RecordingWebView> webview_ = std::make_shared<testsupport::RecordingWebView>();
};

TEST_F(LoggerTest, CreationWritesTheSuccessLineAfterLinesSubmittedBeforeIt) {
    // Hold the queue back until the lines are submitted, so the creation job runs after them.
    auto queue = platform::DispatchQueue::makeSerial("test.logFileQueue", platform::QualityOfService::background);
    std::promise<void> gate;
    // This job occupies the serial queue until the gate opens, so whatever is submitted afterwards
    // piles up behind it in order.
    queue->async([opened = gate.get_future().share()] { opened.wait(); });
    auto logger = Logger::make(home_, queue);
    logger->addTextToLogFile("first");
    logger->addTextToLogFile("second");
    EXPECT_FALSE(std::filesystem::exists(logPath_));
    // Has to come before drain(), which waits for the queue that this gate is blocking.
    gate.set_value();
    ASSERT_TRUE(logger->drain());

    // The success line is expected last although the logger was made before both texts were added,
    // and neither text may be lost.
    const std::regex expected("^" + timestampPattern + " first\n" + timestampPattern + " second\n" + timestampPattern +
                              " SUCCESS creating log file\n$");
    EXPECT_TRUE(std::regex_match(fileText(), expected)) << fileText();
}

TEST_F(LoggerTest, CreationKeepsAnExistingLog) {
    TestEnvironment::writeFile(logPath_, "2021-03-04T17:05:09.123+0100 from last launch\n");
    auto logger = makeLogger();
    // No success line is added either: it belongs to a newly created file.
    EXPECT_EQ(fileText(), "2021-03-04T17:05:09.123+0100 from last launch\n");
}

// Missing parent folders are not created. The queue must still finish its work, so drain()
// succeeds although the line has nowhere to go.
TEST_F(LoggerTest, CreationFailureMakesNoFile) {
    const std::string missingHome = home_ + "/no/such/folder";
    auto logger = Logger::make(missingHome);
    logger->addTextToLogFile("lost");
    ASSERT_TRUE(logger->drain());
    EXPECT_FALSE(std::filesystem::exists(missingHome + "/.vessamont.log"));
}

// Earlier tests of this process may have used the shared log: whatever they wrote, it holds its
// creation's (or a clear's) success line and, whole, a line added now.
TEST_F(LoggerTest, SharedLogLivesInTheHomeFolder) {
    Logger& logger = Logger::shared();
    EXPECT_EQ(&logger, &Logger::shared());
    EXPECT_EQ(logger.logFilePath(), TestEnvironment::home() + "/.vessamont.log");
    // Process id and clock value tell this line from those of earlier runs. The mark consists of
    // letters, digits and blanks, so it can go into the regular expression below without escaping.
    const std::string mark = "shared log check " + std::to_string(::getpid()) + " " +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    logger.addTextToLogFile(mark);
    ASSERT_TRUE(logger.drain());
    const std::string text = TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log");
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)" + timestampPattern + " SUCCESS creating log file\n")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)" + timestampPattern + " " + mark + "\n"))) << text;
}

TEST_F(LoggerTest, AppendsOneTimestampedLinePerText) {
    auto logger = makeLogger();
    // Removes the success line, so the comparisons below can cover the whole file.
    TestEnvironment::writeFile(logPath_, "");
    // Neither a missing nor an empty text may leave a trace, not even a bare timestamp.
    logger->addTextToLogFile(std::nullopt);
    logger->addTextToLogFile("");
    ASSERT_TRUE(logger->drain());
    EXPECT_EQ(fileText(), "");

    logger->addTextToLogFile("abc");
    ASSERT_TRUE(logger->drain());
    const auto text = fileText();
    ASSERT_TRUE(std::regex_match(text, std::regex(timestampPattern + " abc\n"))) << text;
    const auto logs = sentLogs(*logger);
    // The first 28 characters are the timestamp. The pair of empty strings at the end is the empty
    // piece behind the last line feed.
    EXPECT_EQ(logs, nlohmann::json::parse(R"([[")" + text.substr(0, 28) + R"(","abc"],["",""]])"));

    // A text ending in a line feed leaves an empty line behind it.
    logger->addTextToLogFile("ends\n");
    ASSERT_TRUE(logger->drain());
    EXPECT_TRUE(std::regex_match(fileText(), std::regex(timestampPattern + " abc\n" + timestampPattern + " ends\n\n")));
}

// Lines are split at line feeds alone, then cut at their first blank; further blanks, tabs and
// carriage returns stay in the second half. For example, "t1 a\n\nt2 b c \n" has four pieces: "t1
// a", an empty one, "t2 b c " and the empty rest, hence four pairs.
TEST_F(LoggerTest, FileLinesBecomePairsCutAtTheFirstBlank) {
    struct Case {
        const char* file;
        const char* logs;
    };
    const Case cases[] = {
        {"", R"([["",""]])"},
        {"2021-03-04T17:05:09.123+0100 abc\n", R"([["2021-03-04T17:05:09.123+0100","abc"],["",""]])"},
        {"2021-03-04T17:05:09.123+0100 two  words", R"([["2021-03-04T17:05:09.123+0100","two  words"]])"},
        {"noblank", R"([["noblank",""]])"},
        {"t1 a\n\nt2 b c \n", R"([["t1","a"],["",""],["t2","b c "],["",""]])"},
        {" leading blank", R"([["","leading blank"]])"},
        {"t1 tab\there\r", "[[\"t1\",\"tab\\there\\r\"]]"},
    };
    auto logger = makeLogger();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TestEnvironment::writeFile(logPath_, c.file);
        EXPECT_EQ(sentLogs(*logger), nlohmann::json::parse(c.logs));
    }
}

TEST_F(LoggerTest, TextsReachTheFrontEndUnchanged) {
    auto logger = makeLogger();
    // The script's single-quoted argument holds exactly the compact JSON text.
    TestEnvironment::writeFile(logPath_, "a it's \"q\" \\");
    logger->syncFrontEnd();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return webview_->count() == 1; }));
    // Two layers of escaping meet here. A quote in the file becomes backslash and quote in the
    // JSON, and the script string then escapes both, giving three backslashes and the quote. The
    // file's single backslash becomes two, then four.
    EXPECT_EQ(webview_->scripts().back(), R"(setDebugLog('{\"logs\":[[\"a\",\"it\'s \\\"q\\\" \\\\\"]]}');)");

    TestEnvironment::writeFile(logPath_, "");
    // In this raw string the \n is a backslash and an n, which must not come back as a line feed.
    const std::string tricky = R"(it's "quoted" \ back\slash \n '' \\)";
    logger->addTextToLogFile(tricky);
    logger->addTextToLogFile("first line\nsecond part  here\nthird");
    logger->addTextToLogFile("bidi \u2028 separator");
    ASSERT_TRUE(logger->drain());
    const auto logs = sentLogs(*logger);
    // One entry for the first text, three for the text with two line feeds, one for the separator
    // text and one for the empty rest: 1 + 3 + 1 + 1 = 6.
    ASSERT_EQ(logs.size(), 6U) << logs.dump();
    EXPECT_EQ(logs[0][1], tricky);
    EXPECT_EQ(logs[1][1], "first line");
    // Later lines of a text carry no timestamp, so their own first word lands in the timestamp's
    // place.
    EXPECT_EQ(logs[2], nlohmann::json::parse(R"(["second","part  here"])"));
    EXPECT_EQ(logs[3], nlohmann::json::parse(R"(["third",""])"));
    EXPECT_EQ(logs[4][1], "bidi \u2028 separator");
    EXPECT_EQ(logs[5], nlohmann::json::parse(R"(["",""])"));
    // A text is never a format pattern.
    logger->addTextToLogFile("%s %n %d");
    ASSERT_TRUE(logger->drain());
    EXPECT_TRUE(fileText().ends_with(" %s %n %d\n"));
}

// The caller's thread (the main thread, for "getDebugLog") never reads the file: the read runs on
// the log's queue after what was queued before, and only the result comes to the main queue.
TEST_F(LoggerTest, TheLogIsReadOnTheLogsQueueNotByTheCaller) {
    auto queue = platform::DispatchQueue::makeSerial("test.logFileQueue", platform::QualityOfService::background);
    auto logger = Logger::make(home_, queue);
    logger->setWebview(webview_);
    ASSERT_TRUE(logger->drain());
    TestEnvironment::writeFile(logPath_, "at-the-call x\n");

    std::promise<void> gate;
    queue->async([opened = gate.get_future().share()] { opened.wait(); });
    logger->syncFrontEnd(); // returns with the queue held back
    // Changes the file after the request but before the queue can run. The answer below holds this
    // content, which shows that the read happens on the queue and not during the call.
    TestEnvironment::writeFile(logPath_, "when-read y\n");
    testsupport::runMainUntilIdle();
    EXPECT_EQ(webview_->count(), 0U) << "sent before the log's queue ran";
    gate.set_value();

    ASSERT_TRUE(testsupport::runMainUntil([&] { return webview_->count() == 1; }));
    EXPECT_EQ(logsOf(webview_->scripts().back()), nlohmann::json::parse(R"([["when-read","y"],["",""]])"));
}

TEST_F(LoggerTest, ClearSendsTheEmptiedLogThenWritesTheSuccessLine) {
    auto logger = makeLogger();
    ::testing::internal::CaptureStdout();
    logger->addTextToLogFile("old line");
    ASSERT_TRUE(logger->drain());
    logger->clearLogFile();
    // Capturing starts after the logger was made, so the expected output is just what the clear
    // and the send it triggers print.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return webview_->count() == 1; }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "clear log file\nGET THE LOGS!\n");
    // The log went out empty, so it was read between emptying the file and writing the success
    // line.
    EXPECT_EQ(logsOf(webview_->scripts().back()), nlohmann::json::parse(R"([["",""]])"));
    // The script can arrive while the success line is still to be written, so the queue is drained
    // before the file is read.
    ASSERT_TRUE(logger->drain());
    EXPECT_TRUE(std::regex_match(fileText(), std::regex(timestampPattern + " SUCCESS creating log file\n")))
        << fileText();
}

TEST_F(LoggerTest, AppendsKeepTheOrderOfSubmission) {
    auto logger = makeLogger();
    TestEnvironment::writeFile(logPath_, "");
    for (int i = 0; i < 50; ++i) {
        logger->addTextToLogFile("line " + std::to_string(i));
        // True for i = 5, 15, 25, 35 and 45, so five reads are mixed in among the appends.
        if (i % 10 == 5) {
            logger->syncFrontEnd(); // reads while appends are pending
        }
    }
    ASSERT_TRUE(logger->drain());
    // Delivers the five sends asked for above; otherwise sentLogs() further down could take one of
    // them for its own.
    testsupport::runMainUntilIdle();

    const auto text = fileText();
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        expected += timestampPattern + " line " + std::to_string(i) + "\n";
    }
    EXPECT_TRUE(std::regex_match(text, std::regex(expected))) << text;

    // From several threads: every line arrives, and each thread's lines stay in their order.
    TestEnvironment::writeFile(logPath_, "");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 25; ++i) {
                logger->addTextToLogFile("t" + std::to_string(t) + " " + std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(logger->drain());
    const auto logs = sentLogs(*logger);
    // Four threads with 25 lines each, plus the pair for the empty rest behind the last line feed.
    ASSERT_EQ(logs.size(), 101U);
    // Holds the number expected next from each thread. The threads may interleave freely, but
    // within one thread the numbers must rise without gaps.
    int next[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 100; ++i) {
        const std::string entry = logs[i][1];
        // An entry such as "t2 7" gives 2; the two assertions below check the range before it is
        // used as an index.
        const int t = entry[1] - '0';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 4);
        EXPECT_EQ(entry, "t" + std::to_string(t) + " " + std::to_string(next[t]++));
    }
}

TEST_F(LoggerTest, TimestampIsLocalTimeWithMillisecondsAndNumericOffset) {
    using namespace std::chrono;
    // 2021-03-04T16:05:09.123Z
    const system_clock::time_point time = sys_days{year{2021} / 3 / 4} + 16h + 5min + 9s + 123ms;
    // Half a second before the epoch, where the time count is negative. Milliseconds must be
    // counted up from the earlier whole second, 23:59:59 + 500 ms, and not cut off towards zero.
    const system_clock::time_point beforeEpoch = sys_days{year{1969} / 12 / 31} + 23h + 59min + 59s + 500ms;
    struct Case {
        const char* zone;
        system_clock::time_point time;
        const char* expected;
    };
    // POSIX zone strings count offsets westward, so CET-1 is one hour ahead of UTC: 16:05 becomes
    // 17:05 and is written +0100. The zone 3:30 gives 12:35 and -0330, and -5:45 gives 21:50 and
    // +0545. That row also moves the milliseconds to 999, which must not round up to the next
    // second.
    const Case cases[] = {
        {"CET-1", time, "2021-03-04T17:05:09.123+0100"},
        {"UTC0", time, "2021-03-04T16:05:09.123+0000"},
        {"<-0330>3:30", time, "2021-03-04T12:35:09.123-0330"},
        {"<+0545>-5:45", time + 999ms - 123ms, "2021-03-04T21:50:09.999+0545"},
        {"UTC0", beforeEpoch, "1969-12-31T23:59:59.500+0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        testsupport::ScopedEnvironmentVariable zone("TZ", std::string(c.zone));
        // Makes the C library take up the changed variable, as a conversion such as localtime_r
        // need not look at TZ by itself.
        tzset();
        EXPECT_EQ(Logger::timestamp(c.time), c.expected);
    }
    // The last zone's variable object has been destroyed by now, so this makes the library read TZ
    // as it stands after the loop.
    tzset();
}

// Neither an append nor a clear brings the removed file back, and a request for the log then sends
// nothing.
TEST_F(LoggerTest, DeletedLogDropsLinesUntilItIsMadeAgain) {
    auto logger = makeLogger();
    std::filesystem::remove(logPath_);
    logger->addTextToLogFile("lost");
    logger->clearLogFile();
    ASSERT_TRUE(logger->drain());
    EXPECT_FALSE(std::filesystem::exists(logPath_));
    logger->syncFrontEnd();
    // That nothing is sent cannot be waited for, so the main loop runs for a fixed time in which a
    // script would have shown up.
    testsupport::runMainFor(std::chrono::milliseconds(100));
    EXPECT_EQ(webview_->count(), 0U);
}

TEST_F(LoggerTest, LogThatIsNotUtf8DropsLinesUntilCleared) {
    auto logger = makeLogger();
    logger->addTextToLogFile("mine");
    ASSERT_TRUE(logger->drain());
    // Someone else appends bytes that are not UTF-8 behind the log's own last line.
    {
        std::ofstream out(logPath_, std::ios::binary | std::ios::app);
        out << "\xff\xfe\n";
    }
    const auto damaged = fileText();
    logger->addTextToLogFile("dropped");
    ASSERT_TRUE(logger->drain());
    // The file must stay byte for byte as the other writer left it: the new line is dropped and
    // the bad bytes are not repaired.
    EXPECT_EQ(fileText(), damaged);
    logger->syncFrontEnd();
    testsupport::runMainFor(std::chrono::milliseconds(100));
    EXPECT_EQ(webview_->count(), 0U);

    // Clearing empties the file, so the bad bytes are gone and appends work again.
    logger->clearLogFile();
    ASSERT_TRUE(logger->drain());
    logger->addTextToLogFile("after clearing");
    ASSERT_TRUE(logger->drain());
    EXPECT_TRUE(std::regex_match(fileText(), std::regex(timestampPattern + " SUCCESS creating log file\n" +
                                                        timestampPattern + " after clearing\n")))
        << fileText();
}

TEST_F(LoggerTest, RewriteOfTheSameSizeBySomeoneElseIsCheckedAgain) {
    auto logger = makeLogger();
    TestEnvironment::writeFile(logPath_, "");
    logger->addTextToLogFile("mine");
    ASSERT_TRUE(logger->drain());
    // Let the file's change time move on before the outside write (its clock is coarse).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string damaged = fileText();
    // Replaces the last character before the line feed, the e of "mine", with a byte that cannot
    // occur in UTF-8. The size stays the same, so it gives no hint of the change.
    damaged[damaged.size() - 2] = '\xff';
    {
        // Opening for both reading and writing does not truncate, so the bytes are overwritten in
        // place in the same file.
        std::fstream out(logPath_, std::ios::binary | std::ios::in | std::ios::out);
        out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    }
    ASSERT_EQ(fileText(), damaged);
    logger->addTextToLogFile("dropped");
    ASSERT_TRUE(logger->drain());
    EXPECT_EQ(fileText(), damaged);
}

TEST_F(LoggerTest, BytesThatAreNotUtf8InATextDoNotSpoilTheLog) {
    auto logger = makeLogger();
    TestEnvironment::writeFile(logPath_, "");
    // C3 opens a two-byte sequence, but 28 is a plain parenthesis and cannot continue it. The
    // stray byte is expected to become U+FFFD, written EF BF BD, while the parenthesis is kept.
    logger->addTextToLogFile("bad \xC3\x28 byte");
    logger->addTextToLogFile("next");
    ASSERT_TRUE(logger->drain());
    const auto logs = sentLogs(*logger);
    ASSERT_EQ(logs.size(), 3U) << logs.dump();
    EXPECT_EQ(logs[0][1], "bad \xEF\xBF\xBD( byte");
    EXPECT_EQ(logs[1][1], "next");
}

// Only a regular file at the path is the log: a FIFO would block the queue for good and a link
// would be written through. Anything else sends the lines to standard error, said once.
TEST_F(LoggerTest, WhatIsAtTheLogPathDecidesWhereLinesGo) {
    const std::string target = TestEnvironment::makeTempDir("elsewhere-") + "/target";
    // Each case puts something at the log path and states two outcomes: whether lines are appended
    // to it, and whether a clear leaves a new regular file there. The folder is the one case where
    // neither holds.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        bool isTheLog;
        bool clearReplacesIt;
    } cases[] = {
        {"regular file", [](const std::string& p) { TestEnvironment::writeFile(p, "old x\n"); }, true, true},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, true},
        {"symbolic link", [&target](const std::string& p) { std::filesystem::create_symlink(target, p); }, false,
         true},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(logPath_);
        // Written afresh in each round, so any write through the symbolic link would show as a
        // change of this text.
        TestEnvironment::writeFile(target, "target y\n");
        c.make(logPath_);
        webview_->clear();

        ::testing::internal::CaptureStderr();
        auto logger = makeLogger();
        logger->addTextToLogFile("first");
        logger->addTextToLogFile("second");
        // Kept for later instead of asserted at once, as a failed assertion would leave the test
        // with standard error still captured.
        const bool drained = logger->drain();
        const std::string errors = ::testing::internal::GetCapturedStderr();
        if (!drained) {
            // Let a queue stuck on the FIFO go before failing.
            ::close(::open(logPath_.c_str(), O_RDWR | O_NONBLOCK));
        }
        ASSERT_TRUE(drained) << "the log's queue is blocked";

        if (c.isTheLog) {
            EXPECT_TRUE(std::regex_match(fileText(), std::regex("old x\n" + timestampPattern + " first\n" +
                                                                timestampPattern + " second\n")))
                << fileText();
            EXPECT_EQ(errors.find("not a regular file"), std::string::npos) << errors;
        } else {
            const std::regex once("Logger: " + logPath_ + " is not a regular file; log lines go to standard error\n");
            // Counts the matches: two lines were added, but the notice may appear just once.
            EXPECT_EQ(std::distance(std::sregex_iterator(errors.begin(), errors.end(), once), std::sregex_iterator()), 1)
                << errors;
            EXPECT_TRUE(std::regex_search(errors, std::regex(timestampPattern + " first\n" + timestampPattern +
                                                             " second\n")))
                << errors;
            EXPECT_EQ(TestEnvironment::readFile(target), "target y\n");
            // Nothing that is not the log is sent as the log.
            logger->syncFrontEnd();
            // First lets the queue decide what to do with the request, then the loop below gives a
            // wrongly sent script time to arrive.
            ASSERT_TRUE(logger->drain());
            testsupport::runMainFor(std::chrono::milliseconds(50));
            EXPECT_EQ(webview_->count(), 0U);
        }

        // Clearing puts a new private file in place of a link or a FIFO; what a link named stays.
        const auto before = std::filesystem::symlink_status(logPath_).type();
        logger->clearLogFile();
        ASSERT_TRUE(logger->drain());
        if (c.clearReplacesIt) {
            ASSERT_TRUE(testsupport::runMainUntil([&] { return webview_->count() == 1; }));
            EXPECT_EQ(logsOf(webview_->scripts().back()), nlohmann::json::parse(R"([["",""]])"));
            // symlink_status does not follow links, so a link to a regular file would not pass as
            // one.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(logPath_)));
            EXPECT_EQ(modeOf(logPath_), 0600U);
            logger->addTextToLogFile("after clearing");
            ASSERT_TRUE(logger->drain());
            EXPECT_TRUE(std::regex_match(fileText(), std::regex(timestampPattern + " SUCCESS creating log file\n" +
                                                                timestampPattern + " after clearing\n")))
                << fileText();
        } else {
            testsupport::runMainFor(std::chrono::milliseconds(50));
            EXPECT_EQ(webview_->count(), 0U);
            // A folder stays where it is, and nothing is sent for it.
            EXPECT_EQ(std::filesystem::symlink_status(logPath_).type(), before);
        }
        EXPECT_EQ(TestEnvironment::readFile(target), "target y\n");
    }
}

TEST_F(LoggerTest, TheLogIsReadableByItsOwnerAlone) {
    auto logger = makeLogger();
    EXPECT_EQ(modeOf(logPath_), 0600U) << "a new log";

    // A log left by an earlier version, readable by all, is closed to others; its lines stay.
    std::filesystem::remove(logPath_);
    TestEnvironment::writeFile(logPath_, "kept z\n");
    // Sets the mode outright, so the starting point does not depend on the umask in force when the
    // file was written.
    ASSERT_EQ(::chmod(logPath_.c_str(), 0644), 0);
    auto again = makeLogger();
    EXPECT_EQ(modeOf(logPath_), 0600U);
    EXPECT_EQ(fileText(), "kept z\n");
}

// A large log is sent from its last whole lines, at most 2 MB of them.
TEST_F(LoggerTest, ALargeLogIsSentFromItsLastLinesWithinTwoMegabytes) {
    const std::string text = bigLog(100'000); // about 10 MB
    TestEnvironment::writeFile(logPath_, text);
    auto logger = makeLogger();
    const auto logs = sentLogs(*logger);
    ASSERT_TRUE(logs.is_array());

    // The longest tail of whole lines within the bound.
    const std::size_t limit = 2'000'000;
    // Finds the first line that starts within the last 2,000,000 bytes. The text has 10,100,000
    // bytes, so the search begins at 8,099,999, one byte before the bound, to include a line
    // starting exactly there. It meets the line feed at 8,100,098; the tail starts at 8,100,099
    // with L0080199 and has 19,801 lines or 1,999,901 bytes.
    const std::size_t start = text.find('\n', text.size() - limit - 1) + 1;
    const std::string tail = text.substr(start);
    ASSERT_LE(tail.size(), limit);
    // One more line of 101 bytes would go over the limit, so the tail is as long as whole lines
    // allow.
    ASSERT_GT(tail.size() + 101, limit);
    const auto lines = static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '\n'));
    ASSERT_EQ(logs.size(), lines + 1);
    EXPECT_EQ(logs[0][0], tail.substr(0, 8)) << "the first line is whole";
    EXPECT_EQ(logs[0][1], std::string(91, 'x'));
    EXPECT_EQ(logs[lines - 1][0], "L0099999");
    EXPECT_EQ(logs[lines], nlohmann::json::parse(R"(["",""])"));
}

// "getDebugLog" arrives on the main thread: the file is read and the whole call is made on the
// log's queue, so the main thread only hands the text over. Making the JSON of a 2 MB log takes
// tens of thousands of allocations; handing it over, a few.
TEST_F(LoggerTest, TheMainThreadOnlyHandsOverTheBuiltCall) {
    TestEnvironment::writeFile(logPath_, bigLog(100'000));
    auto logger = makeLogger();
    testsupport::runMainUntilIdle();

    logger->syncFrontEnd();
    // Waiting here does not run the main loop's work, so the hand-over is still to come and can be
    // measured alone. The long timeout leaves room for building the JSON.
    ASSERT_TRUE(logger->drain(std::chrono::minutes(2))); // read and built: only the main queue's step is left
    // Taken after the drain, so the difference covers just what this thread allocates while
    // running the main loop until the script is recorded.
    const std::size_t before = allocationsOnThisThread;
    ASSERT_TRUE(testsupport::runMainUntil([&] { return webview_->count() == 1; }));
    const std::size_t handOver = allocationsOnThisThread - before;
    EXPECT_LT(handOver, 100U);

    const std::string call = webview_->scripts().back();
    const nlohmann::json payload = {{"logs", logsOf(call)}};
    // Guards against passing with a small or empty log; with the limit of 2 MB, 19,802 entries are
    // expected.
    ASSERT_GT(payload.at("logs").size(), 19'000U);
    // Builds the call again from the parsed entries and compares the text, so the call made on the
    // queue must equal what ScriptCall gives for the same data.
    EXPECT_EQ(platform::ScriptCall::withJson("setDebugLog", payload), call);
}

TEST_F(LoggerTest, DrainFromTheLogsOwnQueueDoesNotWait) {
    std::promise<bool> result;
    // A job of the log's queue asks to drain: it must not wait for itself.
    auto queue = platform::DispatchQueue::makeSerial("test.drain", platform::QualityOfService::utility);
    auto logger2 = Logger::make(home_, queue);
    queue->async([&] { result.set_value(logger2->drain(std::chrono::seconds(2))); });
    auto answer = result.get_future();
    // Waits for one second while the drain was allowed two: a drain that waited for its own queue
    // would not have answered yet.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
    // From outside the queue the same logger drains normally, so the refusal above concerns just
    // calls from the queue itself.
    EXPECT_TRUE(logger2->drain());
}

} // namespace
