/*
 * Drives StartUp runs in surroundings made of lambdas, each noting its call in one list, so a test
 * can compare the whole course of a run or just the lines with one prefix. A run works on a queue
 * of its own while the test thread turns the main loop until the last push, syncNetworkInterfaces,
 * raises the completion count. Notes arrive from both threads, so one mutex guards the list and
 * the current shares; the plain settings are filled in before start(). The closing test leaves
 * runs aside and takes the stored automount flag directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shares/Share.h"
#include "Vessamont_Connect/shares/StartUp.h"
#include "support/MainLoop.h"

namespace {

using namespace std::chrono_literals;
using vessamont::Share;
using vessamont::StartUp;
using Events = std::vector<std::string>;

std::shared_ptr<Share> share(const std::string& name, const std::string& type, const std::string& mountPath,
                             bool automount, bool mounted) {
    auto s = std::make_shared<Share>();
    s->setName(name);
    s->setConnectionType(type);
    s->setMountPath(mountPath);
    s->setIsAutoMountEnabled(automount);
    s->setIsMounted(mounted);
    return s;
}

// The run's surroundings, each call noted in one list in the order it came (the run works on a
// queue of its own, the completion on the main thread).
class StartUpTest : public ::testing::Test {
protected:
    StartUp::Environment environment() {
        StartUp::Environment e;
        e.log = [this](const std::string& line) { note("log " + line); };
        e.showAppLoader = [this](const std::string& code) { note("loader " + code); };
        e.pingServer = [this] {
            note("ping");
            return serverAnswers;
        };
        e.setServerFound = [this](bool found) { note(std::string("serverFound ") + (found ? "true" : "false")); };
        e.listShares = [this] {
            note("list");
            // Called with the mutex free: it is not recursive, and in the overlapping test this
            // hook blocks until the other run arrives, whose notes need the mutex.
            if (onList) {
                onList();
            }
            std::lock_guard lock(mutex);
            // Only a listing fills `current`, so allShares answers with no list at all before the
            // first one.
            current = listed;
            return listed;
        };
        e.allShares = [this] {
            std::lock_guard lock(mutex);
            return current;
        };
        e.takeStartupWithAutomount = [this] {
            const bool was = flag.exchange(false);
            note(std::string("take flag ") + (was ? "true" : "false"));
            return was;
        };
        e.smbCredential = [this]() -> std::optional<kivo::Credential> {
            note("keychain");
            return credential;
        };
        e.mountSmbShare = [this](const std::string& name, const std::string& user, const std::string& password) {
            note("mount smb " + name + " user=" + user + " password=" + password);
            // A mount succeeds unless its key is in `failing`: the share name here, the mount path
            // for NFS.
            return std::find(failing.begin(), failing.end(), name) == failing.end();
        };
        e.mountNfsShare = [this](const std::string& path) {
            note("mount nfs " + path);
            return std::find(failing.begin(), failing.end(), path) == failing.end();
        };
        e.takeOutsideClickHold = [this] {
            note("hold");
            return vessamont::OutsideClickHold(holds);
        };
        // onMain is evaluated inside the call, so the noted suffix tells which thread the push
        // came on.
        e.syncAppData = [this] { note(onMain("syncAppData")); };
        e.syncShares = [this] { note(onMain("syncShares")); };
        e.getServices = [this] { note(onMain("getServices")); };
        e.syncNetworkInterfaces = [this] {
            note(onMain("syncNetworkInterfaces"));
            // Counted in the last push of a run, so a waiting test goes on only when the earlier
            // pushes are already in the list.
            ++completions;
        };
        e.mainQueue = platform::DispatchQueue::main();
        e.makeRunQueue = [] { return platform::DispatchQueue::makeSerial("test.startup.queue1"); };
        return e;
    }

    // Runs once on the main thread and waits for its completion.
    Events runOnce() {
        // The wait is for a count of exactly 1, so call this at most once in a test. A timeout is
        // an EXPECT, not an ASSERT, and the events so far are still returned for comparison.
        StartUp startUp(environment());
        startUp.start();
        EXPECT_TRUE(testsupport::runMainUntil([&] { return completions == 1; }, 10s));
        std::lock_guard lock(mutex);
        return events;
    }

    // Appends under the mutex, then adds " (held)" to a mount noted while the hold count is above
    // zero: "mount nfs tank/media" becomes "mount nfs tank/media (held)". Must not be called with
    // the mutex already locked.
    void note(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        if (event.rfind("mount ", 0) == 0 || event == "hold") {
            // Where the outside-click hold stands at each mount.
            events.back() += holds->load() > 0 && event != "hold" ? " (held)" : "";
        }
    }
    static std::string onMain(const std::string& name) {
        return name + (platform::DispatchQueue::isMainThread() ? " on main" : " off main");
    }
    // rfind with position 0 matches only at the start, so "mount " picks the mount calls and not
    // "log StartUp: mounting ...".
    Events only(const std::string& prefix) {
        std::lock_guard lock(mutex);
        Events out;
        for (const auto& e : events) {
            if (e.rfind(prefix, 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

    std::mutex mutex;
    Events events;
    bool serverAnswers = true;
    std::atomic<bool> flag{true};
    std::optional<kivo::Credential> credential;
    std::vector<std::shared_ptr<Share>> listed;
    std::optional<std::vector<std::shared_ptr<Share>>> current;
    std::vector<std::string> failing;
    std::function<void()> onList;
    std::shared_ptr<vessamont::OutsideClickHold::Count> holds = std::make_shared<vessamont::OutsideClickHold::Count>(0);
    std::atomic<int> completions{0};
};

// The five notes a run ends with, in order. The suffixes also pin the four pushes to the main
// thread.
const Events kCompletion = {"log StartUp: onRunComplete()", "syncAppData on main", "syncShares on main",
                            "getServices on main", "syncNetworkInterfaces on main"};

Events concat(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(StartUpTest, WithoutTheServerNothingIsListedTheFlagStaysAndTheFourPushesStillCome) {
    // The list is compared whole, so a "list", "take flag" or "hold" note would fail it. The flag
    // stays true because the run never gets as far as taking it.
    serverAnswers = false;
    EXPECT_EQ(runOnce(), concat({"log StartUp: run()", "loader LOADER_STARTUP_LOOKING_FOR_SERVER", "ping",
                                 "serverFound false", "log StartUp: did not find server"},
                                kCompletion));
    EXPECT_TRUE(flag);
}

TEST_F(StartUpTest, AutomountsMarkedUnmountedSharesInListOrderWithTheKeychainItem) {
    credential = kivo::Credential("nasuser", "s3cret");
    // Six records, three mount attempts: media by name over SMB, tank/media by path over NFS, and
    // private, which fails. The mounted, the unmarked and the afp record get only their "preparing
    // share" line. The two records named media show that the type, not the name, picks the mount
    // call.
    auto media = share("media", "smb", "", true, false);
    auto nfsMedia = share("media", "nfs", "tank/media", true, false);
    auto mountedAlready = share("Time Machine", "smb", "", true, true);
    auto notMarked = share("Équipe", "smb", "", false, false);
    auto failing_ = share("private", "smb", "", true, false);
    auto otherType = share("old", "afp", "", true, false);
    listed = {media, mountedAlready, notMarked, nfsMedia, failing_, otherType};
    failing = {"private"};

    // The keychain is asked again for each SMB share that is to be mounted, while one hold covers
    // the whole pass: "hold" is noted once, and the mounts after it are marked as held.
    const Events expected = concat(
        {"log StartUp: run()", "loader LOADER_STARTUP_LOOKING_FOR_SERVER", "ping", "serverFound true",
         "log StartUp: found server", "loader LOADER_STARTUP_SERVER_FOUND_LOADING_SHARES", "list", "take flag true",
         "loader LOADER_STARTUP_CHECKING_FOR_AUTOMOUNT_SHARES", "log StartUp: checking for automount shares", "hold",
         "loader LOADER_STARTUP_AUTOMOUNTING_SHARES",
         "log Share: preparing share: (media -  ", "keychain", "log StartUp: mounting smb share with creds: media",
         "mount smb media user=nasuser password=s3cret (held)",
         "log Share: preparing share: (Time Machine -  ",
         "log Share: preparing share: (Équipe -  ",
         "log Share: preparing share: (media -  tank/media", "log StartUp: mounting nfs share: media",
         "mount nfs tank/media (held)",
         "log Share: preparing share: (private -  ", "keychain", "log StartUp: mounting smb share with creds: private",
         "mount smb private user=nasuser password=s3cret (held)",
         "log Share: preparing share: (old -  "},
        kCompletion);
    EXPECT_EQ(runOnce(), expected);
    EXPECT_TRUE(media->isMounted());
    EXPECT_TRUE(nfsMedia->isMounted());
    EXPECT_FALSE(failing_->isMounted()); // a failed mount leaves the record as it was
    EXPECT_FALSE(notMarked->isMounted());
    EXPECT_EQ(holds->load(), 0) << "the hold was not given back";
    EXPECT_FALSE(flag);
}

TEST_F(StartUpTest, WithoutAKeychainItemSmbSharesMountWithEmptyCredentials) {
    listed = {share("media", "smb", "", true, false)};
    runOnce();
    EXPECT_EQ(only("mount "), Events{"mount smb media user= password= (held)"});
    EXPECT_EQ(only("log StartUp: mounting"), Events{"log StartUp: mounting smb share: media"});
}

TEST_F(StartUpTest, WithTheFlagClearedARunListsAndPushesButMountsNothing) {
    flag = false;
    listed = {share("media", "smb", "", true, false)};
    const Events seen = runOnce();
    EXPECT_EQ(only("mount "), Events{});
    EXPECT_EQ(only("loader "), (Events{"loader LOADER_STARTUP_LOOKING_FOR_SERVER",
                                       "loader LOADER_STARTUP_SERVER_FOUND_LOADING_SHARES"}));
    // Guards the next line: with fewer than five notes, end() - 5 would point before the start of
    // the list.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(Events(seen.end() - 5, seen.end()), kCompletion);
}

TEST_F(StartUpTest, WithoutAShareListTheHoldIsNeverTaken) {
    // No list to take (as before the first listing).
    auto environment_ = environment();
    // The listing still succeeds here; only the later question for the shares comes back without a
    // list. The run then stops at the checking step: no hold, and no AUTOMOUNTING loader.
    environment_.allShares = [] { return std::optional<std::vector<std::shared_ptr<Share>>>(); };
    StartUp startUp(environment_);
    startUp.start();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return completions == 1; }, 10s));
    EXPECT_EQ(only("hold"), Events{});
    EXPECT_EQ(only("loader "), (Events{"loader LOADER_STARTUP_LOOKING_FOR_SERVER",
                                       "loader LOADER_STARTUP_SERVER_FOUND_LOADING_SHARES",
                                       "loader LOADER_STARTUP_CHECKING_FOR_AUTOMOUNT_SHARES"}));
}

// Two page loads close together: both runs list side by side, and the stored flag lets only one of
// them mount.
TEST_F(StartUpTest, TwoOverlappingRunsAutomountOnce) {
    vessamont::AppData::setStartupWithAutomount(true);
    listed = {share("media", "smb", "", true, false)};
    std::mutex gate;
    std::condition_variable bothListing;
    int listing = 0;
    // A meeting point: the first run waits here until the second has come to list too. wait_for
    // gives up the gate while waiting, so the second can enter, and the 5 s limit keeps a run that
    // stays alone from hanging the test.
    onList = [&] {
        std::unique_lock lock(gate);
        ++listing;
        bothListing.notify_all();
        bothListing.wait_for(lock, 5s, [&] { return listing == 2; });
    };
    auto environment_ = environment();
    // The stored flag replaces the fixture's atomic here, as its read-and-clear is what has to let
    // only one run through.
    environment_.takeStartupWithAutomount = [] { return vessamont::AppData::takeStartupWithAutomount(); };
    // The records are shared between the runs, as the share list's are; each run gets its own copy
    // of the listing here so the second cannot skip the share because the first marked it mounted.
    environment_.allShares = [this] {
        std::vector<std::shared_ptr<Share>> copy;
        for (const auto& s : listed) copy.push_back(share(s->name(), s->connectionType(), "", true, false));
        return std::optional(copy);
    };
    StartUp first(environment_), second(environment_);
    first.start();
    second.start();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return completions == 2; }, 10s));
    EXPECT_EQ(listing, 2);
    EXPECT_EQ(only("mount "), Events{"mount smb media user= password= (held)"});
    EXPECT_FALSE(vessamont::AppData::startupWithAutomount());
}

// The stored one-shot: read and cleared in one update; a cleared or false flag stays as it is.
TEST(StartUpFlag, TakingTheFlagReadsAndClearsItOnce) {
    auto defaults = platform::UserDefaults::standard();
    struct Case {
        std::optional<nlohmann::json> stored;
        bool taken;
        std::optional<nlohmann::json> after;
    };
    // An absent or true-like value ends up as false. 0 already reads as false and stays 0, which
    // shows that taking a cleared flag does not store a new value.
    const Case cases[] = {
        {std::nullopt, true, nlohmann::json(false)},       // absent counts as set
        {nlohmann::json(true), true, nlohmann::json(false)},
        {nlohmann::json("yes"), true, nlohmann::json(false)},
        {nlohmann::json(false), false, nlohmann::json(false)},
        {nlohmann::json(0), false, nlohmann::json(0)},    // kept as stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "absent");
        // The fallback makes an absent value read as true: remove() clears what is stored, not
        // what is registered.
        defaults->registerDefaults(nlohmann::json{{"startupWithAutomount", true}});
        if (c.stored) {
            defaults->set("startupWithAutomount", *c.stored);
        } else {
            defaults->remove("startupWithAutomount");
        }
        EXPECT_EQ(vessamont::AppData::takeStartupWithAutomount(), c.taken);
        // Read through a second object on the same file, so the check sees what was stored.
        const auto stored = platform::UserDefaults(defaults->filePath()).object("startupWithAutomount");
        EXPECT_EQ(stored, c.after);
        EXPECT_FALSE(vessamont::AppData::takeStartupWithAutomount()) << "taken twice";
    }
}

} // namespace
