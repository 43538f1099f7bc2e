// The real WebKitGTK view on the test's own X server, serving pages from two loopback origins: what
// another origin may load into it, and which loads it reports as loaded.
#include "Platform/web/GtkWebView.h"

#include <gtest/gtest.h>

#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/GtkTestDisplay.h"
#include "support/LoopbackHttpsServer.h"
#include "support/MainLoop.h"
#include "support/XClient.h"

namespace {

using namespace std::chrono_literals;
using testsupport::GtkTestDisplay;
using testsupport::LoopbackHttpsServer;
using testsupport::runMainUntil;
using Strings = std::vector<std::string>;

struct Reports {
    int finished = 0;
    Strings failed;
    Strings openedExternally;
    Strings messages;
};

bool contains(const std::vector<WebKitLoadEvent>& events, WebKitLoadEvent event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

// An address on a port nothing listens on (the kernel picked it and gave it back).
std::string closedAddress() {
    LoopbackHttpsServer probe(LoopbackHttpsServer::Mode::plain);
    return probe.url("/");
}

class GtkWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        ASSERT_TRUE(page.running() && other.running());
        view = std::make_unique<platform::GtkWebView>(0.2, 0.2, 0.2);
        view->setNavigationDelegate({[this] { ++reports.finished; },
                                     [this](const std::string& error) { reports.failed.push_back(error); },
                                     {}});
        view->restrictToOriginOf(page.url("/"), [this](const std::string& url) {
            reports.openedExternally.push_back(url);
        });
        view->addScriptMessageHandler("report", [this](const nlohmann::json& body) {
            reports.messages.push_back(body.is_string() ? body.get<std::string>() : body.dump());
        });
        window = std::make_unique<Gtk::Window>();
        window->set_title("GtkWebViewTest");
        window->set_default_size(400, 300);
        window->add(*view->widget());
        ASSERT_TRUE(GtkTestDisplay::showAndWaitForDraw(*window));
    }
    void TearDown() override {
        if (window) {
            window->remove();
            window->hide();
        }
        view.reset();
        window.reset();
        testsupport::runMainUntilIdle();
    }

    // Loads and waits until WebKit itself says the load is over (finished, failed or stopped), and a
    // little longer for anything WebKit would load after it; `events` holds what WebKit went through.
    bool loadAndWaitUntilOver(const std::string& url, std::chrono::seconds timeout) {
        events.clear();
        auto* raw = WEBKIT_WEB_VIEW(view->widget()->gobj());
        const gulong handler = g_signal_connect(raw, "load-changed",
                                                G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                                    static_cast<std::vector<WebKitLoadEvent>*>(data)->push_back(event);
                                                }),
                                                &events);
        view->load(url, timeout);
        const bool ended = runMainUntil([&] { return contains(events, WEBKIT_LOAD_FINISHED); }, 20s);
        testsupport::runMainFor(500ms);
        g_signal_handler_disconnect(raw, handler);
        return ended;
    }

    static std::size_t countOf(const LoopbackHttpsServer& server, const std::string& path) {
        const auto requests = server.requests();
        return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), path));
    }

    LoopbackHttpsServer page{LoopbackHttpsServer::Mode::plain};
    LoopbackHttpsServer other{LoopbackHttpsServer::Mode::plain};
    std::unique_ptr<platform::GtkWebView> view;
    std::unique_ptr<Gtk::Window> window;
    Reports reports;
    std::vector<WebKitLoadEvent> events;
};

TEST_F(GtkWebViewTest, AnotherOriginGetsNoFrameAndNoWindow) {
    const std::string frame = other.url("/frame");
    const std::string popup = other.url("/popup");
    const std::string clicked = other.url("/clicked");
    page.setAnswer("/", {200,
                         "<!doctype html><html><body style='margin:0'>"
                         "<a id='link' target='_blank' href='" + clicked + "' style='position:fixed;left:0;top:0;"
                         "width:400px;height:150px;background:#0a0'>another origin</a>"
                         "<iframe src='/same' style='position:fixed;top:150px'></iframe>"
                         "<iframe src='" + frame + "' style='position:fixed;top:150px;left:200px'></iframe>"
                         "<script>const opened = window.open('" + popup + "');"
                         "window.addEventListener('load', () => window.webkit.messageHandlers.report.postMessage("
                         "opened === null ? 'no window' : 'window'));</script>"
                         "</body></html>",
                         "text/html"});
    page.setAnswer("/same", {200, "<!doctype html><p>same origin</p>", "text/html"});
    other.setAnswer("/frame", {200, "<!doctype html><p>other origin</p>", "text/html"});
    other.setAnswer("/popup", {200, "<!doctype html><p>popup</p>", "text/html"});
    other.setAnswer("/clicked", {200, "<!doctype html><p>clicked</p>", "text/html"});

    ASSERT_TRUE(loadAndWaitUntilOver(page.url("/"), 10s));
    ASSERT_TRUE(runMainUntil([&] { return !reports.messages.empty(); }, 10s)) << "the page never reported";
    EXPECT_EQ(reports.finished, 1);
    EXPECT_TRUE(reports.failed.empty());
    // A frame of the page's own origin loads, so frames as such are not what is refused.
    EXPECT_EQ(countOf(page, "/same"), 1u);
    // The page's own window.open got no window.
    EXPECT_EQ(reports.messages, Strings{"no window"});

    // A click on a link to another origin that asks for a new window: no window, no load in the
    // view; the address goes to the desktop's browser.
    testsupport::XClient pointer(GtkTestDisplay::name());
    ASSERT_TRUE(pointer.connected());
    int x = 0;
    int y = 0;
    window->get_window()->get_origin(x, y);
    pointer.click(x + 100, y + 50);
    ASSERT_TRUE(runMainUntil([&] { return !reports.openedExternally.empty(); }, 10s)) << "the click was not seen";
    testsupport::runMainFor(300ms);
    EXPECT_EQ(reports.openedExternally, Strings{clicked});
    EXPECT_EQ(other.requests(), Strings{}) << "another origin was asked for a frame or a window";
    EXPECT_EQ(reports.finished, 1) << "something else loaded in the view";
    const char* shown = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view->widget()->gobj()));
    EXPECT_EQ(std::string(shown != nullptr ? shown : ""), page.url("/"));
}

// A load that never commits is reported neither as loaded nor as failed, and leaves nothing in the
// view; the next load is reported.
TEST_F(GtkWebViewTest, ALoadThatFailsBeforeItCommitsIsNotReportedAsLoaded) {
    page.setAnswer("/", {200, "<!doctype html><p>served</p>", "text/html"});
    LoopbackHttpsServer silent{LoopbackHttpsServer::Mode::silent};
    struct Case {
        const char* what;
        std::string url;
        std::chrono::seconds timeout;
    };
    const Case cases[] = {
        {"connection refused", closedAddress(), 10s},
        {"no answer within the load's time limit", silent.url("/"), 1s},
    };
    const auto noOpener = [](const std::string&) {};
    for (const auto& c : cases) {
        view->restrictToOriginOf(c.url, noOpener); // the view loads nothing of another origin
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(loadAndWaitUntilOver(c.url, c.timeout)) << c.what << ": the load never ended";
        EXPECT_LT(std::chrono::steady_clock::now() - started, c.timeout + 5s) << c.what;
        EXPECT_EQ(reports.finished, 0) << c.what;
        EXPECT_EQ(reports.failed, Strings{}) << c.what;
        // Nothing takes the page's place either (no error page of WebKit's own).
        EXPECT_FALSE(contains(events, WEBKIT_LOAD_COMMITTED)) << c.what;
    }
    EXPECT_GE(silent.connectionCount(), 1u) << "the unanswered load never reached its server";

    view->restrictToOriginOf(page.url("/"), noOpener);
    ASSERT_TRUE(loadAndWaitUntilOver(page.url("/"), 10s));
    EXPECT_EQ(reports.finished, 1);
    EXPECT_EQ(reports.failed, Strings{});
    EXPECT_EQ(page.requests(), Strings{"/"});
}

// When the content process ends the view is told why; a load after it shows the page again.
TEST_F(GtkWebViewTest, AnEndedContentProcessIsReportedAndTheNextLoadShowsThePage) {
    page.setAnswer("/", {200,
                         "<!doctype html><script>window.addEventListener('load', () => "
                         "window.webkit.messageHandlers.report.postMessage('loaded'));</script>",
                         "text/html"});
    Strings terminations;
    view->setNavigationDelegate({[this] { ++reports.finished; },
                                 [this](const std::string& error) { reports.failed.push_back(error); },
                                 [&](const std::string& reason) {
                                     terminations.push_back(reason);
                                     view->load(page.url("/"), 10s);
                                 }});
    ASSERT_TRUE(loadAndWaitUntilOver(page.url("/"), 10s));
    ASSERT_TRUE(runMainUntil([&] { return reports.messages.size() == 1; }, 10s)) << "the page never ran";

    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view->widget()->gobj()));
    // The page's message may come before WebKit reports the load finished: wait for both.
    ASSERT_TRUE(runMainUntil([&] { return reports.messages.size() == 2 && reports.finished == 2; }, 20s))
        << "the page did not load and run again after its process ended";
    EXPECT_EQ(terminations, Strings{"was ended"});
    EXPECT_EQ(reports.finished, 2);
    EXPECT_EQ(reports.failed, Strings{});
    EXPECT_EQ(countOf(page, "/"), 2u);
}

} // namespace
