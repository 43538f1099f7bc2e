/*
 * Checks a key-value store kept in one JSON file: typed reads, fallbacks, sharing between
 * instances, threads and processes, and what happens when the file is damaged, unreadable or
 * cannot be written. Most tests take a fresh path, act through one or more instances, and then
 * compare three views: the same instance, a new instance over the same path, and the raw file. The
 * folder's listing is compared too, since a write goes through a temporary file that must not stay
 * behind. Process-wide limits are lowered for short scopes to make reads and writes fail on
 * purpose.
 */
#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using platform::UserDefaults;
using testsupport::TestEnvironment;

namespace {

// Only the outer folder is made; "app" does not exist yet, so the first store has to create it.
std::string freshDefaultsPath() { return TestEnvironment::makeTempDir("defaults-") + "/app/defaults.json"; }

// The files of the folder, but for the lock file that writers share.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "defaults.json.lock") {
            names.push_back(entry.path().filename().string());
        }
    }
    // A directory is listed in no particular order, so the names are sorted for comparing.
    std::sort(names.begin(), names.end());
    return names;
}

// Lowers a soft limit of the process for the scope.
class ScopedLimit {
public:
    // Only the soft limit is changed. The hard limit stays as it was, which lets a process without
    // privileges raise the soft one again in the destructor.
    ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
        ::getrlimit(resource_, &before_);
        rlimit lowered = before_;
        lowered.rlim_cur = soft;
        ::setrlimit(resource_, &lowered);
    }
    ~ScopedLimit() { ::setrlimit(resource_, &before_); }
    // A copy would restore the limit a second time, perhaps after another scope had set its own.
    ScopedLimit(const ScopedLimit&) = delete;
    ScopedLimit& operator=(const ScopedLimit&) = delete;

private:
    int resource_;
    rlimit before_{};
};

} // namespace

TEST(UserDefaultsTest, TypedValuesSurviveANewInstanceOverTheSameFile) {
    const auto path = freshDefaultsPath();
    {
        UserDefaults defaults(path);
        defaults.set("text", "Vessamont \"quoted\" \\ é");
        defaults.set("flag", true);
        defaults.set("count", 42);
        defaults.set("list", json::array({"a", 1, false}));
        defaults.set("dict", json{{"k", "v"}, {"n", 2}});
        defaults.set("gone", "x");
        // Stored and then removed, to show that a removal reaches the file too and not just the
        // instance's memory.
        defaults.remove("gone");
    }
    // The first instance is gone by now, so each value below must come from the file.
    UserDefaults again(path);
    EXPECT_EQ(again.string("text"), "Vessamont \"quoted\" \\ é");
    EXPECT_TRUE(again.boolean("flag"));
    EXPECT_EQ(again.integer("count"), 42);
    EXPECT_EQ(again.array("list"), json::array({"a", 1, false}));
    EXPECT_EQ(again.dictionary("dict"), (json{{"k", "v"}, {"n", 2}}));
    EXPECT_EQ(again.object("gone"), std::nullopt);
    // Written whole through a temporary file: only the defaults file is left in the folder.
    EXPECT_EQ(filesIn(fs::path(path).parent_path()), std::vector<std::string>{"defaults.json"});
    EXPECT_TRUE(json::parse(TestEnvironment::readFile(path)).is_object());
}

TEST(UserDefaultsTest, TypedGettersAnswerOnlyForTheirOwnType) {
    UserDefaults defaults(freshDefaultsPath());
    defaults.set("text", "true");
    defaults.set("number", 1);
    defaults.set("flag", true);
    defaults.set("list", json::array({1}));
    // Nothing is converted: neither the text "true" nor the number 1 is a boolean. A value of the
    // wrong type gives the same answer as a missing key: false, 0 or no value.
    EXPECT_FALSE(defaults.boolean("text"));
    EXPECT_FALSE(defaults.boolean("number"));
    EXPECT_FALSE(defaults.boolean("missing"));
    EXPECT_EQ(defaults.integer("text"), 0);
    EXPECT_EQ(defaults.integer("flag"), 0);
    EXPECT_EQ(defaults.integer("missing"), 0);
    EXPECT_EQ(defaults.string("number"), std::nullopt);
    EXPECT_EQ(defaults.array("text"), std::nullopt);
    EXPECT_EQ(defaults.dictionary("list"), std::nullopt);
    // The untyped getter returns whatever is stored, so it can tell a stored value from a missing
    // one.
    EXPECT_EQ(defaults.object("flag"), json(true));
}

TEST(UserDefaultsTest, InstancesOverOneFileSeeEachOthersWritesAndOutsideChanges) {
    const auto path = freshDefaultsPath();
    UserDefaults first(path);
    UserDefaults second(path);
    // This read comes before the other instance's write, so an instance that kept what it first
    // read would fail on the next lines.
    EXPECT_EQ(first.object("a"), std::nullopt);
    second.set("a", "from second");
    EXPECT_EQ(first.string("a"), "from second");
    // The write must add to what the file holds now. Writing out only this instance's own view
    // could drop the key that the second one stored.
    first.set("b", 2);
    EXPECT_EQ(second.integer("b"), 2);
    EXPECT_EQ(second.string("a"), "from second");

    // Another process rewrites the file.
    TestEnvironment::writeFile(path, R"({"a": "from outside", "c": [1, 2]})");
    EXPECT_EQ(first.string("a"), "from outside");
    // The outside version has no "b", so the key is gone: the new content replaces the old and is
    // not merged with it.
    EXPECT_EQ(first.object("b"), std::nullopt);
    EXPECT_EQ(second.array("c"), json::array({1, 2}));
}

TEST(UserDefaultsTest, ConcurrentAtomicUpdatesLoseNothing) {
    const auto path = freshDefaultsPath();
    UserDefaults one(path);
    UserDefaults other(path); // two instances over the file must not lose each other's updates
    constexpr int kThreads = 8;
    constexpr int kUpdates = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Even and odd threads use different instances, so a lock held inside one instance is not
        // enough to pass.
        UserDefaults& defaults = t % 2 == 0 ? one : other;
        threads.emplace_back([&defaults] {
            for (int i = 0; i < kUpdates; ++i) {
                defaults.update("counter", [](const std::optional<json>& current) -> std::optional<json> {
                    // Read, pause, write: an update that let another in between would lose a count.
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                    // With no stored value the count starts at 1, so 8 threads with 25 updates
                    // each must end at exactly 200.
                    return current ? current->get<long long>() + 1 : 1;
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(one.integer("counter"), kThreads * kUpdates);
    // A new instance confirms that the total is in the file and not only in the memory of the
    // first.
    EXPECT_EQ(UserDefaults(path).integer("counter"), kThreads * kUpdates);
}

TEST(UserDefaultsTest, RegisteredFallbacksAnswerButAreNeverStored) {
    const auto path = freshDefaultsPath();
    UserDefaults defaults(path);
    defaults.registerDefaults(json{{"launchAtLogin", true}, {"name", "fallback"}, {"count", 7}});
    EXPECT_TRUE(defaults.boolean("launchAtLogin"));
    EXPECT_EQ(defaults.string("name"), "fallback");

    // Starts with a value that update cannot pass in here, so an empty result proves that the
    // callback ran and got no stored value.
    std::optional<json> seenByUpdate = json("not called");
    defaults.update("count", [&](const std::optional<json>& current) -> std::optional<json> {
        seenByUpdate = current;
        return 8;
    });
    EXPECT_EQ(seenByUpdate, std::nullopt) << "update sees the stored value, not the fallback";
    EXPECT_EQ(defaults.integer("count"), 8);
    defaults.set("launchAtLogin", false);
    EXPECT_FALSE(defaults.boolean("launchAtLogin"));
    defaults.remove("launchAtLogin");
    EXPECT_TRUE(defaults.boolean("launchAtLogin")) << "the fallback answers again once the value is removed";

    const auto stored = json::parse(TestEnvironment::readFile(path));
    // "count" alone is in the file: the other fallbacks were not written, and the removed key left
    // nothing behind.
    EXPECT_EQ(stored, (json{{"count", 8}}));
    EXPECT_EQ(UserDefaults(path).object("name"), std::nullopt);
}

TEST(UserDefaultsTest, ADamagedFileIsKeptAsideAndReadAsEmpty) {
    // The binary row passes its length of 4 because the text begins with a NUL and would otherwise
    // come out empty.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"not JSON", "{\"a\": 1,"},
        {"not an object", "[1, 2, 3]"},
        {"binary", std::string("\x00\xff\xfe{", 4)},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        const auto path = freshDefaultsPath();
        TestEnvironment::writeFile(path, content);
        UserDefaults defaults(path);
        testing::internal::CaptureStderr();
        // The read brings the damage to light and must answer as if the file were empty, with a
        // message that names the path.
        EXPECT_EQ(defaults.object("a"), std::nullopt);
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(path), std::string::npos) << report;

        const auto names = filesIn(fs::path(path).parent_path());
        ASSERT_EQ(names.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the name open.
        EXPECT_EQ(names[0].rfind("defaults.json.damaged-", 0), 0u) << names[0];
        EXPECT_EQ(TestEnvironment::readFile(fs::path(path).parent_path() / names[0]), content);

        // After the damage the store begins again from nothing, which leaves two files: the new
        // one and the copy set aside.
        defaults.set("a", 1);
        EXPECT_EQ(UserDefaults(path).integer("a"), 1);
        EXPECT_EQ(filesIn(fs::path(path).parent_path()).size(), 2u) << "the damaged copy stays";
    }
}

// Only content that does not parse is damage: a file that cannot be read now may be fine. It stays
// where it is, the registered values answer, and nothing is written over it.
TEST(UserDefaultsTest, AFileThatCannotBeReadIsKeptAndTheFallbacksAnswer) {
    {
        SCOPED_TRACE("a folder in the file's place");
        const auto path = freshDefaultsPath();
        // Reading a folder as a file fails for root as well, which taking away read permission
        // would not achieve.
        fs::create_directories(path);
        TestEnvironment::writeFile(path + "/inside", "kept");
        UserDefaults defaults(path);
        defaults.registerDefaults(json{{"a", "fallback"}});
        testing::internal::CaptureStderr();
        EXPECT_EQ(defaults.string("a"), "fallback");
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(path + " cannot be read"), std::string::npos) << report;
        // A store must refuse to write when it could not read what is there, and the refused value
        // must not show in later reads either.
        EXPECT_FALSE(defaults.set("a", "new"));
        EXPECT_EQ(defaults.string("a"), "fallback");
        EXPECT_EQ(filesIn(fs::path(path).parent_path()), std::vector<std::string>{"defaults.json"});
        EXPECT_EQ(TestEnvironment::readFile(path + "/inside"), "kept");
    }
    {
        SCOPED_TRACE("no descriptor left");
        const auto path = freshDefaultsPath();
        const std::string content = R"({"a": "stored", "b": 2})";
        TestEnvironment::writeFile(path, content);
        UserDefaults defaults(path);
        defaults.registerDefaults(json{{"a", "fallback"}});
        // Capturing begins before the limit and is read after it, because the capture itself needs
        // to open a file.
        testing::internal::CaptureStderr();
        {
            // The lowest free descriptor is the first that may not be opened.
            const int lowestFree = ::dup(0);
            ::close(lowestFree);
            // The limit is one above the highest number allowed. If 0 to 4 are open, dup gives 5,
            // and a limit of 5 then blocks every new descriptor while the open ones go on working.
            ScopedLimit noMoreFiles(RLIMIT_NOFILE, static_cast<rlim_t>(lowestFree));
            EXPECT_EQ(defaults.string("a"), "fallback");
            EXPECT_FALSE(defaults.set("c", 3));
        }
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("cannot be read"), std::string::npos) << report;
        EXPECT_EQ(filesIn(fs::path(path).parent_path()), std::vector<std::string>{"defaults.json"});
        // The content is compared as text, so even a rewrite with the same values in another
        // layout would be noticed.
        EXPECT_EQ(TestEnvironment::readFile(path), content);

        // Once it can be read, a change keeps what the file holds.
        EXPECT_TRUE(defaults.set("c", 3));
        // The new key joins the two that were stored, and "a" is the stored text again rather than
        // the fallback: the earlier failure was not remembered as an empty file.
        EXPECT_EQ(json::parse(TestEnvironment::readFile(path)), (json{{"a", "stored"}, {"b", 2}, {"c", 3}}));
        EXPECT_EQ(defaults.string("a"), "stored");
    }
}

TEST(UserDefaultsTest, TemporariesOfKilledWritesAreRemovedAtStart) {
    const auto path = freshDefaultsPath();
    const auto folder = fs::path(path).parent_path().string();
    TestEnvironment::writeFile(path, R"({"a": 1})");
    // Half-written text under a temporary name must be deleted and must not be taken for the
    // defaults, so "a" stays 1.
    TestEnvironment::writeFile(path + ".tmp-Ab12Cd", "{\"a\": 2, \"hal");
    TestEnvironment::writeFile(path + ".tmp-Zz99Yy", "");
    // This ending has seven characters where those of the removed files have six, so a removal by
    // the ".tmp-" part alone would go too far. The temporary file of "other.json" must stay as
    // well.
    TestEnvironment::writeFile(path + ".tmp-notmine", "someone else's");
    TestEnvironment::writeFile(folder + "/other.json.tmp-Ab12Cd", "another file's");
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.integer("a"), 1);
    EXPECT_EQ(filesIn(folder),
              (std::vector<std::string>{"defaults.json", "defaults.json.tmp-notmine", "other.json.tmp-Ab12Cd"}));
}

// A change that cannot be saved (here: the file size limit, which holds for root too) is not kept
// in memory either: reads give what the next launch will see.
TEST(UserDefaultsTest, AChangeThatCannotBeSavedLeavesTheValueBefore) {
    const auto path = freshDefaultsPath();
    UserDefaults defaults(path);
    ASSERT_TRUE(defaults.set("kept", "before"));
    const std::string content = TestEnvironment::readFile(path);
    // By default this signal ends the process when a write passes the size limit. While it is
    // ignored, the write fails with an error that the store can report.
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    {
        // Eight bytes are fewer than either change needs, so both an overwrite and a new key fail
        // while saving.
        ScopedLimit tinyFiles(RLIMIT_FSIZE, 8);
        EXPECT_FALSE(defaults.set("kept", "after, and long enough not to fit"));
        EXPECT_FALSE(defaults.set("added", "a value that does not fit either"));
    }
    std::signal(SIGXFSZ, ignored);
    EXPECT_EQ(defaults.string("kept"), "before");
    EXPECT_EQ(defaults.object("added"), std::nullopt);
    EXPECT_EQ(TestEnvironment::readFile(path), content);
    EXPECT_EQ(UserDefaults(path).string("kept"), "before");
    EXPECT_EQ(filesIn(fs::path(path).parent_path()), std::vector<std::string>{"defaults.json"}) << "no temporary left";
    // The failures must not leave the store unusable: with the limit lifted, the same key can be
    // saved.
    EXPECT_TRUE(defaults.set("added", "now it fits"));
    EXPECT_EQ(UserDefaults(path).string("added"), "now it fits");
}

// Two processes writing one file: each change is made on what is on disk under the shared lock.
TEST(UserDefaultsTest, TwoProcessesWritingOneFileLoseNoKey) {
    const auto path = freshDefaultsPath();
    constexpr int kKeys = 300;
    const pid_t first = testsupport::ChildProcess::spawn(VESSAMONT_DEFAULTS_WRITER, {path, "first", std::to_string(kKeys)});
    const pid_t second = testsupport::ChildProcess::spawn(VESSAMONT_DEFAULTS_WRITER, {path, "second", std::to_string(kKeys)});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // Both writers are waited for before the file is read, so the comparison sees the finished
    // state and no child is left for other tests to trip over.
    for (const pid_t writer : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a store failed";
    }
    const auto stored = json::parse(TestEnvironment::readFile(path));
    // Two writers with 300 keys each make 600. The size rules out extra keys, and the loop rules
    // out wrong or missing ones.
    EXPECT_EQ(stored.size(), 2u * kKeys);
    for (int i = 0; i < kKeys; ++i) {
        // The default -1 equals no index, so a lost key fails the comparison instead of throwing.
        EXPECT_EQ(stored.value("first" + std::to_string(i), -1), i);
        EXPECT_EQ(stored.value("second" + std::to_string(i), -1), i);
    }
}

TEST(UserDefaultsTest, StandardDefaultsLiveUnderTheConfigFolderOfTheBundle) {
    const auto expected = TestEnvironment::configHome() + "/" + platform::Bundle::main().bundleIdentifier() +
                          "/defaults.json";
    EXPECT_EQ(UserDefaults::standard()->filePath(), expected);
    // Both calls must return the same shared instance, not two over the same file.
    EXPECT_EQ(UserDefaults::standard(), UserDefaults::standard());
}
