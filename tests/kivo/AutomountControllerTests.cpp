/*
 * Drives AutomountController against a UserDefaults object backed by a temporary defaults.json and
 * checks the JSON list kept under the key "automounts". Tests seed that key directly through
 * defaults_ or fill it through the controller, then compare it with literal JSON. share() builds
 * the volumes passed in and entry() the dictionaries expected back. stored() reads through the
 * UserDefaults object the controller shares, while onDisk() opens the file afresh, so a change
 * held only in memory would show up. The last test runs several controllers over one UserDefaults
 * from parallel threads.
 */
#include "KivoClientKit/AutomountController.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TestEnvironment.h"

using kivo::AutomountController;
using kivo::Volume;
using platform::UserDefaults;
using testsupport::TestEnvironment;
using Json = nlohmann::json;

namespace {

class AutomountControllerTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order, and each initializer uses the member before
    // it, so path_, defaults_ and controller_ must stay declared in that order.
    AutomountControllerTest()
        : path_(TestEnvironment::makeTempDir("automounts") + "/defaults.json"),
          defaults_(std::make_shared<UserDefaults>(path_)),
          controller_(defaults_) {}

    static std::shared_ptr<Volume> share(const std::string& name, const std::string& type, const std::string& path) {
        auto volume = std::make_shared<Volume>();
        volume->setName(name);
        volume->setConnectionType(type);
        volume->setMountPath(path);
        return volume;
    }

    static Json entry(const std::string& name, const std::string& type, const std::string& path) {
        return Json{{"amShareName", name}, {"amConnectionType", type}, {"amPath", path}};
    }

    // The optional keeps an absent key apart from a stored empty list, a difference that several
    // tests rest on.
    std::optional<Json> stored() const { return defaults_->object("automounts"); }
    // What a fresh reader of the defaults file sees: the value has reached the disk.
    std::optional<Json> onDisk() const { return UserDefaults(path_).object("automounts"); }

    std::string path_;
    std::shared_ptr<UserDefaults> defaults_;
    AutomountController controller_;
};

} // namespace

TEST_F(AutomountControllerTest, NothingStored) {
    EXPECT_FALSE(controller_.autoMounts().has_value());

    // Removing from an absent key must not create an empty list as a side effect.
    controller_.removeAutomount(*share("Media", "smb", "/Volumes/Media"));
    EXPECT_FALSE(stored().has_value()) << "a removal leaves the key absent";

    controller_.addAutomount(*share("Media", "smb", "/Volumes/Media"));
    EXPECT_EQ(stored(), Json::array({entry("Media", "smb", "/Volumes/Media")}));
    // Nothing is flushed between the add and this read, so addAutomount must have written the file
    // by the time it returns.
    EXPECT_EQ(onDisk(), Json::array({entry("Media", "smb", "/Volumes/Media")}));
}

TEST_F(AutomountControllerTest, ValueOfTheWrongForm) {
    // The second form is a well-formed entry that is not wrapped in a list, so the check has to
    // look at the outer value and not just at its contents.
    const Json wrongForms[] = {
        "Media",
        entry("Media", "smb", "/Volumes/Media"),
        true,
    };
    for (const Json& wrong : wrongForms) {
        defaults_->set("automounts", wrong);
        EXPECT_FALSE(controller_.autoMounts().has_value()) << wrong;

        controller_.removeAutomount(*share("Media", "smb", "/Volumes/Media"));
        EXPECT_EQ(stored(), wrong) << "a removal changes nothing";

        // An add discards the malformed value and starts a new list: the result holds Docs alone,
        // even when the old value was a valid Media entry.
        controller_.addAutomount(*share("Docs", "nfs", "/Volumes/Docs"));
        EXPECT_EQ(stored(), Json::array({entry("Docs", "nfs", "/Volumes/Docs")})) << wrong;
    }
}

// An element that is not a dictionary of texts is skipped when reading and survives every change.
TEST_F(AutomountControllerTest, UnreadableElementsAreSkippedAndKept) {
    // Three ways to be unreadable: not a dictionary, a dictionary whose path is a number, and a
    // nested list.
    const Json unreadable[] = {1, Json{{"amShareName", "Media"}, {"amPath", 3}}, Json::array({"Media"})};
    for (const Json& odd : unreadable) {
        defaults_->set("automounts", Json::array({entry("Media", "smb", "/Volumes/Media"), odd}));
        const auto volumes = controller_.autoMounts();
        ASSERT_TRUE(volumes.has_value()) << odd;
        ASSERT_EQ(volumes->size(), 1u) << odd;
        EXPECT_EQ(volumes->front()->description(), "Media smb /Volumes/Media");

        // Traced through: [Media, odd] becomes [Media, odd, Docs] after the add and [odd, Docs]
        // after the removal, so the odd element also keeps its place.
        controller_.addAutomount(*share("Docs", "nfs", "/Volumes/Docs"));
        controller_.removeAutomount(*share("Media", "smb", "/Volumes/Media"));
        EXPECT_EQ(stored(), Json::array({odd, entry("Docs", "nfs", "/Volumes/Docs")})) << odd;
    }
}

// The second entry has no type and reads back as smb. Neither flag is part of a stored entry, so
// both are expected to be off on the volumes read.
TEST_F(AutomountControllerTest, ReadsEntriesInOrderWithFlagsOff) {
    defaults_->set("automounts", Json::array({entry("Media", "smb", "/Volumes/Media"),
                                              Json{{"amShareName", "Docs"}, {"amPath", "/Volumes/Docs"}},
                                              entry("Backup", "nfs", "/Volumes/Backup")}));
    const auto volumes = controller_.autoMounts();
    ASSERT_TRUE(volumes.has_value());
    ASSERT_EQ(volumes->size(), 3u);
    EXPECT_EQ((*volumes)[0]->description(), "Media smb /Volumes/Media");
    EXPECT_EQ((*volumes)[1]->description(), "Docs smb /Volumes/Docs");
    EXPECT_EQ((*volumes)[2]->description(), "Backup nfs /Volumes/Backup");
    for (const auto& v : *volumes) {
        EXPECT_FALSE(v->isAutoMountEnabled());
        EXPECT_FALSE(v->isMounted());
    }
}

// Adding does not look for an equal entry, so Media is stored twice, around Docs. A single removal
// then takes out both copies.
TEST_F(AutomountControllerTest, DuplicatesAreAddedAndRemovedTogether) {
    const auto media = share("Media", "smb", "/Volumes/Media");
    const auto docs = share("Docs", "nfs", "/Volumes/Docs");
    controller_.addAutomount(*media);
    controller_.addAutomount(*docs);
    controller_.addAutomount(*media);
    EXPECT_EQ(stored(), Json::array({entry("Media", "smb", "/Volumes/Media"), entry("Docs", "nfs", "/Volumes/Docs"),
                                     entry("Media", "smb", "/Volumes/Media")}));
    EXPECT_EQ(onDisk(), stored());

    controller_.removeAutomount(*media);
    EXPECT_EQ(stored(), Json::array({entry("Docs", "nfs", "/Volumes/Docs")}));
    controller_.removeAutomount(*docs);
    EXPECT_EQ(stored(), Json::array()) << "a removal of everything leaves an empty list, not none";
    EXPECT_EQ(onDisk(), Json::array());
    ASSERT_TRUE(controller_.autoMounts().has_value());
    EXPECT_TRUE(controller_.autoMounts()->empty());
}

// The three near misses differ in the case of the name, the case of the type and a trailing slash,
// and none of them may remove Media. A removal that matches nothing still rewrites the readable
// entries in full form: Docs gains the type smb and Old loses its extra key "x".
TEST_F(AutomountControllerTest, RemovalMatchesExactlyAndRewritesTheKeptEntries) {
    const Json original = Json::array({
        entry("Media", "smb", "/Volumes/Media"),
        Json{{"amShareName", "Docs"}, {"amPath", "/Volumes/Docs"}},                      // no type
        Json{{"amShareName", "Old"}, {"amConnectionType", "nfs"}, {"amPath", "/o"}, {"x", "y"}}, // extra key
    });
    defaults_->set("automounts", original);
    for (const auto& near : {share("media", "smb", "/Volumes/Media"), share("Media", "SMB", "/Volumes/Media"),
                             share("Media", "smb", "/Volumes/Media/")}) {
        controller_.removeAutomount(*near);
    }
    EXPECT_EQ(stored(), Json::array({entry("Media", "smb", "/Volumes/Media"), entry("Docs", "smb", "/Volumes/Docs"),
                                     entry("Old", "nfs", "/o")}));
    // The entry stored without a type reads back as smb, so it is removed by an smb share.
    controller_.removeAutomount(*share("Docs", "smb", "/Volumes/Docs"));
    EXPECT_EQ(stored(), Json::array({entry("Media", "smb", "/Volumes/Media"), entry("Old", "nfs", "/o")}));
}

TEST_F(AutomountControllerTest, StoredEmptyListStaysAList) {
    defaults_->set("automounts", Json::array());
    ASSERT_TRUE(controller_.autoMounts().has_value());
    EXPECT_TRUE(controller_.autoMounts()->empty());
    // Removing from an empty list must neither erase the key nor turn it into something other than
    // a list.
    controller_.removeAutomount(*share("Media", "smb", "/Volumes/Media"));
    EXPECT_EQ(stored(), Json::array());
    controller_.addAutomount(*share("Media", "smb", "/Volumes/Media"));
    EXPECT_EQ(stored(), Json::array({entry("Media", "smb", "/Volumes/Media")}));
}

// Each thread builds its own controller over the shared defaults_, so a lock private to one
// controller would not be enough: the read, change and write must be one step across controllers.
TEST_F(AutomountControllerTest, ConcurrentChangesLoseNoUpdate) {
    // Seeded entries that the removers take out while the adders append.
    constexpr int kThreads = 4;
    // Four threads of 30 make 120 entries per kind. Thread t handles t * 30 up to t * 30 + 29, for
    // example 60 to 89 for t = 2, so no two adders share a name.
    constexpr int kPerThread = 30;
    Json seeded = Json::array();
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        seeded.push_back(entry("Old" + std::to_string(i), "smb", "/Volumes/Old" + std::to_string(i)));
    }
    defaults_->set("automounts", seeded);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([this, t] {
            AutomountController controller(defaults_);
            for (int i = 0; i < kPerThread; ++i) {
                const std::string n = std::to_string(t * kPerThread + i);
                controller.addAutomount(*share("New" + n, "nfs", "/Volumes/New" + n));
            }
        });
        threads.emplace_back([this, t] {
            AutomountController controller(defaults_);
            for (int i = 0; i < kPerThread; ++i) {
                const std::string n = std::to_string(t * kPerThread + i);
                controller.removeAutomount(*share("Old" + n, "smb", "/Volumes/Old" + n));
            }
        });
    }
    // All threads must finish before the result is read and before the fixture they point into is
    // destroyed.
    for (auto& thread : threads) {
        thread.join();
    }

    const auto volumes = controller_.autoMounts();
    ASSERT_TRUE(volumes.has_value());
    std::set<std::string> names;
    for (const auto& v : *volumes) {
        names.insert(v->name());
    }
    // The set of names would hide duplicates, so the size of the list is checked too: 120 seeded,
    // 120 removed and 120 added leaves 120.
    EXPECT_EQ(volumes->size(), static_cast<std::size_t>(kThreads * kPerThread)) << "no duplicate, no loss";
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        EXPECT_TRUE(names.count("New" + std::to_string(i))) << "lost add " << i;
        EXPECT_FALSE(names.count("Old" + std::to_string(i))) << "lost removal " << i;
    }
}
