/*
 * Checks what the application does with the results of update checks, both the scheduled ones and
 * those the front end asks for. Manifest serves a JSON answer over loopback HTTPS to an update
 * manager, whose results are posted to a notification center made for that test. Two harnesses put
 * AppUpdateChecks or UpdateResultHandlers on that center and record opened addresses, log lines
 * and shown messages instead of acting on them. A test sets the manifest's answer first, then
 * launches or routes a request, then waits by running the main loop or on a Recorder. The
 * scheduled tests use a manual clock, so a whole day passes in one call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KivoClientKit/UpdateManager.h"
#include "Platform/desktop/UserNotifications.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppLoader.h"
#include "Vessamont_Connect/shell/AppUpdateChecks.h"
#include "Vessamont_Connect/shell/MessageRouter.h"
#include "Vessamont_Connect/shell/Notifications.h"
#include "Vessamont_Connect/shell/UpdateResultHandlers.h"
#include "support/LoopbackHttpsServer.h"
#include "support/MainLoop.h"
#include "support/ManualTimerScheduler.h"
#include "vessamont/BridgeTestSupport.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackHttpsServer;
using testsupport::runMainUntil;
using Strings = std::vector<std::string>;
using Status = kivo::UpdateManager::UpdateStatus;

const std::string kArticle = "https://kb.example.test/download-vessamont-connect";
// The build check weighs "vtmacbuild" against the CFBundleVersion of 106 that Manifest reports:
// 999 is newer, while the 100 in kCurrent is not.
const std::string kAvailable = R"({"vtmac":"2.0.0","vtmacbuild":"999"})";
const std::string kCurrent = R"({"vtmac":"1.0.6","vtmacbuild":"100"})";

// Thread-safe list of texts, waited on by the test.
class Recorder {
public:
    void add(const std::string& text) {
        std::lock_guard lock(mutex_);
        items_.push_back(text);
        changed_.notify_all();
    }
    // Returns a copy, so the caller can go through it while other threads keep adding.
    Strings items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::size_t countOf(const std::string& text) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(items_.begin(), items_.end(), text));
    }
    // Returns true as soon as the text is there at least n times, also when it already was on
    // entry, so surplus entries pass; exact counts need items() or countOf(). The wait blocks the
    // calling thread without running the main loop, so anything that depends on the main queue has
    // to be waited for with runMainUntil instead.
    bool waitForCountOf(const std::string& text, std::size_t n, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            // Counts here rather than through countOf(), because the predicate runs with mutex_
            // held and a std::mutex must not be locked twice by one thread.
            return static_cast<std::size_t>(std::count(items_.begin(), items_.end(), text)) >= n;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Strings items_;
};

// The desktop's notifications as a list of what is shown.
class RecordingUserNotifications : public platform::UserNotifications {
public:
    void setActivationHandler(ActivationHandler handler) override { handler_ = std::move(handler); }
    // The list and the counter have no lock; the expectations in the overrides hold their changes
    // to the main thread.
    void deliver(const platform::UserNotification& notification) override {
        EXPECT_TRUE(platform::DispatchQueue::isMainThread());
        listed.push_back(notification);
        ++deliveries;
    }
    void removeAllDeliveredNotifications() override {
        EXPECT_TRUE(platform::DispatchQueue::isMainThread());
        listed.clear();
    }
    // Acts on the oldest notification still listed. With none listed, at(0) throws
    // std::out_of_range, so wait for a delivery first.
    void click(platform::UserNotificationActivation activation) { handler_(listed.at(0), activation); }

    std::vector<platform::UserNotification> listed;
    // Counts every delivery and is not lowered by a removal, so two deliveries with one entry in
    // the list show that the first was taken back.
    int deliveries = 0;

private:
    ActivationHandler handler_;
};

// A manifest on a loopback HTTPS server and an update manager that reads it.
struct Manifest {
    // The body runs after all member initializers, so the manager already exists when the server
    // is made trusted; no check may start before this constructor has ended.
    explicit Manifest(std::string shortVersion = "1.0.6") : shortVersion_(std::move(shortVersion)) { server.trust(); }
    // The order of the members matters: the manager's initializer reads shortVersion_, server and
    // center, which therefore have to be declared before it.
    std::string shortVersion_;
    LoopbackHttpsServer server;
    std::shared_ptr<platform::NotificationCenter> center = platform::NotificationCenter::make();
    std::shared_ptr<kivo::UpdateManager> manager = kivo::UpdateManager::make(kivo::UpdateManager::Environment{
        server.url("/updates.json"),
        [version = shortVersion_](const std::string& key) -> std::optional<std::string> {
            if (key == "CFBundleVersion") {
                return "106";
            }
            if (key == "CFBundleShortVersionString") {
                return version;
            }
            // Any other key is reported as absent.
            return std::nullopt;
        },
        center});

    void answer(const std::string& body, int status = 200) { server.setAnswer("/updates.json", {status, body}); }
    // Counts requests to the server; the tests rely on one check making exactly one request.
    std::size_t checks() const { return server.requests().size(); }
};

// Runs the scheduled checks with a manual clock and recorded effects. The callbacks capture this,
// so a harness must stay where it was made. Members are destroyed in reverse order, so checks and
// statusObservation go before the recorders that their callbacks write to.
struct ScheduleHarness {
    Manifest manifest;
    std::shared_ptr<testsupport::ManualTimerScheduler> clock = std::make_shared<testsupport::ManualTimerScheduler>();
    std::shared_ptr<RecordingUserNotifications> notifications = std::make_shared<RecordingUserNotifications>();
    Recorder opened;
    Recorder log;
    Recorder statusTexts;
    // Only its address is used: it is handed to AppUpdateChecks and names the object whose status
    // notifications are observed.
    int sender = 0;
    platform::Observation statusObservation;
    std::shared_ptr<vessamont::AppUpdateChecks> checks;

    ScheduleHarness() {
        statusObservation = manifest.center->addObserver(
            vessamont::kNotificationUpdateStatusLabel, &sender, [this](const platform::Notification& n) {
                const auto* text = platform::userInfoValue<std::string>(n.userInfo, vessamont::kUserInfoStatusLabel);
                // A notification without a status text is recorded under a marker of its own, so
                // it cannot be mistaken for one that clears the label.
                statusTexts.add(text != nullptr ? *text : "<none>");
            });
        vessamont::AppUpdateChecks::Environment environment;
        environment.scheduler = clock;
        environment.notificationCenter = manifest.center;
        environment.updateManager = manifest.manager;
        environment.userNotifications = notifications;
        // Has to agree with the default short version of Manifest.
        environment.shortVersion = [] { return std::optional<std::string>("1.0.6"); };
        environment.openUrl = [this](const std::string& url) {
            opened.add(url);
            return true;
        };
        environment.downloadArticle = kArticle;
        environment.log = [this](const std::string& line) { log.add(line); };
        environment.workQueue = platform::DispatchQueue::global(platform::QualityOfService::background);
        environment.mainQueue = platform::DispatchQueue::main();
        checks = vessamont::AppUpdateChecks::make(std::move(environment), &sender);
    }

    // The two timers fire only when a test advances the clock, but the last call checks at once,
    // so a first request arrives without any advance.
    void launch() {
        checks->becomeUserNotificationDelegate();
        checks->setUpClearStatusLabelTimer();
        checks->setUpCheckUpdatesTimer();
        checks->checkForUpdates();
    }
};

TEST(UpdateSchedule, ChecksAtLaunchThenDailyAndClearsTheStatusEveryEightSeconds) {
    ScheduleHarness h;
    h.manifest.answer(kCurrent);
    h.launch();
    ASSERT_TRUE(runMainUntil([&] { return h.manifest.checks() == 1; }));

    // Due at 8, 16 and 24 seconds: three clearings.
    h.clock->advance(8s * 3);
    EXPECT_TRUE(h.statusTexts.waitForCountOf("", 3));

    // Brings the clock to one millisecond before 24 hours. The pause gives a check that fired too
    // early time to reach the server before the count is compared.
    h.clock->advance(24h - 8s * 3 - 1ms);
    testsupport::runMainFor(300ms);
    EXPECT_EQ(h.manifest.checks(), 1U);
    // A day holds 86,400 / 8 = 10,800 clearings; the last falls exactly on the 24 hour mark, so
    // 10,799 are due so far.
    EXPECT_TRUE(h.statusTexts.waitForCountOf("", 10'799));

    h.clock->advance(1ms);
    ASSERT_TRUE(runMainUntil([&] { return h.manifest.checks() == 2; }));
    h.clock->advance(24h);
    ASSERT_TRUE(runMainUntil([&] { return h.manifest.checks() == 3; }));
    testsupport::runMainFor(200ms);
    EXPECT_EQ(h.notifications->deliveries, 0); // no newer build: nothing shown
    EXPECT_TRUE(h.log.items().empty());
}

TEST(UpdateSchedule, NewerBuildsLeaveOneNotificationWhoseActionOpensTheDownloadArticle) {
    ScheduleHarness h;
    h.manifest.answer(kAvailable);
    h.launch();
    ASSERT_TRUE(runMainUntil([&] { return h.notifications->deliveries == 1; }));
    h.clock->advance(24h); // a second "available" result
    ASSERT_TRUE(runMainUntil([&] { return h.notifications->deliveries == 2; }));

    ASSERT_EQ(h.notifications->listed.size(), 1U);
    const platform::UserNotification& shown = h.notifications->listed.front();
    EXPECT_EQ(shown.identifier, "updateUserNotification");
    EXPECT_EQ(shown.title, "Vessamont Update Available");
    EXPECT_EQ(shown.informativeText, "Go to the Orrenfell support portal to download the latest version.");
    EXPECT_TRUE(shown.playsDefaultSound);
    EXPECT_TRUE(shown.hasActionButton);
    EXPECT_EQ(shown.actionButtonTitle, "Update");
    EXPECT_TRUE(h.statusTexts.waitForCountOf("A newer version of Vessamont available", 2));

    // A click on the notification's body must open nothing; only the action button leads to the
    // article.
    h.notifications->click(platform::UserNotificationActivation::contentsClicked);
    EXPECT_TRUE(h.opened.items().empty());
    h.notifications->click(platform::UserNotificationActivation::actionButtonClicked);
    EXPECT_EQ(h.opened.items(), Strings{kArticle});
}

TEST(UpdateSchedule, UnreachableServerLogsOncePerResultAndShowsNothing) {
    ScheduleHarness h;
    h.manifest.answer("not json");
    h.launch();
    ASSERT_TRUE(h.log.waitForCountOf("ERROR background update cannot reach the udpate server", 1));
    // The status is sent as a string, not as a Status value. Although the text equals the raw
    // value of an available update, it must be handled like a failed check and logged a second
    // time.
    h.manifest.center->post("kUpdateNotification", nullptr, {{"status", std::string("Update available")}});
    ASSERT_TRUE(h.log.waitForCountOf("ERROR background update cannot reach the udpate server", 2));
    testsupport::runMainFor(200ms);
    EXPECT_EQ(h.notifications->deliveries, 0);
    EXPECT_EQ(h.statusTexts.countOf("A newer version of Vessamont available"), 0U);

    // After termination's removal, results are not handled any more.
    h.checks->stopObservingResults();
    // A failed status would add a third log line if the observer were still registered.
    h.manifest.center->post("kUpdateNotification", nullptr, {{"status", Status::unreachableServer}});
    EXPECT_EQ(h.log.items().size(), 2U);
}

// Only certain exact versions get the older check: "1.0.3" does, "1.0.3b" does not. With the same
// manifest, the older check finds 1.0.6 newer than 1.0.3, while the build check misses its key and
// reports the server as unreachable, so the status tells which check ran.
TEST(UpdateSchedule, ChoosesTheCheckByTheExactShortVersion) {
    struct Case {
        const char* version;
        bool pre104;
    };
    for (const Case c : {Case{"1.0.3", true}, Case{"1.0.0", true}, Case{"1.0.4", false}, Case{"2.0", false},
                         Case{"1.0.3b", false}}) {
        SCOPED_TRACE(c.version);
        Manifest manifest(c.version);
        // The pre-1.0.4 check compares the short version with "vtmac"; the build check needs
        // "vtmacbuild", so a manifest without it is unusable for that check.
        manifest.answer(R"({"vtmac":"1.0.6"})");
        Recorder statuses;
        // Declared after statuses, which the callback captures by reference, so it is destroyed
        // first.
        auto observation = manifest.center->addObserver("kUpdateNotification", nullptr, [&](const platform::Notification& n) {
            const auto* status = platform::userInfoValue<Status>(n.userInfo, "status");
            statuses.add(status != nullptr ? std::string(kivo::UpdateManager::rawValue(*status)) : "?");
        });
        vessamont::AppUpdateChecks::startCheck(*manifest.manager, c.version);
        const std::string expected = c.pre104 ? "Update available" : "Cannot reach the update server";
        EXPECT_TRUE(statuses.waitForCountOf(expected, 1)) << ::testing::PrintToString(statuses.items());
    }
}

// Routes front-end requests to the result handlers. The handlers get plain pointers to alert and
// loader, which are declared earlier and so outlive them; the callbacks capture this, so the
// harness must not be moved.
struct ManualHarness {
    Manifest manifest;
    vessamont::Alert alert;
    vessamont::AppLoader loader;
    std::shared_ptr<bridgetest::ThreadCheckingWebView> view = std::make_shared<bridgetest::ThreadCheckingWebView>();
    Recorder opened;
    Recorder log;
    std::string updateVersion = "unset";
    std::string updateBuild = "unset";
    std::shared_ptr<vessamont::UpdateResultHandlers> handlers;
    vessamont::MessageRouter router{[](const std::string&) {}};

    ManualHarness() {
        // Both write to one view, so errors and overlay calls land in a single list whose order
        // can be compared.
        alert.setWebview(view);
        loader.setWebview(view);
        vessamont::UpdateResultHandlers::Environment environment;
        environment.notificationCenter = manifest.center;
        environment.updateManager = [this] { return manifest.manager; };
        environment.shortVersion = [] { return std::optional<std::string>("1.0.6"); };
        environment.openUrl = [this](const std::string& url) {
            opened.add(url);
            return true;
        };
        environment.downloadArticle = kArticle;
        environment.log = [this](const std::string& line) { log.add(line); };
        environment.setUpdateVersion = [this](std::string v) { updateVersion = std::move(v); };
        environment.setUpdateBuild = [this](std::string b) { updateBuild = std::move(b); };
        environment.alert = &alert;
        environment.loader = &loader;
        environment.workQueue = platform::DispatchQueue::global(platform::QualityOfService::userInteractive);
        handlers = vessamont::UpdateResultHandlers::make(std::move(environment));
        handlers->startObservingAutomaticResults();
        handlers->registerMessages(router);
    }

    // The front end's calls once `n` arrived and the main queue is idle again.
    Strings frontEndAfter(std::size_t n) {
        // Waits for at least n calls; the extra 200 ms lets surplus ones arrive too, so that a
        // comparison of the whole list catches them.
        EXPECT_TRUE(runMainUntil([&] { return view->count() >= n; }));
        testsupport::runMainFor(200ms);
        return view->scripts();
    }
};

// The raw literal keeps its backslashes: the script itself holds \" inside a single-quoted
// argument.
const std::string kChecking =
    R"(showAppLoader('{\"message\":\"Please wait a moment...\",\"title\":\"Checking for updates\"}');)";

TEST(ManualUpdateCheck, AnswersEachOutcomeOnceAndLowersTheOverlay) {
    struct Case {
        const char* what;
        std::string manifest;
        int httpStatus;
        Strings frontEnd;
        Strings opened;
    };
    // The calls are listed in the order they must arrive; on failure the overlay is lowered before
    // the error is shown.
    const std::vector<Case> cases{
        {"newer build", kAvailable, 200,
         {kChecking,
          R"(showAppLoader('{\"message\":\"Please wait a moment...\",\"title\":\"Update available. Opening download page\"}');)",
          "hideAppLoader('');"},
         {kArticle}},
        {"current build", kCurrent, 200,
         {kChecking, R"(showAppLoader('{\"message\":\"\",\"title\":\"You have the lastest version.\"}');)",
          "hideAppLoader('');"},
         {}},
        {"manifest missing", "gone", 404,
         {kChecking, "hideAppLoader('');", "showError('Cannot reach the update server');"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualHarness h;
        h.manifest.answer(c.manifest, c.httpStatus);
        h.router.route("checkForUpdates", nullptr);
        EXPECT_EQ(h.frontEndAfter(c.frontEnd.size()), c.frontEnd);
        EXPECT_EQ(h.opened.items(), c.opened);
        EXPECT_EQ(h.manifest.checks(), 1U);
        EXPECT_TRUE(h.view->allOnMainThread());
        EXPECT_EQ(h.log.items().front(), "Home: checkForUpdates()");
    }
}

TEST(ManualUpdateCheck, LaterResultsReachOnlyTheAutomaticHandler) {
    ManualHarness h;
    h.manifest.answer(kAvailable);
    h.router.route("checkForUpdates", nullptr);
    ASSERT_EQ(h.frontEndAfter(3).size(), 3U);
    ASSERT_TRUE(h.opened.waitForCountOf(kArticle, 1));
    EXPECT_EQ(h.updateVersion, "2.0.0");
    EXPECT_EQ(h.updateBuild, "999");

    // A daily check's result after the request was answered: recorded, nothing opened or shown.
    h.manifest.center->post("kUpdateNotification", nullptr,
                            {{"status", Status::updateAvailable}, {"version", std::string("3.0")}, {"build", std::string("1200")}});
    // Three calls are already there, so this returns after the pause and would show a fourth.
    EXPECT_EQ(h.frontEndAfter(3).size(), 3U);
    EXPECT_EQ(h.opened.items().size(), 1U);
    EXPECT_EQ(h.updateVersion, "3.0");
    EXPECT_EQ(h.updateBuild, "1200");

    // Two requests: two checks, two answers.
    h.view->clear();
    h.manifest.answer(kCurrent);
    h.router.route("checkForUpdates", nullptr);
    h.router.route("checkForUpdates", nullptr);
    // Each request brings three calls: checking, outcome, hide. The two may interleave, so the
    // test counts entries instead of comparing the sequence.
    const Strings twice = h.frontEndAfter(6);
    EXPECT_EQ(std::count(twice.begin(), twice.end(), "hideAppLoader('');"), 2);
    EXPECT_EQ(twice.size(), 6U);
    EXPECT_EQ(h.updateVersion, "3.0"); // no newer build leaves the texts as they were
}

} // namespace
