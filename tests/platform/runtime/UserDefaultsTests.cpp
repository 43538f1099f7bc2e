#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using platform::UserDefaults;
using testsupport::TestEnvironment;

namespace {

std::string freshDefaultsPath() { return TestEnvironment::makeTempDir("defaults-") + "/app/defaults.json"; }

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
        defaults.remove("gone");
    }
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
    EXPECT_FALSE(defaults.boolean("text"));
    EXPECT_FALSE(defaults.boolean("number"));
    EXPECT_FALSE(defaults.boolean("missing"));
    EXPECT_EQ(defaults.integer("text"), 0);
    EXPECT_EQ(defaults.integer("flag"), 0);
    EXPECT_EQ(defaults.integer("missing"), 0);
    EXPECT_EQ(defaults.string("number"), std::nullopt);
    EXPECT_EQ(defaults.array("text"), std::nullopt);
    EXPECT_EQ(defaults.dictionary("list"), std::nullopt);
    EXPECT_EQ(defaults.object("flag"), json(true));
}

TEST(UserDefaultsTest, InstancesOverOneFileSeeEachOthersWritesAndOutsideChanges) {
    const auto path = freshDefaultsPath();
    UserDefaults first(path);
    UserDefaults second(path);
    EXPECT_EQ(first.object("a"), std::nullopt);
    second.set("a", "from second");
    EXPECT_EQ(first.string("a"), "from second");
    first.set("b", 2);
    EXPECT_EQ(second.integer("b"), 2);
    EXPECT_EQ(second.string("a"), "from second");

    // Another process rewrites the file.
    TestEnvironment::writeFile(path, R"({"a": "from outside", "c": [1, 2]})");
    EXPECT_EQ(first.string("a"), "from outside");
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
        UserDefaults& defaults = t % 2 == 0 ? one : other;
        threads.emplace_back([&defaults] {
            for (int i = 0; i < kUpdates; ++i) {
                defaults.update("counter", [](const std::optional<json>& current) -> std::optional<json> {
                    // Read, pause, write: an update that let another in between would lose a count.
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                    return current ? current->get<long long>() + 1 : 1;
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(one.integer("counter"), kThreads * kUpdates);
    EXPECT_EQ(UserDefaults(path).integer("counter"), kThreads * kUpdates);
}

TEST(UserDefaultsTest, RegisteredFallbacksAnswerButAreNeverStored) {
    const auto path = freshDefaultsPath();
    UserDefaults defaults(path);
    defaults.registerDefaults(json{{"launchAtLogin", true}, {"name", "fallback"}, {"count", 7}});
    EXPECT_TRUE(defaults.boolean("launchAtLogin"));
    EXPECT_EQ(defaults.string("name"), "fallback");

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
    EXPECT_EQ(stored, (json{{"count", 8}}));
    EXPECT_EQ(UserDefaults(path).object("name"), std::nullopt);
}

TEST(UserDefaultsTest, ADamagedFileIsKeptAsideAndReadAsEmpty) {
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
        EXPECT_EQ(defaults.object("a"), std::nullopt);
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(path), std::string::npos) << report;

        const auto names = filesIn(fs::path(path).parent_path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("defaults.json.damaged-", 0), 0u) << names[0];
        EXPECT_EQ(TestEnvironment::readFile(fs::path(path).parent_path() / names[0]), content);

        defaults.set("a", 1);
        EXPECT_EQ(UserDefaults(path).integer("a"), 1);
        EXPECT_EQ(filesIn(fs::path(path).parent_path()).size(), 2u) << "the damaged copy stays";
    }
}

TEST(UserDefaultsTest, StandardDefaultsLiveUnderTheConfigFolderOfTheBundle) {
    const auto expected = TestEnvironment::configHome() + "/" + platform::Bundle::main().bundleIdentifier() +
                          "/defaults.json";
    EXPECT_EQ(UserDefaults::standard()->filePath(), expected);
    EXPECT_EQ(UserDefaults::standard(), UserDefaults::standard());
}
