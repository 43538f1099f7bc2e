// The real front end (the source folder's page, served by the application's web server) in the real
// web view, inside the popover, on the test's own X server. The test plays the application: it
// records what the page posts, calls the page's functions as the application does, and reads back
// what the page shows through a message of its own.
#include <gtest/gtest.h>

#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/desktop/PopoverWindow.h"
#include "Platform/desktop/ViewController.h"
#include "Platform/web/GtkWebView.h"
#include "Vessamont_Connect/shell/MessageRouter.h"
#include "Vessamont_Connect/shell/WebServer.h"
#include "support/GtkTestDisplay.h"
#include "support/MainLoop.h"
#include "support/XClient.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using testsupport::GtkTestDisplay;
using testsupport::runMainUntil;

// The popover's size, as the application's home view asks for it.
constexpr int kWidth = 420;
constexpr int kHeight = 620;
// Reserved for the test's own replies. evaluate() builds its post from this name and SetUp
// registers the matching handler, which files what arrives in reports_ and not in posts_, so
// reading the page never changes the counts of messages meant for the application.
constexpr const char* kReport = "testReport";

// Helpers the test evaluates in the page: the contrast of every visible text against what is drawn
// behind it (WCAG's relative luminance), compositing the backgrounds and opacities of its ancestors.
constexpr const char* kTools = R"JS(
window.pageTest = {
  parse(text) {
    const m = /rgba?\(([^)]+)\)/.exec(text || '');
    if (!m) return null;
    const p = m[1].split(',').map((s) => parseFloat(s));
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  },
  over(top, bottom) {
    const a = top.a;
    return { r: top.r * a + bottom.r * (1 - a), g: top.g * a + bottom.g * (1 - a), b: top.b * a + bottom.b * (1 - a), a: 1 };
  },
  luminance(c) {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  },
  ratio(a, b) {
    const x = this.luminance(a), y = this.luminance(b);
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  },
  behind(element) {
    const chain = [];
    for (let e = element; e; e = e.parentElement) chain.unshift(e);
    let color = { r: 255, g: 255, b: 255, a: 1 };
    let opacity = 1;
    for (const e of chain) {
      const style = getComputedStyle(e);
      opacity *= parseFloat(style.opacity);
      const bg = this.parse(style.backgroundColor);
      if (bg && bg.a > 0) color = this.over({ r: bg.r, g: bg.g, b: bg.b, a: bg.a * opacity }, color);
    }
    return { color, opacity };
  },
  pair(element, text, colorText) {
    const { color, opacity } = this.behind(element);
    const fg0 = this.parse(colorText);
    const fg = this.over({ r: fg0.r, g: fg0.g, b: fg0.b, a: fg0.a * opacity }, color);
    const hex = (c) => `rgb(${Math.round(c.r)},${Math.round(c.g)},${Math.round(c.b)})`;
    return { text: text.trim().slice(0, 50), id: element.id || element.className || element.tagName,
             fg: hex(fg), bg: hex(color), ratio: this.ratio(fg, color) };
  },
  // Every text on screen (text nodes, field values and placeholders, chosen options); the worst first.
  contrasts() {
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const element = n.parentElement;
      if (!element || !n.textContent.trim() || element.closest('script, style, select')) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      const rects = [...range.getClientRects()].filter((r) => r.width > 1 && r.height > 1);
      if (rects.length === 0 || getComputedStyle(element).visibility !== 'visible') continue;
      out.push(this.pair(element, n.textContent, getComputedStyle(element).color));
    }
    for (const field of document.querySelectorAll('input:not([type=checkbox]):not([type=radio]), select')) {
      if (field.getClientRects().length === 0) continue;
      if (field.tagName === 'SELECT') {
        const option = field.selectedOptions[0];
        if (option) out.push(this.pair(field, option.textContent, getComputedStyle(field).color));
      } else if (field.value) {
        out.push(this.pair(field, field.value, getComputedStyle(field).color));
      } else if (field.placeholder) {
        out.push(this.pair(field, field.placeholder, getComputedStyle(field, '::placeholder').color));
      }
    }
    return out.sort((a, b) => a.ratio - b.ratio);
  },
  visible(id) {
    const e = document.getElementById(id);
    return Boolean(e) && e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';
  },
  notices() {
    return [...document.querySelectorAll('#notices .notice')].map((n) => ({
      error: n.classList.contains('error'), text: n.querySelector('.text').firstChild.textContent,
      detail: (n.querySelector('.detail') || { textContent: '' }).textContent }));
  },
  card(index) {
    const card = document.querySelectorAll('#servers .card')[index];
    if (!card) return null;
    const button = card.querySelector('.row button');
    return { className: card.className, tag: card.querySelector('.tag').textContent,
             button: button.textContent, busy: button.getAttribute('aria-busy') === 'true' };
  },
  pill() {
    const p = document.getElementById('server-status');
    return { text: p.textContent, state: p.dataset.state, role: p.getAttribute('role') };
  },
};
)JS";

// A server as the application lists it, at 172.27.250.1 on "Ethernet".
json server(bool connected) {
    // Only isConnected varies. Callers copy the result and change or add keys, such as
    // clientIpAddress for a stored address, or another serial and ipv4 for a second card.
    // json::array is spelled out for ipv4 and interfaces so that a single element still gives a
    // list and not a bare value.
    return json{{"name", "Test Server"},
                {"displayName", "48 TB Vessamont Skiff"},
                {"serial", "112345678901234"},
                {"ipv4", json::array({"172.27.250.1"})},
                {"model", "Vessamont"},
                {"modelType", "Skiff"},
                {"modelSize", "48"},
                {"totalSpace", "48T"},
                {"freeSpace", "40T"},
                {"uptime", "3 days"},
                {"isConnected", connected},
                {"isRemote", false},
                {"serverIpAddress", ""},
                {"interfaces", json::array({json{{"name", "en7"}, {"localizedDisplayName", "Ethernet"}}})}};
}

// A script string literal holding the text.
std::string quoted(const std::string& text) { return json(text).dump(); }

// Lets the popover show a web view that the fixture has already created. Both hold the view
// through a shared pointer, so the test can go on running scripts in it while the popover displays
// it.
class PageController : public platform::ViewController {
public:
    explicit PageController(std::shared_ptr<platform::GtkWebView> view) : view_(std::move(view)) {}

protected:
    Gtk::Widget& loadView() override {
        // The reference comes straight from the view's widget pointer, so the view must be set and
        // have its widget before the popover asks for its content.
        Gtk::Widget& widget = *view_->widget();
        widget.set_size_request(kWidth, kHeight);
        return widget;
    }

private:
    std::shared_ptr<platform::GtkWebView> view_;
};

// Each test gets a new fixture, and so its own server, page and popover. Scripts go out through
// evaluate() and come back as messages that the main loop delivers: the application's messages
// land in posts_, the test's replies in reports_. Nothing arrives unless the main loop runs, which
// is why waiting is done with runMainUntil and not by sleeping.
class FrontEndPage : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp with nothing created. GoogleTest then leaves out the test
        // body but still calls TearDown, which therefore has to cope with an empty popover_ and
        // view_.
        if (!GtkTestDisplay::start()) {
            GTEST_SKIP() << "no private X display (Xvfb) available";
        }
        server_.addGETHandler("/", std::string(VESSAMONT_SOURCE_DIR) + "/Vessamont_Connect/frontend", "index.html", 0);
        // No fixed port is named here; the address is read back from the server once it has
        // started, so the start must come before serverURL().
        ASSERT_TRUE(server_.startWithPort(0));
        const std::string url = server_.serverURL().value_or("");
        view_ = std::make_shared<platform::GtkWebView>(0.2, 0.2, 0.2);
        // Set before the first load, with the server's own address as the origin to stay on. The
        // callback ignores the address it is given, so nothing is opened from the test.
        view_->restrictToOriginOf(url, [](const std::string&) {});
        // A recorder stands in for each message the application's router knows, so a post under
        // one of those names ends up in posts_. The handlers are added before the page loads,
        // because it already posts while loading. The name is copied into a string that the lambda
        // owns, since the lambda outlives this loop.
        for (const auto& message : vessamont::MessageRouter::messages()) {
            const std::string name(message.name);
            view_->addScriptMessageHandler(name, [this, name](const json& body) { posts_.emplace_back(name, body); });
        }
        // The body is a string holding JSON, because evaluate() stringifies its reply in the page.
        // It has to be parsed here before the id and value can be read.
        view_->addScriptMessageHandler(kReport, [this](const json& body) {
            reports_.push_back(json::parse(body.get<std::string>()));
        });
        popover_ = std::make_unique<platform::PopoverWindow>();
        popover_->setDarkAppearance(true);
        popover_->setContentViewController(std::make_shared<PageController>(view_));
        popover_->show(platform::ScreenRect{400, 0, 24, 24});
        // The URL is joined without a separator, so the server's address has to end in a slash.
        view_->load(url + "index.html", 30s);
        // The page's own log message tells that its script has run, so functions such as
        // setServices exist from here on. The helpers go in only after that, because loading a
        // page replaces the window object they are attached to.
        ASSERT_TRUE(runMainUntil([this] { return posted("log", "front end loaded"); }, 30s)) << "the page did not load";
        run(kTools);
    }

    void TearDown() override {
        // popover_ is empty when SetUp skipped or stopped before creating it.
        if (popover_) {
            popover_->performClose();
        }
        // The popover goes first, as its controller also holds the view, then the fixture's own
        // reference. The server stops after both, so it outlasts the page it serves. The last idle
        // run works off what these steps have queued, before the next test starts.
        popover_.reset();
        view_.reset();
        server_.stop();
        testsupport::runMainUntilIdle();
    }

    // The value of a script expression, through the page's own message.
    json evaluate(const std::string& expression) {
        // The id ties a reply to its question. If an earlier evaluation timed out, its late reply
        // may still turn up in reports_, and without the id it would be taken for the answer to
        // this one.
        const int id = ++lastId_;
        // The text is placed inside parentheses after "value =", so it must be an expression;
        // run() wraps statements in a function for that reason. An exception comes back as an
        // object with scriptError, so a broken script is reported at once and not as a timeout.
        // Undefined becomes null, because JSON.stringify would otherwise drop the value key
        // altogether.
        view_->evaluateJavaScript("(() => { let value; try { value = (" + expression +
                                  "); } catch (e) { value = { scriptError: String(e) }; } "
                                  "window.webkit.messageHandlers." + kReport + ".postMessage(JSON.stringify({ id: " +
                                  std::to_string(id) + ", value: value === undefined ? null : value })); })();");
        json result;
        // The page's messages arrive in the order they were posted, so whatever the expression
        // posted directly is in posts_ before its reply is seen here. The tests rely on this when
        // they count messages right after run(). Posts the page makes later, from an event for
        // example, need a runMainUntil of their own.
        const bool answered = runMainUntil([&] {
            for (const auto& report : reports_) {
                if (report["id"] == id) {
                    result = report["value"];
                    return true;
                }
            }
            return false;
        });
        // These are EXPECT checks because the ASSERT forms can only be used in functions returning
        // void. After a timeout the caller gets null, which is also what an undefined or null
        // value gives; the failure recorded here tells the two apart.
        EXPECT_TRUE(answered) << expression;
        EXPECT_FALSE(result.is_object() && result.contains("scriptError")) << expression << ": " << result.dump();
        return result;
    }

    // Runs statements in the page and waits until they have run.
    void run(const std::string& statements) { evaluate("(() => { " + statements + "\n })()"); }

    // The whole body has to be equal, type included: posted("setViewId", "shares") matches a post
    // of that plain string and not an object containing it.
    bool posted(const std::string& name, const json& body) const {
        return std::any_of(posts_.begin(), posts_.end(), [&](const auto& p) { return p.first == name && p.second == body; });
    }
    // The bodies come in the order they were posted, counted from the loading of the page, so the
    // size tells how often the page has sent this message in the whole test.
    std::vector<json> bodiesOf(const std::string& name) const {
        std::vector<json> out;
        for (const auto& [n, body] : posts_) {
            if (n == name) {
                out.push_back(body);
            }
        }
        return out;
    }

    // The list is encoded twice, since setServices takes JSON text and not an object. An empty
    // list is dumped as [] and then quoted to "[]", which gives the same call as the
    // setServices('[]') written out in other tests.
    void listServers(const json& list) { run("setServices(" + quoted(list.dump()) + ");"); }

    // Connect… on the first card, then Connect in its form.
    void connectFirstServer() {
        // The first card must belong to a server that is not connected, because on a connected one
        // the same button disconnects. The submit goes through the page's own checks, so
        // connectService is posted only when the form's fields hold acceptable values.
        run("document.querySelector('#servers .card .row button').click();");
        run("document.getElementById('connect-submit').click();");
    }

    json worstContrasts(int count) {
        return evaluate("pageTest.contrasts().slice(0, " + std::to_string(count) + ")");
    }

    void expectReadable(const std::string& screen) {
        // contrasts() sorts by rising ratio, so checking the first entry covers the whole screen;
        // the other two are fetched only to make the failure message more useful.
        const json worst = worstContrasts(3);
        ASSERT_TRUE(worst.is_array()) << screen;
        // Without this check a blank page would have no bad text to complain about. An ASSERT in a
        // helper leaves only the helper, so the test goes on to its next screen.
        ASSERT_FALSE(worst.empty()) << screen << ": no text found";
        // White on black gives (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1. Opacity
        // counts too: white text at half opacity on black is first blended to a grey of 127.5,
        // whose luminance is about 0.214, which leaves a ratio of about 5.3.
        EXPECT_GE(worst[0]["ratio"].get<double>(), 4.5) << screen << ": the worst texts: " << worst.dump();
    }

    // The window's picture (saved under build/screenshots/ for looking at), at the display's scale.
    void screenshot(const std::string& name) {
        // An unset or empty GDK_SCALE counts as 1. The scale becomes part of the file name, as in
        // frontend-servers-scale2.png, so runs at different scales keep separate pictures.
        const char* scale = std::getenv("GDK_SCALE");
        const std::string suffix = std::string("-scale") + (scale != nullptr && *scale != '\0' ? scale : "1");
        GtkTestDisplay::waitForDraw(popover_->window());
        auto* webView = WEBKIT_WEB_VIEW(view_->widget()->gobj());
        cairo_surface_t* surface = nullptr;
        bool done = false;
        // WebKit takes a plain C callback, and only a lambda without captures converts to one. The
        // two locals are therefore reached through this struct, passed as user data.
        struct Result {
            cairo_surface_t** surface;
            bool* done;
        } result{&surface, &done};
        // Only the visible part of the page is captured, so a screen whose interesting part lies
        // further down has to be scrolled there by its set-up script first.
        webkit_web_view_get_snapshot(
            webView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                // A failed snapshot gives a null surface, and its error is not asked for. done is
                // set either way, so the wait below ends at once and the null check after it
                // reports the failure. A surface that does come back belongs to the caller, who
                // destroys it after writing.
                auto* r = static_cast<Result*>(data);
                *r->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
                *r->done = true;
            },
            &result);
        ASSERT_TRUE(runMainUntil([&] { return done; }, 20s));
        ASSERT_NE(surface, nullptr);
        const std::string folder = std::string(VESSAMONT_BINARY_DIR) + "/screenshots";
        // Succeeds quietly when the folder is already there; the PNG writer does not create
        // folders itself.
        std::filesystem::create_directories(folder);
        EXPECT_EQ(cairo_surface_write_to_png(surface, (folder + "/frontend-" + name + suffix + ".png").c_str()),
                  CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
    }

    vessamont::WebServer server_;
    std::shared_ptr<platform::GtkWebView> view_;
    std::unique_ptr<platform::PopoverWindow> popover_;
    // Name and body of each application message, in order of arrival. It is never emptied during a
    // test, so a check either expects the total since the page loaded or compares with a count
    // taken beforehand.
    std::vector<std::pair<std::string, json>> posts_;
    // Replies stay here after they have been read. As ids are not reused, evaluate() can take the
    // first entry that matches.
    std::vector<json> reports_;
    int lastId_ = 0;
};

// ---------------------------------------------------------------- status

TEST_F(FrontEndPage, ServerPillFollowsListsAndEverySetUpAnswer) {
    // The status role makes the pill a live region, so screen readers announce its changes without
    // the focus moving there.
    EXPECT_EQ(evaluate("pageTest.pill()")["role"], "status");
    // The popover's first look comes before the page's first search has ended.
    run("didFindServer(false);");
    // "No server" is not yet an answer while the search is running, so the pill must keep saying
    // that it is searching. The same lack of servers reads "not found" at the end of this test,
    // once lists have come in.
    EXPECT_EQ(evaluate("pageTest.pill().text"), "Server: searching…");
    listServers(json::array({server(false)}));
    // Comparing the whole object checks text, state and role at one moment.
    EXPECT_EQ(evaluate("pageTest.pill()"), (json{{"text", "Server: found"}, {"state", "found"}, {"role", "status"}}));

    connectFirstServer();
    ASSERT_EQ(bodiesOf("connectService").size(), 1u);
    EXPECT_EQ(evaluate("pageTest.pill().text"), "Server: connecting…");
    // Discovery loses the server while its link is set up: its card stays, marked as connecting.
    listServers(json::array());
    const json connecting = evaluate("pageTest.card(0)");
    // pageTest.card() gives null when there is no such card, and reading a key from a constant
    // null value throws. Stopping here turns a vanished card into a clear failure.
    ASSERT_TRUE(connecting.is_object());
    EXPECT_EQ(connecting["className"], "card connecting");
    EXPECT_EQ(connecting["tag"], "connecting");
    EXPECT_TRUE(connecting["busy"].get<bool>());

    // No new list is sent before this answer, and the last one was empty. The card must turn to
    // connected from the answer alone.
    run("onConnectServiceComplete();");
    EXPECT_EQ(evaluate("pageTest.pill()")["text"], "Server: connected");
    EXPECT_EQ(evaluate("pageTest.pill()")["state"], "yes");
    EXPECT_EQ(evaluate("pageTest.card(0).className"), "card connected");

    // Now the application's list agrees that the server is connected, so the first card's button
    // is the one that disconnects.
    listServers(json::array({server(true)}));
    run("document.querySelector('#servers .card .row button').click();"); // Disconnect
    ASSERT_EQ(bodiesOf("disconnectService").size(), 1u);
    EXPECT_EQ(evaluate("pageTest.pill().text"), "Server: disconnecting…");
    run("onDisconnectServiceComplete();");
    // The last list still says isConnected, so the answer to the request has to outweigh it, for
    // the pill as well as for the card.
    EXPECT_EQ(evaluate("pageTest.pill().text"), "Server: found");
    EXPECT_EQ(evaluate("pageTest.card(0).className"), "card");

    connectFirstServer();
    run("onConnectServiceFailed();");
    EXPECT_EQ(evaluate("pageTest.pill().text"), "Server: found");
    // After a failure the button must have its first label back, so that the user can try again.
    EXPECT_EQ(evaluate("pageTest.card(0).button"), "Connect…");

    // The same empty list kept the card alive during the connection attempt above. With no request
    // under way it means what it says.
    listServers(json::array());
    EXPECT_EQ(evaluate("pageTest.pill()")["text"], "Server: not found");
    run("didFindServer(true);");
    // The application's word that a server is connected counts even though the list is empty and
    // there is no card to show for it.
    EXPECT_EQ(evaluate("pageTest.pill()")["text"], "Server: connected");
}

// The default-route check is called what it is, and is no alarm while a server is connected.
TEST_F(FrontEndPage, InternetPillIsNoAlarmWhileAServerIsConnected) {
    // reachable is text because it is pasted between quotes in the script: the page receives the
    // string 'true' or 'false', not a boolean.
    struct Case {
        const char* reachable;
        bool serverConnected;
        const char* text;
        const char* state;
    };
    // The last two cases differ only in the server's state: the same "offline" is an alarm with
    // state "no" when nothing is connected, and merely "quiet" when a server is.
    for (const Case& c : {Case{"true", false, "Internet: online", "yes"}, Case{"false", false, "Internet: offline", "no"},
                          Case{"false", true, "Internet: offline", "quiet"}}) {
        // The server's state is set first, so the pill is judged with that state already known to
        // the page.
        listServers(json::array({server(c.serverConnected)}));
        run(std::string("setIsConnectedToInternet('") + c.reachable + "');");
        const json pill = evaluate("({ text: document.getElementById('internet-status').textContent, "
                                   "state: document.getElementById('internet-status').dataset.state, "
                                   "color: getComputedStyle(document.getElementById('internet-status')).color })");
        EXPECT_EQ(pill["text"], c.text) << c.reachable << " " << c.serverConnected;
        EXPECT_EQ(pill["state"], c.state) << c.reachable << " " << c.serverConnected;
        // Computed colours come back in the form "rgb(r, g, b)" with spaces, so the comparison
        // must use that spelling. The state alone would not show whether the style sheet still
        // paints the quiet pill in the alarm colour.
        if (std::string(c.state) == "quiet") {
            EXPECT_NE(pill["color"], "rgb(255, 128, 128)") << "shown as an alarm";
        }
    }
}

// Each request's control says it is busy until its answer comes, and takes no second click meanwhile.
TEST_F(FrontEndPage, ActionsAreBusyUntilTheirAnswerComes) {
    // One row per control: the id of the button, the message its click must post, the view it is
    // on, and the call by which the application would answer.
    struct Case {
        const char* button;
        const char* message;
        const char* view;
        const char* answer;
    };
    run("document.getElementById('manual-setup').open = true;");
    // The request follows the opening of the section as a later event, so it has to be waited for.
    // It is then answered, because while it is pending the refresh button for the interfaces would
    // count as busy before its own case begins.
    ASSERT_TRUE(runMainUntil([&] { return !bodiesOf("getNetworkInterfaces").empty(); }));
    run("setNetworkInterfaces('[]');");
    for (const Case& c : {Case{"find-servers", "getServices", "home", "setServices('[]');"},
                          Case{"refresh-interfaces", "getNetworkInterfaces", "home", "setNetworkInterfaces('[]');"},
                          Case{"refresh-shares", "getShares", "shares", "setShares('[]');"},
                          Case{"zt-refresh", "getRemoteAccessStatus", "advanced", "onRemoteAccessStatus('{}');"},
                          Case{"log-refresh", "getDebugLog", "log", "setDebugLog('{\"logs\":[]}');"}}) {
        // The empty list ends a search that may still be running, such as the page's first one, so
        // that the find button starts out idle.
        run(std::string("showView('") + c.view + "', false); setServices('[]');");
        const std::string button = std::string("document.getElementById('") + c.button + "')";
        // Opening a view may itself ask for the same data, and earlier cases have left their
        // posts. Only the difference counts: two clicks in a row must add exactly one message.
        const auto before = bodiesOf(c.message).size();
        run(button + ".click(); " + button + ".click();");
        EXPECT_EQ(bodiesOf(c.message).size(), before + 1) << c.button;
        EXPECT_EQ(evaluate(button + ".getAttribute('aria-busy')"), "true") << c.button;
        EXPECT_NE(evaluate(button + ".textContent").get<std::string>().find("…"), std::string::npos) << c.button;
        run(c.answer);
        // The attribute has to be gone, which reads as null; a leftover aria-busy="false" would
        // fail here.
        EXPECT_EQ(evaluate(button + ".getAttribute('aria-busy')"), nullptr) << c.button;
    }
}

// ---------------------------------------------------------------- fields and failures

TEST_F(FrontEndPage, ConnectFormHoldsRealValuesOrVisiblyEmptyFieldsWithAnExample) {
    struct Case {
        const char* name;
        json services;     // this computer's network services
        json stored;       // the stored client address, if any
        const char* clientAddress;
    };
    for (const Case& c : {Case{"from the server's network", json::array(), nullptr, "172.27.250.25"},
                          Case{"a service already on that network",
                               json::array({json{{"serviceName", "Ethernet"}, {"ipAddress", "172.27.250.9"}}}), nullptr,
                               "172.27.250.9"},
                          Case{"the stored address", json::array(), "172.27.250.30", "172.27.250.30"}}) {
        // Closing the form left open by the previous row makes the next click fill it afresh. The
        // services have to be in place before that click, as the client address is worked out from
        // them.
        run("setNetworkInterfaces(" + quoted(c.services.dump()) + "); hideConnectForm();");
        json listed = server(false);
        // Without a stored address the key is left out altogether, not sent as null.
        if (!c.stored.is_null()) {
            listed["clientIpAddress"] = c.stored;
        }
        listServers(json::array({listed}));
        run("document.querySelector('#servers .card .row button').click();");
        EXPECT_EQ(evaluate("document.getElementById('connect-client-ip').value"), c.clientAddress) << c.name;
        EXPECT_EQ(evaluate("document.getElementById('connect-server-ip').value"), "172.27.250.1") << c.name;
    }
    // With no server address known, the fields are empty and say so with an example.
    run("hideConnectForm(); showConnectForm({ name: 'Bare', serial: '' });");
    const json empty = evaluate("['connect-server-ip', 'connect-client-ip'].map((id) => "
                                "[document.getElementById(id).value, document.getElementById(id).placeholder])");
    for (const auto& field : empty) {
        EXPECT_EQ(field[0], "");
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // means the placeholder begins with these words.
        EXPECT_EQ(field[1].get<std::string>().rfind("for example ", 0), 0u) << field.dump();
    }
    // An empty address is marked at its field, and nothing is sent.
    run("document.getElementById('connect-submit').click();");
    // Nothing earlier in this test presses the form's submit button, so the total for the whole
    // test must still be zero.
    EXPECT_TRUE(bodiesOf("connectService").empty());
    EXPECT_EQ(evaluate("document.getElementById('connect-client-ip').getAttribute('aria-invalid')"), "true");
    EXPECT_TRUE(evaluate("pageTest.visible('connect-client-ip-error')").get<bool>());
}

// The application refuses a field: the form comes back with that field marked, and one message says
// nothing was changed.
TEST_F(FrontEndPage, ARefusedFieldIsMarkedWhereItIs) {
    listServers(json::array({server(false)}));
    connectFirstServer();
    ASSERT_EQ(bodiesOf("connectService").size(), 1u);
    // The error text comes before the failed answer, and the page has to tie the two together:
    // "Netmask" in the text leads to the connect-netmask field. Two calls must still end in a
    // single notice, which is checked below.
    run("showError('Netmask is invalid'); onConnectServiceFailed();");
    const json marked = evaluate("({ form: pageTest.visible('connect-form'), "
                                 "invalid: document.getElementById('connect-netmask').getAttribute('aria-invalid'), "
                                 "error: document.getElementById('connect-netmask-error').textContent, "
                                 "focused: document.activeElement.id, notices: pageTest.notices() })");
    EXPECT_TRUE(marked["form"].get<bool>());
    EXPECT_EQ(marked["invalid"], "true");
    EXPECT_EQ(marked["error"], "Netmask is invalid");
    EXPECT_EQ(marked["focused"], "connect-netmask");
    ASSERT_EQ(marked["notices"].size(), 1u) << marked.dump();
    EXPECT_NE(marked["notices"][0]["detail"].get<std::string>().find("Nothing was changed"), std::string::npos);
}

// A failure says what was sent and answered, and what to try next; a manual set-up's "no server"
// note is folded into one error.
TEST_F(FrontEndPage, FailuresSayWhatWasDoneAndWhatToTryNext) {
    listServers(json::array({server(false)}));
    connectFirstServer();
    run("onConnectServiceFailed();");
    json notices = evaluate("pageTest.notices()");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0]["error"].get<bool>());
    EXPECT_EQ(notices[0]["text"], "Could not connect to the server.");
    for (const char* part : {"172.27.250.25", "“Ethernet”", "the server at 172.27.250.1 did not answer", "Connect again"}) {
        EXPECT_NE(notices[0]["detail"].get<std::string>().find(part), std::string::npos) << part << " in " << notices.dump();
    }

    // The first notice is closed so that the next count starts from none. The only service is one
    // without an address, and the User Number is typed into the field as text.
    run("document.querySelector('#notices .notice button').click();"
        "setNetworkInterfaces('[{\"serviceName\":\"USB LAN\",\"ipAddress\":\"\"}]');"
        "document.getElementById('manual-setup').open = true;"
        "document.getElementById('manual-port').value = '3';"
        "document.getElementById('manual-submit').click();");
    ASSERT_EQ(bodiesOf("runManualSetup").size(), 1u);
    // The field holds the text '3', but the message must carry a number: a JSON string "3" does
    // not compare equal to 3.
    EXPECT_EQ(bodiesOf("runManualSetup")[0]["directPortNumber"], 3);
    run("showNotification('{\"code\":\"NOTE_MANUAL_SETUP_FAILED_NO_SERVER\"}'); onManualSetupFailed();");
    notices = evaluate("pageTest.notices()");
    ASSERT_EQ(notices.size(), 1u) << notices.dump();
    EXPECT_TRUE(notices[0]["error"].get<bool>());
    EXPECT_EQ(notices[0]["text"], "Manual set-up finished, but the server did not answer.");
    // The User Number becomes the third part of the client address, so 3 gives 172.27.3.25. The
    // message must name both, along with the chosen service.
    for (const char* part : {"172.27.3.25", "User Number 3", "“USB LAN”"}) {
        EXPECT_NE(notices[0]["detail"].get<std::string>().find(part), std::string::npos) << part << " in " << notices.dump();
    }
    // The overlay shown during the set-up must also be taken away when it fails, or the page would
    // stay covered.
    EXPECT_FALSE(evaluate("pageTest.visible('loader')").get<bool>());

    // An error with its reason under it (an indexing failure, say): one message, the reason below.
    run("document.querySelector('#notices .notice button').click();"
        "showError('Indexing failed for media\\nmdutil: /Volumes/media: not a local folder');");
    // The doubled backslash reaches the script as \n, a line break inside its string. The first
    // line becomes the message and what follows becomes the detail.
    notices = evaluate("pageTest.notices()");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]["text"], "Indexing failed for media");
    EXPECT_EQ(notices[0]["detail"], "mdutil: /Volumes/media: not a local folder");
}

// The words of the wizard; a service without an address said in words; a renamed service stays chosen.
TEST_F(FrontEndPage, ManualSetUpSpeaksOfUserNumbersAndFollowsRenamedServices) {
    // innerText leaves out text that is not rendered, so the section must be open before its words
    // are read.
    run("document.getElementById('manual-setup').open = true;");
    const json words = evaluate("document.getElementById('manual-form').innerText");
    EXPECT_NE(words.get<std::string>().find("User Number"), std::string::npos);
    EXPECT_EQ(words.get<std::string>().find("Port number"), std::string::npos);

    // The option with the value '2' is the third in the list, "USB LAN", as the values count from
    // 0.
    run("setNetworkInterfaces('[{\"serviceName\":\"Wi-Fi\",\"ipAddress\":\"192.168.1.4\"},"
        "{\"serviceName\":\"Ethernet\",\"ipAddress\":\"\"},{\"serviceName\":\"USB LAN\",\"ipAddress\":\"10.0.0.2\"}]');"
        "document.getElementById('manual-interface').value = '2';");
    EXPECT_EQ(evaluate("[...document.getElementById('manual-interface').options].map((o) => o.textContent)"),
              json::array({"Wi-Fi (192.168.1.4)", "Ethernet — no address yet", "USB LAN (10.0.0.2)"}));
    // "USB LAN" is renamed and moves up the list.
    run("setNetworkInterfaces('[{\"serviceName\":\"Dock\",\"ipAddress\":\"10.0.0.2\"},"
        "{\"serviceName\":\"Wi-Fi\",\"ipAddress\":\"192.168.1.4\"}]');");
    EXPECT_EQ(evaluate("document.getElementById('manual-interface').selectedOptions[0].textContent"), "Dock (10.0.0.2)");
}

// ---------------------------------------------------------------- offer only what can work

TEST_F(FrontEndPage, ControlsThatCannotWorkAreUnavailableWithTheReason) {
    // Remote access without a pinned install script.
    run("showView('advanced', false); onRemoteAccessStatus('{\"hostId\":\"\",\"networkId\":\"\",\"status\":\"\",\"isInstalled\":false,"
        "\"installScriptPinned\":false}');");
    // The reason is read only if it is visible, so text that is in the page but hidden counts as
    // missing.
    json remote = evaluate("({ disabled: document.getElementById('zt-install').disabled, "
                           "why: pageTest.visible('zt-install-why') ? document.getElementById('zt-install-why').textContent : '' })");
    EXPECT_TRUE(remote["disabled"].get<bool>());
    EXPECT_NE(remote["why"].get<std::string>().find("VESSAMONT_ZEROTIER_INSTALL_SHA256"), std::string::npos)
        << remote.dump();
    run("onRemoteAccessStatus('{\"isInstalled\":false,\"installScriptPinned\":true}');");
    remote = evaluate("({ disabled: document.getElementById('zt-install').disabled, why: pageTest.visible('zt-install-why') })");
    // Once a script is pinned, both the lock and its explanation have to go; a reason left beside
    // a working button would mislead.
    EXPECT_EQ(remote, (json{{"disabled", false}, {"why", false}}));

    // The network settings with no program installed.
    run("showView('home', false); document.getElementById('manual-setup').open = true;"
        "setAppData('{\"networkSettings\":{\"available\":false,\"programs\":[\"/usr/bin/gnome-control-center\","
        "\"/usr/bin/nm-connection-editor\"]}}');");
    json settings = evaluate("({ disabled: document.getElementById('network-preferences').disabled, "
                             "why: document.getElementById('network-preferences-why').textContent, "
                             "shown: pageTest.visible('network-preferences-why') })");
    EXPECT_TRUE(settings["disabled"].get<bool>());
    EXPECT_TRUE(settings["shown"].get<bool>());
    // The programs come from the data just sent, so the page must list what the application looked
    // for and add the name of the setting that can point elsewhere.
    for (const char* part : {"/usr/bin/gnome-control-center", "/usr/bin/nm-connection-editor", "VESSAMONT_NETWORK_SETTINGS"}) {
        EXPECT_NE(settings["why"].get<std::string>().find(part), std::string::npos) << part;
    }
    // A disabled button gets no click event, even from a script, so no message may follow.
    run("document.getElementById('network-preferences').click();");
    EXPECT_TRUE(bodiesOf("openNetworkPreferences").empty());
    run("setAppData('{\"networkSettings\":{\"available\":true,\"programs\":[\"/usr/bin/nm-connection-editor\"]}}');");
    EXPECT_EQ(evaluate("document.getElementById('network-preferences').disabled"), false);

    // The server's pages while no server is connected, and once one is.
    run("setServices('[]'); didFindServer(false);");
    // The three controls are reduced to one list of booleans. The first two have a real disabled
    // property, while the last says it only through aria-disabled.
    const std::string serverActions = "['goto-manager', 'goto-media'].map((id) => document.getElementById(id).disabled)"
                                      ".concat([document.getElementById('server-web-page').getAttribute('aria-disabled') === 'true'])";
    EXPECT_EQ(evaluate(serverActions), json::array({true, true, true}));
    // aria-disabled merely describes a state, and the browser still delivers the click. For the
    // web page's control the page itself must therefore refuse to act.
    run("document.getElementById('goto-manager').click(); document.getElementById('server-web-page').click();");
    EXPECT_TRUE(bodiesOf("gotoVessamontManager").empty());
    EXPECT_TRUE(bodiesOf("openAppUrl").empty());
    listServers(json::array({server(true)}));
    EXPECT_EQ(evaluate(serverActions), json::array({false, false, false}));
}

// ---------------------------------------------------------------- keyboard and assistive technology

TEST_F(FrontEndPage, TabsTellWhichOneIsSelectedAndDialogsAreLabelled) {
    // Only the selected tab has tab index 0 and the others have -1, so Tab reaches the row of tabs
    // once and the arrow keys do the moving within it.
    const std::string selection = "[...document.querySelectorAll('[role=tab]')].map((t) => "
                                  "[t.dataset.view, t.getAttribute('aria-selected'), t.tabIndex])";
    json tabs = evaluate(selection);
    ASSERT_EQ(tabs.size(), 6u);
    for (const auto& tab : tabs) {
        const bool home = tab[0] == "home";
        EXPECT_EQ(tab[1], home ? "true" : "false") << tab.dump();
        EXPECT_EQ(tab[2], home ? 0 : -1) << tab.dump();
    }
    run("document.getElementById('tab-log').click();");
    tabs = evaluate(selection);
    for (const auto& tab : tabs) {
        EXPECT_EQ(tab[1], tab[0] == "log" ? "true" : "false") << tab.dump();
    }
    // Each tab names its panel, and each panel is labelled by its tab.
    EXPECT_EQ(evaluate("[...document.querySelectorAll('[role=tab]')].every((t) => { const panel = "
                       "document.getElementById(t.getAttribute('aria-controls')); return panel && "
                       "panel.getAttribute('role') === 'tabpanel' && panel.getAttribute('aria-labelledby') === t.id; })"),
              true);
    // Every dialog has a name: its labelling element exists and holds text.
    listServers(json::array({server(false)}));
    // The connect dialog's title is filled in from the card's displayName when it opens, so the
    // form has to be opened before its name can be checked.
    run("document.querySelector('#servers .card .row button').click();");
    // The dialogs come in document order. One whose label is missing yields an empty id and so
    // breaks the comparison.
    EXPECT_EQ(evaluate("[...document.querySelectorAll('[role=dialog], [role=alertdialog]')].map((d) => "
                       "(document.getElementById(d.getAttribute('aria-labelledby')) || { id: '' }).id)"),
              json::array({"connect-title", "loader-title"}));
    EXPECT_EQ(evaluate("document.getElementById('connect-title').textContent"), "Connect to 48 TB Vessamont Skiff");
}

// Real keys on the test's X server: Escape closes the page's open dialog, then a message, then the
// popover; Tab starts at the tabs, and Quit is shown as what it is and comes last.
TEST_F(FrontEndPage, EscapeClosesTheDialogThenThePopoverAndQuitIsLastInTheTabOrder) {
    // A separate X client types the keys, so they travel through the X server and the toolkit to
    // the page as a user's would. Events made by a script would not show whether the popover
    // passes them on or acts on them.
    testsupport::XClient keyboard(GtkTestDisplay::name());
    ASSERT_TRUE(keyboard.connected());
    // The X server sends keys to the window that has the focus, so typing earlier could lose them.
    ASSERT_TRUE(runMainUntil([&] { return popover_->window().has_toplevel_focus(); }, 10s)) << "the popover has no focus";

    run("document.activeElement.blur();");
    keyboard.typeKey(XK_Tab);
    // The key takes its way asynchronously, so the page is asked again and again. Each try is a
    // full evaluate() that runs the main loop itself.
    ASSERT_TRUE(runMainUntil([&] { return evaluate("document.activeElement.id") != ""; }));
    EXPECT_EQ(evaluate("document.activeElement.id"), "tab-home");
    // The arrow keys move along the tabs and select them.
    keyboard.typeKey(XK_Right);
    ASSERT_TRUE(runMainUntil([&] { return evaluate("document.activeElement.id") == "tab-shares"; }));
    EXPECT_EQ(evaluate("document.getElementById('tab-shares').getAttribute('aria-selected')"), "true");
    EXPECT_TRUE(evaluate("pageTest.visible('view-shares')").get<bool>());
    // Choosing a tab by key must also tell the application which view is open.
    ASSERT_TRUE(runMainUntil([&] { return posted("setViewId", "shares"); }));

    // Sequential focus order follows the document (no positive tab index): Quit is the last stop.
    const json order = evaluate("[...document.querySelectorAll('a[href], button, input, select, summary, [tabindex]')]"
                                ".filter((e) => e.tabIndex >= 0).map((e) => [e.id, e.tabIndex])");
    // The filter looks at the tab index alone, so controls in hidden views are listed as well. A
    // positive index would jump ahead of the document's order, hence the demand for exactly 0 in
    // each entry; then the last in the document is also the last stop.
    ASSERT_FALSE(order.empty());
    for (const auto& stop : order) {
        EXPECT_EQ(stop[1], 0) << stop.dump();
    }
    EXPECT_EQ(order.back()[0], "quit");
    EXPECT_EQ(evaluate("[document.getElementById('quit').textContent, document.getElementById('quit').title]"),
              json::array({"Quit", "Quit Vessamont Connect"}));

    run("showView('home', false);");
    listServers(json::array({server(false)}));
    // Two things are now open above the popover, the form and a note. Each Escape may close only
    // one of them, which is why the checks between the keys make sure that the rest is still
    // there.
    run("document.querySelector('#servers .card .row button').click(); notice('A note.', true);");
    ASSERT_TRUE(evaluate("pageTest.visible('connect-form')").get<bool>());
    keyboard.typeKey(XK_Escape);
    ASSERT_TRUE(runMainUntil([&] { return !evaluate("pageTest.visible('connect-form')").get<bool>(); }));
    EXPECT_TRUE(popover_->isShown());
    EXPECT_EQ(evaluate("pageTest.notices().length"), 1);
    keyboard.typeKey(XK_Escape);
    ASSERT_TRUE(runMainUntil([&] { return evaluate("pageTest.notices().length") == 0; }));
    EXPECT_TRUE(popover_->isShown());
    keyboard.typeKey(XK_Escape);
    EXPECT_TRUE(runMainUntil([&] { return !popover_->isShown(); })) << "Escape with nothing open left the popover open";
}

// ---------------------------------------------------------------- contrast and screens

// Every visible text of every view, and of the overlays, against what is behind it: at least 4.5:1.
// The screens are saved for looking at (run with GDK_SCALE=2 for the doubled ones).
TEST_F(FrontEndPage, EveryVisibleTextOfEveryViewMeetsTheContrastAndTheScreensAreSaved) {
    // The data is chosen to bring out differing looks: shares mounted and not mounted, a log line
    // with an empty second column, services with and without an address, and controls that are
    // unavailable and show their reason.
    run("setIsConnectedToInternet('false');"
        "setAppData('{\"smbOn\":true,\"nfsOn\":false,\"isSmbPerformanceEnhancerOn\":true,\"launchOnStartup\":true,"
        "\"version\":\"1.2 (7)\",\"serverFound\":false,\"networkSettings\":{\"available\":false,\"programs\":"
        "[\"/usr/bin/gnome-control-center\",\"/usr/bin/nm-connection-editor\"]},\"zeroTierNetworkId\":\"\","
        "\"isZeroTierInstalled\":false}');"
        "onRemoteAccessStatus('{\"hostId\":\"\",\"networkId\":\"\",\"status\":\"DISCONNECTED\",\"isInstalled\":false,"
        "\"installScriptPinned\":false}');"
        "setShares('[{\"name\":\"media\",\"connectionType\":\"smb\",\"isMounted\":true,\"isAutoMountEnabled\":true},"
        "{\"name\":\"backup\",\"connectionType\":\"nfs\",\"mountPath\":\"/tank/backup\",\"isMounted\":false}]');"
        "setDebugLog('{\"logs\":[[\"2026-12-18T03:00:00\",\"VESSAMONT started\"],[\"banner line\",\"\"]]}');"
        "setNetworkInterfaces('[{\"serviceName\":\"Ethernet\",\"ipAddress\":\"\"},{\"serviceName\":\"Wi-Fi\","
        "\"ipAddress\":\"192.168.1.4\"}]');");
    listServers(json::array({server(false), [] {
        // The second server needs its own serial, name and address to count as another one. It is
        // connected, while the first is not, so both kinds of card are on screen and the first
        // card's button still opens the form.
        json other = server(true);
        other["serial"] = "233345678901234";
        other["displayName"] = "160 TB Vessamont Pylon";
        other["ipv4"] = json::array({"172.27.251.1"});
        return other;
    }()}));

    // The scripts build on one another: each starts from what the one before it left behind. The
    // form opened in one row is submitted in the next, fails in the third, and its notice is
    // closed in the fourth. Moving or removing a row therefore changes the screens after it.
    struct Screen {
        const char* name;
        const char* setUp;
    };
    for (const Screen& s : {
             Screen{"servers", "showView('home', false);"},
             Screen{"servers-connect-form", "document.querySelector('#servers .card .row button').click();"},
             Screen{"servers-connecting", "document.getElementById('connect-submit').click();"},
             Screen{"servers-connect-failed", "onConnectServiceFailed();"},
             Screen{"servers-manual-setup", "document.querySelector('#notices .notice button').click();"
                                            "document.getElementById('manual-setup').open = true;"
                                            "setNetworkInterfaces('[{\"serviceName\":\"Ethernet\",\"ipAddress\":\"\"}]');"
                                            "document.getElementById('find-servers').click();"
                                            "window.scrollTo(0, document.body.scrollHeight);"},
             Screen{"servers-field-refused", "window.scrollTo(0, 0); setServices('[]'); "
                                             "showConnectForm({ name: 'Bare', serial: '' });"
                                             "document.getElementById('connect-submit').click();"},
             Screen{"shares", "hideConnectForm(); showView('shares', false);"},
             Screen{"settings", "showView('settings', false);"},
             Screen{"advanced", "showView('advanced', false);"},
             Screen{"log", "showView('log', false);"},
             Screen{"help", "showView('help', false);"},
             Screen{"notices", "showView('home', false); notice('Connected to the server.', false);"
                               "showError('Indexing failed for media\\nmdutil: /Volumes/media: not a local folder');"},
             Screen{"overlay", "showAppLoader('{\"title\":\"Checking for updates\",\"message\":\"Please wait a moment...\"}');"},
             Screen{"page-loading", "hideAppLoader(); document.body.classList.add('page-loading');"},
         }) {
        run(s.setUp);
        // The picture is taken before the contrast check, so a screen that fails can still be
        // looked at.
        screenshot(s.name);
        // contrasts() asks whether a text has a size, not where it is, so texts scrolled out of
        // the picture are measured too. Backgrounds are taken from an element's ancestors, so a
        // text lying under an overlay is judged as if the overlay were not there.
        expectReadable(s.name);
    }
}

} // namespace
