/*
 * Tests how Resources opens the server's own pages and the outside web pages. For a server page
 * the path is: show the overlay, ping off the main thread, then either report an error or open the
 * page and lower the overlay, with a probe deciding whether the login page is opened too. Harness
 * supplies the real Alert and AppLoader on a recording web view, a recording workspace and two
 * loopback HTTP servers. Results arrive from several threads, so tests must run the main queue
 * until the expected script, request or open has appeared before they compare.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KivoClientKit/OutsideAddresses.h"
#include "Platform/runtime/Dispatch.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppLoader.h"
#include "Vessamont_Connect/shell/MessageRouter.h"
#include "Vessamont_Connect/shell/Resources.h"
#include "support/LoopbackHttpsServer.h"
#include "support/MainLoop.h"
#include "support/ScopedEnvironmentVariable.h"
#include "vessamont/BridgeTestSupport.h"

namespace {

using testsupport::LoopbackHttpsServer;
using testsupport::runMainUntil;
using vessamont::Resources;
using Strings = std::vector<std::string>;

// The workspace double: every address asked to be opened, from any thread.
class RecordingWorkspace {
public:
    // Reports success each time, so these tests do not cover a workspace that fails to open an
    // address.
    bool open(const std::string& url) {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    // Returns a copy made under the lock, so a test can compare it while another thread is still
    // adding.
    Strings opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    Strings opened_;
};

// The environment's lambdas capture this harness, and Resources gets plain pointers to alert and
// loader. The resources member therefore stands last: members are destroyed in reverse order, so
// it goes before the things it points to.
struct Harness {
    vessamont::Alert alert;
    vessamont::AppLoader loader;
    std::shared_ptr<bridgetest::ThreadCheckingWebView> view = std::make_shared<bridgetest::ThreadCheckingWebView>();
    RecordingWorkspace workspace;
    std::mutex logMutex;
    Strings logLines;
    // Read by the ping on a background thread while the test sets it on the main one, hence
    // atomic.
    std::atomic<bool> serverAnswersPing{true};
    std::atomic<int> pings{0};
    std::atomic<bool> pingedOnMainThread{false};
    // Plain HTTP servers on 127.0.0.1 standing in for the aliases "vessamont" and "fennestra".
    LoopbackHttpsServer vessamontHost{LoopbackHttpsServer::Mode::plain};
    LoopbackHttpsServer fennestraHost{LoopbackHttpsServer::Mode::plain};
    std::unique_ptr<Resources> resources;

    explicit Harness(Resources::ServerPages pages = {}) {
        alert.setWebview(view);
        loader.setWebview(view);
        // An unchanged managerPage means the test gave no pages, and all three are then pointed at
        // the loopback servers. A test with its own pages must set managerPage, or the other two
        // are overwritten as well.
        if (pages.managerPage == Resources::ServerPages{}.managerPage) {
            pages.managerPage = vessamontHost.url("/");
            pages.mediaPage = vessamontHost.url("/media");
            pages.fallbackLoginPage = fennestraHost.url("/account/login/?next=/");
        }
        Resources::Environment environment;
        environment.openUrl = [this](const std::string& url) { return workspace.open(url); };
        environment.pingServer = [this] {
            ++pings;
            if (platform::DispatchQueue::isMainThread()) {
                pingedOnMainThread = true;
            }
            return serverAnswersPing.load();
        };
        environment.probe = [](platform::HttpClient::Request request, platform::HttpClient::Completion completion) {
            // Replaces whatever limit the request carried, while the request itself still goes
            // through the real HTTP client.
            request.timeLimit = std::chrono::seconds(10);
            platform::HttpClient::getAsync(std::move(request), std::move(completion));
        };
        environment.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        };
        environment.alert = &alert;
        environment.loader = &loader;
        environment.serverPages = pages;
        // The outside addresses are read while the harness is being built, so a test that changes
        // their environment variables has to do so before creating it.
        environment.downloadPage = kivo::OutsideAddresses::downloadPage();
        environment.supportPortal = kivo::OutsideAddresses::supportPortal();
        environment.videoTutorials = kivo::OutsideAddresses::videoTutorials();
        environment.supportChat = kivo::OutsideAddresses::supportChat();
        resources = std::make_unique<Resources>(std::move(environment));
    }

    // Runs the main queue until the overlay came down.
    Strings frontEndUntilHidden() {
        // Waits for the hide script and then returns every script so far, so a caller can check in
        // one comparison that nothing unexpected came before it.
        EXPECT_TRUE(runMainUntil([&] {
            for (const auto& s : view->scripts()) {
                if (s == "hideAppLoader('');") {
                    return true;
                }
            }
            return false;
        }));
        return view->scripts();
    }
    Strings log() {
        std::lock_guard lock(logMutex);
        return logLines;
    }
};

// A raw literal, so the backslashes are part of the expected script: the JSON quotes are escaped
// inside a single-quoted JavaScript string.
const std::string kManagerLoader = R"(showAppLoader('{\"code\":\"LOADER_OPEN_VESSAMONT_MANAGER\"}');)";
const std::string kMediaLoader = R"(showAppLoader('{\"code\":\"LOADER_OPEN_VESSAMONT_MEDIA\"}');)";

TEST(ServerPages, UnansweredPingShowsTheErrorAndOpensNothing) {
    Harness h;
    h.serverAnswersPing = false;
    h.resources->gotoVessamontManager();
    // Each failed attempt sends three scripts: loader, error, hide. Waiting for 3 and later for 6
    // keeps the two attempts from mixing in the list.
    runMainUntil([&] { return h.view->count() >= 3; });
    h.resources->gotoVessamontMedia();
    runMainUntil([&] { return h.view->count() >= 6; });
    EXPECT_EQ(h.view->scripts(), (Strings{kManagerLoader, "showError('Server unreachable cannot load admin page');",
                                          "hideAppLoader('');", kMediaLoader,
                                          "showError('Server unreachable cannot load Vessamont Media');",
                                          "hideAppLoader('');"}));
    EXPECT_TRUE(h.workspace.opened().empty());
    // An unanswered ping ends the attempt before any page is probed.
    EXPECT_TRUE(h.vessamontHost.requests().empty());
    EXPECT_EQ(h.log(), (Strings{"Resources: gotoVessamontManager()", "Resources: gotoVessamontMedia()"}));
    EXPECT_FALSE(h.pingedOnMainThread);
    EXPECT_TRUE(h.view->allOnMainThread());
}

TEST(ServerPages, ManagerPageAnsweringOkIsOpenedOnce) {
    Harness h;
    h.vessamontHost.setAnswer("/", {200, "<html></html>", "text/html"});
    h.resources->gotoVessamontManager();
    EXPECT_EQ(h.frontEndUntilHidden(), (Strings{kManagerLoader, "hideAppLoader('');"}));
    // Give a wrong second open or fallback probe the time to show up.
    testsupport::runMainFor(std::chrono::milliseconds(200));
    EXPECT_EQ(h.workspace.opened(), Strings{h.vessamontHost.url("/")});
    EXPECT_EQ(h.vessamontHost.requests(), Strings{"/"});
    EXPECT_TRUE(h.fennestraHost.requests().empty());
    // The ping and the page request are separate steps: one ping through the environment, one GET
    // of "/" on the server.
    EXPECT_EQ(h.pings, 1);
    EXPECT_FALSE(h.pingedOnMainThread); // the main thread is never held by the ping
    EXPECT_TRUE(h.view->allOnMainThread());
}

TEST(ServerPages, ManagerPageFallsBackToTheLoginPageOnlyWhenThatAnswersOk) {
    // With 200 the login page is opened as a second address; with 404 it is requested but not
    // opened. In both rounds the manager page itself is opened although it answered 500.
    for (const int loginStatus : {200, 404}) {
        SCOPED_TRACE(loginStatus);
        Harness h;
        h.vessamontHost.setAnswer("/", {500, "broken", "text/plain"});
        h.fennestraHost.setAnswer("/account/login/?next=/", {loginStatus, "login", "text/html"});
        h.resources->gotoVessamontManager();
        h.frontEndUntilHidden();
        // The overlay may come down before the login page is probed, so the request needs its own
        // wait.
        ASSERT_TRUE(runMainUntil([&] { return !h.fennestraHost.requests().empty(); }));
        Strings expected{h.vessamontHost.url("/")};
        if (loginStatus == 200) {
            expected.push_back(h.fennestraHost.url("/account/login/?next=/"));
            // The server records the request before the client has handled its answer, so the
            // second open has to be waited for too.
            ASSERT_TRUE(runMainUntil([&] { return h.workspace.opened().size() >= 2; }));
        }
        // In the 404 round there is no event to wait for, so a wrong second open gets this time to
        // show up.
        testsupport::runMainFor(std::chrono::milliseconds(200));
        EXPECT_EQ(h.workspace.opened(), expected);
        EXPECT_EQ(h.fennestraHost.requests(), Strings{"/account/login/?next=/"});
        EXPECT_EQ(h.view->scripts(), (Strings{kManagerLoader, "hideAppLoader('');"}));
    }
}

TEST(ServerPages, MediaPageNeverFallsBack) {
    Harness h;
    h.vessamontHost.setAnswer("/media", {404, "none", "text/plain"});
    // The login page would answer 200, so the empty request list below shows that it was not even
    // asked.
    h.fennestraHost.setAnswer("/account/login/?next=/", {200, "login", "text/html"});
    h.resources->gotoVessamontMedia();
    EXPECT_EQ(h.frontEndUntilHidden(), (Strings{kMediaLoader, "hideAppLoader('');"}));
    testsupport::runMainFor(std::chrono::milliseconds(200));
    EXPECT_EQ(h.workspace.opened(), Strings{h.vessamontHost.url("/media")});
    EXPECT_EQ(h.vessamontHost.requests(), Strings{"/media"});
    EXPECT_TRUE(h.fennestraHost.requests().empty());
}

TEST(ServerPages, ProbeWithoutAnswerStillLowersTheOverlay) {
    // A port nothing listens on: the probe gets no response at all.
    std::string closedUrl;
    {
        // Takes a free port only to learn its address; leaving the block destroys the server and
        // closes the port.
        LoopbackHttpsServer gone(LoopbackHttpsServer::Mode::plain);
        closedUrl = gone.url("/");
    }
    Resources::ServerPages pages;
    pages.managerPage = closedUrl;
    pages.mediaPage = closedUrl + "media";
    pages.fallbackLoginPage = closedUrl + "account/login/?next=/";
    Harness h(pages);
    h.resources->gotoVessamontManager();
    EXPECT_EQ(h.frontEndUntilHidden(), (Strings{kManagerLoader, "hideAppLoader('');"}));
    testsupport::runMainFor(std::chrono::milliseconds(200));
    // The page is opened although the probe failed. The login page at the same closed port is not,
    // since it cannot answer either.
    EXPECT_EQ(h.workspace.opened(), Strings{closedUrl});
}

TEST(OutsidePages, OpenTheAddressesOfTheSettings) {
    // All five variables are set before the harness exists, because its constructor reads the
    // addresses.
    testsupport::ScopedEnvironmentVariable download("VESSAMONT_DOWNLOAD_PAGE", "https://example.test/download");
    testsupport::ScopedEnvironmentVariable portal("VESSAMONT_SUPPORT_PORTAL", "https://example.test/portal");
    testsupport::ScopedEnvironmentVariable tutorials("VESSAMONT_VIDEO_TUTORIALS", "https://example.test/videos");
    testsupport::ScopedEnvironmentVariable chat("VESSAMONT_CHAT_PAGE", "https://chat.example.test/start?id=");
    testsupport::ScopedEnvironmentVariable account("VESSAMONT_CHAT_ACCOUNT", "0f8e2c1d-3b4a-4c5d-8e9f-a0b1c2d3e4f5");
    Harness h;
    vessamont::MessageRouter router([](const std::string&) {});
    h.resources->registerMessages(router);
    for (const char* message : {"gotoUpdates", "gotoSupportPortal", "gotoVideoTutorials", "gotoChat"}) {
        router.route(message, nullptr);
    }
    // Checked without running the main queue, so these opens must have happened by the time
    // route() returns. The chat address is the page text with the account appended directly.
    EXPECT_EQ(h.workspace.opened(),
              (Strings{"https://example.test/download", "https://example.test/portal", "https://example.test/videos",
                       "https://chat.example.test/start?id=0f8e2c1d-3b4a-4c5d-8e9f-a0b1c2d3e4f5"}));
    EXPECT_EQ(h.log(), (Strings{"Resources: gotoUpdate()", "Resources: gotoSupportPortal()",
                                "Resources: gotoVideoTutorials()", "Resources: gotoChat()"}));
}

TEST(OutsidePages, OpenAppUrlOpensOnlyAbsoluteWebAddresses) {
    Harness h;
    vessamont::MessageRouter router([](const std::string&) {});
    h.resources->registerMessages(router);
    // The scheme may be in any case, and user, port, query and fragment are allowed. Each text
    // must reach the workspace unchanged, with no change of case.
    const Strings accepted{"https://www.example.test/manual.pdf", "HTTP://Example.test", "http://user@host.test:8080/a?b#c"};
    const Strings refused{"file:///etc/passwd", "javascript:alert(1)", "/relative/path", "relative.html",
                          "", "http://", "https://:443/", "http:/host", "http://host name/", "ftp://host.test/",
                          "http://host.test/\npath", "//host.test/"};
    for (const auto& text : accepted) {
        router.route("openAppUrl", text);
    }
    for (const auto& text : refused) {
        router.route("openAppUrl", text);
    }
    router.route("openAppUrl", 42); // not a text: dropped by the router
    EXPECT_EQ(h.workspace.opened(), accepted);
    // Twelve refused texts give twelve lines. Neither the three accepted addresses nor the number
    // 42, which the router drops silently, may add one.
    EXPECT_EQ(h.log().size(), refused.size()); // each refusal is logged
}

} // namespace
