// The resources pane: the admin sequence through the engine's ping (a fake /sbin/ping) and plain
// loopback servers standing in for "vessamont" and "fennestra", the update check against a manifest
// on a loopback HTTPS server, the outside pages and the script messages.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "KivoClientKit/UpdateManager.h"
#include "Platform/runtime/Dispatch.h"
#include "Vessamont_Connect/native/ResourcesViewController.h"
#include "kivo/EngineHarness.h"
#include "support/LoopbackHttpsServer.h"
#include "vessamont/NativePanesTestSupport.h"

using testsupport::LoopbackHttpsServer;
using vessamont::ResourcesViewController;
using Strings = std::vector<std::string>;

namespace {

// What the fake ping prints, together with exit status 0: one packet sent and one received, so the
// engine finds the server.
const std::string kPingReply = "PING fennestra (127.0.0.1): 56 data bytes\n"
                               "64 bytes from 127.0.0.1: icmp_seq=0 ttl=64 time=0.321 ms\n\n"
                               "--- fennestra ping statistics ---\n"
                               "1 packets transmitted, 1 packets received, 0.0% packet loss\n";

// Collects lines that the pane's callbacks may add from a worker while the test reads on the main
// thread. lines() returns a copy, so a comparison works on a fixed state and needs no lock.
class Recorder {
public:
    void add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    Strings lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    Strings lines_;
};

// A port nothing listens on (the kernel picked it and gave it back).
std::string closedAddress(const std::string& path) {
    std::string url;
    {
        // The inner block ends the probe before the address is used, while the string outside
        // keeps its port. A connection made later is then refused at once instead of waiting for a
        // timeout.
        LoopbackHttpsServer probe(LoopbackHttpsServer::Mode::plain);
        url = probe.url(path);
    }
    return url;
}

// Signals when the last reference to its token goes, under a lock, so the waiter also sees
// everything the holders did before.
class LastReference {
public:
    class Token {
    public:
        explicit Token(LastReference& owner) : owner_(owner) {}
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        // Runs on whichever thread drops the last copy. The flag is set under the same mutex that
        // gone() takes, which gives the waiter its ordering with that thread.
        ~Token() {
            const std::lock_guard lock(owner_.mutex_);
            owner_.gone_ = true;
        }

    private:
        // The owner has to outlive every copy of the token, because the destructor above still
        // locks its mutex.
        LastReference& owner_;
    };

    bool gone() const {
        const std::lock_guard lock(mutex_);
        return gone_;
    }

private:
    mutable std::mutex mutex_;
    bool gone_ = false;

public:
    // Members are initialised in order and destroyed in reverse. Standing last, the token is
    // released before the mutex and the flag if nobody reset it earlier.
    std::shared_ptr<Token> token = std::make_shared<Token>(*this); // after the lock it takes
};

// One pane with everything it can reach: the engine, three loopback servers, a notification centre
// and two recorders. The order of the members matters, since several are built from earlier ones
// and pane, the last, is destroyed first.
struct Harness {
    enginetest::EngineHarness engine;
    LoopbackHttpsServer vessamontHost{LoopbackHttpsServer::Mode::plain};
    LoopbackHttpsServer fennestraHost{LoopbackHttpsServer::Mode::plain};
    LoopbackHttpsServer manifestHost; // HTTPS
    // A centre of its own keeps notices from one harness out of the next one and away from the
    // default centre.
    std::shared_ptr<platform::NotificationCenter> center = platform::NotificationCenter::make();
    panestest::StatusTexts status{center};
    Recorder log;
    Recorder opened;
    std::string shortVersion = "1.0.4";
    // Built from manifestHost, so it must stay below it. It is read each time an update manager is
    // made, so a test may still change it until the check starts.
    std::string manifestUrl = manifestHost.url("/updates.json");
    // The return value is not looked at: the ping follows as soon as the gate returns.
    std::function<bool()> pingGate; // runs before the engine's ping, on the pane's worker
    // Held by every function of the pane's environment: while a copy lives (the pane's, a
    // background job's, an update manager's) something may still ping or read this harness.
    LastReference environmentCopies;
    std::shared_ptr<ResourcesViewController> pane;

    Harness() {
        // The default is a server that answers; a test that needs a failing ping installs another
        // reply over this one.
        engine.tools.install("/sbin/ping", {}, {kPingReply, 0});
        // Only the manifest server speaks HTTPS; the other two are plain and need no trust.
        manifestHost.trust();
    }
    // The pane's jobs end before the members they use go, and before the engine harness restores
    // its administrator setting: no job is still spawning while the environment changes.
    ~Harness() {
        // Drops the pane's copy of the environment first and the harness's own token next. After
        // that only jobs still running can hold a copy, so gone() turns true when the last of them
        // ends.
        pane.reset();
        environmentCopies.token.reset();
        // The wait runs the main loop instead of blocking, because a job may need it to deliver
        // its result and let go of its copy.
        EXPECT_TRUE(testsupport::runMainUntil([this] { return environmentCopies.gone(); }))
            << "a background job of the pane is still running";
    }

    ResourcesViewController::Environment environment() {
        // Each closure below captures this by value, so copying the environment, or just one of
        // its functions, takes another reference to the token.
        const auto held = environmentCopies.token;
        ResourcesViewController::Environment e;
        e.notificationCenter = center;
        e.pingServer = [this, held] {
            if (pingGate) {
                pingGate();
            }
            // The real engine does the ping and runs the fake tool, so exit status and output take
            // the usual way through it.
            return engine.engine->pingSever();
        };
        e.request = [held](platform::HttpClient::Request request, platform::HttpClient::Completion completion) {
            request.timeLimit = std::chrono::seconds(10);
            // The completion travels together with the token, so the harness counts a request as
            // running until its answer has been handled.
            platform::HttpClient::getAsync(std::move(request), [held, completion = std::move(completion)](
                                                                   const platform::HttpResponse& response) {
                completion(response);
            });
        };
        e.openUrl = [this, held](const std::string& url) {
            opened.add(url);
            return true;
        };
        e.log = [this, held](const std::string& line) { log.add(line); };
        // The two pages sit on different servers, so each server's request list tells which page
        // was asked for.
        e.serverPages.managerPage = vessamontHost.url("/");
        e.serverPages.fallbackLoginPage = fennestraHost.url("/account/login/?next=/");
        e.supportChat = "https://chat.example/start?account=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
        e.supportPortal = "https://support.example/login";
        e.downloadPage = "https://support.example/download";
        e.shortVersion = [this, held] { return std::optional(shortVersion); };
        e.makeUpdateManager = [this, held] {
            return kivo::UpdateManager::make(kivo::UpdateManager::Environment{
                manifestUrl,
                [this, held](const std::string& key) -> std::optional<std::string> {
                    if (key == "CFBundleShortVersionString") {
                        return shortVersion;
                    }
                    // The build is fixed at 106, whatever shortVersion says. Keys other than these
                    // two have no value.
                    return key == "CFBundleVersion" ? std::optional<std::string>("106") : std::nullopt;
                },
                center});
        };
        return e;
    }

    // Builds the pane and its view, so the buttons can be clicked. pingGate, shortVersion and
    // manifestUrl may still change afterwards, since the closures read them from the harness.
    // Other parts of the environment have to be changed before the pane is built, as the admin
    // sequence test does.
    ResourcesViewController& make() {
        pane = std::make_shared<ResourcesViewController>(environment());
        pane->view();
        return *pane;
    }
    // Looks only at the newest line. Where a sequence contains its last line twice, the wait can
    // end at the first of them.
    bool logEndsWith(const std::string& line) {
        return testsupport::runMainUntil([&] {
            const auto lines = log.lines();
            return !lines.empty() && lines.back() == line;
        });
    }
};

// The pane's buttons are GTK widgets: GTK runs on the test process's own display.
class ResourcesPane : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
    }
};

// Runs the whole sequence for four outcomes and compares the complete log, the status texts, the
// pages opened and the requests made, so an additional step fails as well as a missing one.
TEST_F(ResourcesPane, AdminSequenceByPingAndPageAnswers) {
    const Strings begin = {"LOAD ADMIN: begin check update", "LOAD ADMIN: server found checking update",
                           "LOAD ADMIN: completionhandler"};
    struct Case {
        std::string name;
        int pingStatus;
        int adminStatus;    // 0: the admin host refuses the connection
        int fallbackStatus; // 0: not asked
        Strings tail;       // log lines after `begin`
        bool opensAdmin;
        bool opensFallback;
    };
    const std::vector<Case> cases = {
        {"200", 0, 200, 0, {"LOAD ADMIN: status code 200", "LOAD ADMIN: HTTP Responce 200"}, true, false},
        {"404 then fallback 200", 0, 404, 200,
         {"LOAD ADMIN: status code 404", "LOAD ADMIN: Fall back on fennestra url", "LOAD ADMIN: completionhandler",
          "LOAD ADMIN: HTTP Responce 200"},
         false, true},
        {"404 then fallback 500", 0, 404, 500,
         {"LOAD ADMIN: status code 404", "LOAD ADMIN: Fall back on fennestra url", "LOAD ADMIN: completionhandler"},
         false, false},
        {"refused", 0, 0, 0, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.vessamontHost.setAnswer("/", {c.adminStatus, "<html>admin</html>", "text/html"});
        h.fennestraHost.setAnswer("GET", "/account/login/", {c.fallbackStatus, "<html>login</html>", "text/html"});
        // Declared after h, so this copy and its hold on the token go before the harness's
        // destructor waits. The other way round, that wait could not succeed.
        auto environment = h.environment();
        if (c.adminStatus == 0) {
            // Has to happen before the pane is built from this environment. The answer set above
            // with status 0 is then never asked for.
            environment.serverPages.managerPage = closedAddress("/");
        }
        h.pane = std::make_shared<ResourcesViewController>(environment);
        h.pane->view();
        h.pane->resouces.clicked();
        // The log is the common beginning plus the tail: three lines and two more for a plain 200,
        // or just the three when the connection is refused.
        Strings expected = begin;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        ASSERT_TRUE(h.logEndsWith(expected.back()));
        // Also needed when the fallback answers 500: the awaited last line equals the third line,
        // so the wait can end early and the remaining lines arrive during this run.
        testsupport::runMainFor(std::chrono::milliseconds(300)); // nothing further comes
        EXPECT_EQ(h.log.lines(), expected);
        // The status line gets one text in every case; a page that fails to answer shows only in
        // the log.
        EXPECT_EQ(h.status.texts(), Strings{"Checking for server"});
        Strings pages;
        if (c.opensAdmin) {
            pages.push_back(environment.serverPages.managerPage);
        }
        if (c.opensFallback) {
            pages.push_back(environment.serverPages.fallbackLoginPage);
        }
        EXPECT_EQ(h.opened.lines(), pages);
        EXPECT_EQ(h.fennestraHost.requests().size(), c.fallbackStatus != 0 ? 1u : 0u);
        // Going on to the fallback page does not ping a second time.
        EXPECT_EQ(h.engine.tools.calls("/sbin/ping").size(), 1u);
    }
}

TEST_F(ResourcesPane, AnUnansweredPingAsksNoPageAndTheMainLoopRunsWhileItWaits) {
    Harness h;
    // Replaces the harness's good reply by no output and exit status 2.
    h.engine.tools.install("/sbin/ping", {}, {"", 2});
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    bool waiting = false;
    h.pingGate = [&] {
        std::unique_lock lock(mutex);
        waiting = true;
        // The condition is tested under the lock before sleeping and after each wake-up, so
        // neither an early release nor a spurious wake-up lets the ping through wrongly.
        released.wait(lock, [&] { return go; });
        return true;
    };
    auto& pane = h.make();
    pane.onOpenAdminClicked();
    // The ping is held; the main queue still runs jobs.
    ASSERT_TRUE(testsupport::runMainUntil([&] {
        std::lock_guard lock(mutex);
        return waiting;
    }));
    // The worker is known to sit in the gate by now, so a job that runs on the main queue shows
    // that the click did not block it.
    bool dispatched = false;
    platform::DispatchQueue::main()->async([&] { dispatched = true; });
    EXPECT_TRUE(testsupport::runMainUntil([&] { return dispatched; }));
    {
        // go changes under the lock, so the worker cannot miss it between testing the condition
        // and falling asleep.
        std::lock_guard lock(mutex);
        go = true;
    }
    released.notify_all();
    ASSERT_TRUE(h.logEndsWith("LOAD ADMIN: Server not found"));
    // The log line and the status text arrive separately, so the second text gets a wait of its
    // own.
    EXPECT_TRUE(testsupport::runMainUntil([&] { return h.status.texts().size() == 2; }));
    EXPECT_EQ(h.status.texts(), (Strings{"Checking for server", "Server unreachable cannot load admin page"}));
    EXPECT_EQ(h.log.lines(), (Strings{"LOAD ADMIN: begin check update", "LOAD ADMIN: Server not found"}));
    // The engine keeps its own log; the exit status appears there and not in the pane's lines.
    EXPECT_EQ(h.engine.takeLog(), Strings{"ERROR ping failed with termination status 2"});
    EXPECT_TRUE(h.vessamontHost.requests().empty());
    EXPECT_TRUE(h.opened.lines().empty());
}

TEST_F(ResourcesPane, UpdateCheckPicksTheCheckByShortVersion) {
    struct Case {
        std::string shortVersion;
        Strings texts;
        Strings opened;
    };
    // The manifest names 1.0.3 and build 200: the check before 1.0.4 compares the version text, the
    // later one the build (106 here).
    const std::vector<Case> cases = {
        {"1.0.3", {"Checking for updates", "You have the current version of Vessamont App"}, {}},
        {"1.0.4",
         {"Checking for updates", "Update available opening download page"},
         {"https://support.example/download"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortVersion);
        Harness h;
        h.manifestHost.setAnswer("/updates.json", {200, R"({"vtmac":"1.0.3","vtmacbuild":"200"})"});
        // With 1.0.3 the text equals the manifest's vtmac, so the app is current. With 1.0.4 the
        // builds are compared instead, and 106 is below 200, so the download page opens.
        h.shortVersion = c.shortVersion;
        auto& pane = h.make();
        pane.checkForUpdates.clicked();
        ASSERT_TRUE(testsupport::runMainUntil([&] { return h.status.texts().size() == c.texts.size(); }));
        // Leaves time for a surplus text or a second opened page to show up before the exact
        // comparisons.
        testsupport::runMainFor(std::chrono::milliseconds(200));
        EXPECT_EQ(h.status.texts(), c.texts);
        EXPECT_EQ(h.opened.lines(), c.opened);
        EXPECT_EQ(h.manifestHost.requests().size(), 1u);
    }
}

TEST_F(ResourcesPane, ASecondClickWhileACheckWaitsStartsNothingAndTheFirstResultGetsOneReaction) {
    // Reverses the edge case of two registrations and two checks: one pending check per pane.
    Harness h;
    // Takes the connection but gives no answer, which keeps the check pending for as long as the
    // test needs. Declared after h, it is closed before the harness's destructor waits for the
    // jobs.
    LoopbackHttpsServer silent(LoopbackHttpsServer::Mode::silent);
    h.manifestUrl = silent.url("/updates.json");
    auto& pane = h.make();
    pane.onCheckForUpdatesClicked();
    pane.onCheckForUpdatesClicked();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return silent.connectionCount() >= 1; }));
    // Gives a second connection time to appear; the count alone would pass too early.
    testsupport::runMainFor(std::chrono::milliseconds(300));
    EXPECT_EQ(silent.connectionCount(), 1u);

    // The application's daily check answers first: the pane takes it, once.
    int daily = 0;
    // The sender is a local variable, neither the pane nor its update manager, so the pane must
    // take a result whoever posted it.
    const auto result = [&](kivo::UpdateManager::UpdateStatus status) {
        h.center->post("kUpdateNotification", &daily, {{"status", status}});
    };
    result(kivo::UpdateManager::UpdateStatus::updateNotAvailable);
    // Comes after the pane has taken its one result. If it were still listening, it would open the
    // download page, and the list of opened pages below would not be empty.
    result(kivo::UpdateManager::UpdateStatus::updateAvailable);
    testsupport::runMainFor(std::chrono::milliseconds(300));
    // Each click shows its own checking text, even the one that starts nothing, but only one
    // result follows.
    EXPECT_EQ(h.status.texts(),
              (Strings{"Checking for updates", "Checking for updates", "You have the current version of Vessamont App"}));
    EXPECT_TRUE(h.opened.lines().empty());

    // A later click registers again.
    h.status.clear();
    // This result is checked without running the main loop, so the click must register, and the
    // posted result must be handled, before each call returns.
    pane.onCheckForUpdatesClicked();
    result(kivo::UpdateManager::UpdateStatus::unreachableServer);
    EXPECT_EQ(h.status.texts(), (Strings{"Checking for updates", "Cannot reach the update server"}));
    EXPECT_EQ(h.log.lines(), Strings{"ERROR background update cannot reach the udpate server"});
}

TEST_F(ResourcesPane, AnUnreachableManifestIsLoggedAndShown) {
    Harness h;
    // Set after the harness was built but before the click, which is when the address is read.
    h.manifestUrl = closedAddress("/updates.json");
    auto& pane = h.make();
    pane.checkForUpdates.clicked();
    ASSERT_TRUE(testsupport::runMainUntil([&] { return h.status.texts().size() == 2; }));
    // Here the real update manager reports the failure, with the same text and log line as the
    // status posted by hand in the test above.
    EXPECT_EQ(h.status.texts(), (Strings{"Checking for updates", "Cannot reach the update server"}));
    EXPECT_EQ(h.log.lines(), Strings{"ERROR background update cannot reach the udpate server"});
}

TEST_F(ResourcesPane, OutsidePagesTooltipsAndScriptMessages) {
    Harness h;
    auto& pane = h.make();
    pane.supportChat.clicked();
    pane.supportPage.clicked();
    EXPECT_EQ(h.opened.lines(), (Strings{"https://chat.example/start?account=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                                         "https://support.example/login"}));
    // Opening an outside page leaves no trace in the log or the status line.
    EXPECT_TRUE(h.log.lines().empty());
    EXPECT_TRUE(h.status.texts().empty());
    pane.viewDidAppear();
    // There were no texts just before, so this single one comes from viewDidAppear alone.
    EXPECT_EQ(h.status.texts(), Strings{""});

    EXPECT_EQ(pane.resouces.get_tooltip_text(),
              "Open your server's login page to access the server configuration in your web browser");
    EXPECT_EQ(pane.supportChat.get_tooltip_text(), "Open a chat in your web browser with the support team");
    EXPECT_EQ(pane.supportPage.get_tooltip_text(), "Open the Vessamont suppport page in your web browser");
    EXPECT_EQ(pane.checkForUpdates.get_tooltip_text(), "Check if Vessamont is up to date");

    struct Message {
        std::string name;
        std::string line;
    };
    const std::vector<Message> messages = {{"gotoAdminPage", "goto admin page"},
                                           {"gotoSupportLogin", "goto support login"},
                                           {"gotoVideoTutorials", "goto video tutorials"},
                                           {"checkForUpdates", "check for updates"},
                                           {"other", "do nothing"}};
    for (const Message& m : messages) {
        // Captured anew for each message, because the comparison covers everything printed for it:
        // the line with name and body, then the line for the action.
        testing::internal::CaptureStdout();
        pane.userContentController(m.name, nlohmann::json{{"page", 1}});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "RESOURCE message received <ScriptMessage name: \"" + m.name + "\" body: {\"page\":1}>\n" +
                           m.line + "\n");
    }
    // Only the support login opens a page.
    EXPECT_EQ(h.opened.lines().size(), 3u);
    // Two pages came from the buttons above and the third from gotoSupportLogin. The other
    // messages, even gotoAdminPage and checkForUpdates, only print their line.
    EXPECT_EQ(h.opened.lines().back(), "https://support.example/login");
}

} // namespace
