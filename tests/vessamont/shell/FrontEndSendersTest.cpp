/*
 * Checks the exact JavaScript calls that Alert and AppLoader have a web view evaluate, from the
 * text handed in to the script that arrives. A test gives both senders one recording view, calls
 * them, then runs the main loop until the scripts are there, because the sends are carried out as
 * jobs on the main queue. The parameterized suite compares whole scripts; the separate tests cover
 * awkward characters, sends made while no view is set, and the order of calls made on a worker
 * thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Platform/runtime/Dispatch.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppLoader.h"
#include "support/MainLoop.h"
#include "vessamont/BridgeTestSupport.h"

namespace {

using RecordingWebView = bridgetest::ThreadCheckingWebView;
using bridgetest::singleQuotedArgument;
using testsupport::runMainUntil;

struct SenderCase {
    const char* what;
    std::function<void(vessamont::Alert&, vessamont::AppLoader&)> send;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.what; }

class SenderCalls : public ::testing::TestWithParam<SenderCase> {};

TEST_P(SenderCalls, EvaluateExactlyThisCallOnTheMainThread) {
    vessamont::Alert alert;
    vessamont::AppLoader loader;
    auto view = std::make_shared<RecordingWebView>();
    alert.setWebview(view);
    loader.setWebview(view);

    GetParam().send(alert, loader);
    ASSERT_TRUE(runMainUntil([&] { return !view->scripts().empty(); }));
    // Compares the whole list, so a second script that arrived in the same wait fails the case as
    // well.
    EXPECT_EQ(view->scripts(), std::vector<std::string>{GetParam().expected});
    EXPECT_TRUE(view->allOnMainThread());
}

// A JSON payload is escaped once more for the single-quoted script literal: {"code":"X"} is sent
// as '{\"code\":\"X\"}'. One argument to showAppLoader becomes a code, two become title and
// message, with message first because nlohmann::json sorts object keys. An empty message is still
// sent as a member.
INSTANTIATE_TEST_SUITE_P(
    Bridge, SenderCalls,
    ::testing::Values(
        SenderCase{"notice code", [](auto& a, auto&) { a.showNotificationCode("NOTE_DEVICE_ADDED"); },
                   R"(showNotification('{\"code\":\"NOTE_DEVICE_ADDED\"}');)"},
        SenderCase{"notice text", [](auto& a, auto&) { a.showNotification("Advanced settings reset"); },
                   R"(showNotification('{\"message\":\"Advanced settings reset\"}');)"},
        SenderCase{"error text with an apostrophe", [](auto& a, auto&) { a.showError("Could not mount Bob's share"); },
                   R"(showError('Could not mount Bob\'s share');)"},
        SenderCase{"loader code", [](auto&, auto& l) { l.showAppLoader("LOADER_STARTUP_LOOKING_FOR_SERVER"); },
                   R"(showAppLoader('{\"code\":\"LOADER_STARTUP_LOOKING_FOR_SERVER\"}');)"},
        SenderCase{"loader title, empty message",
                   [](auto&, auto& l) { l.showAppLoader("You have the lastest version.", ""); },
                   R"(showAppLoader('{\"message\":\"\",\"title\":\"You have the lastest version.\"}');)"},
        SenderCase{"loader title and message",
                   [](auto&, auto& l) { l.showAppLoader("Checking for updates", "Please wait a moment..."); },
                   R"(showAppLoader('{\"message\":\"Please wait a moment...\",\"title\":\"Checking for updates\"}');)"},
        SenderCase{"hide", [](auto&, auto& l) { l.hideAppLoader(); }, "hideAppLoader('');"}),
    [](const auto& paramInfo) { return "case" + std::to_string(paramInfo.index); });

// What the script function receives: the decoded string must be the exact text or valid JSON
// holding the exact text, whatever the text holds.
TEST(Alert, HostileTextsReachTheFrontEndUnchanged) {
    // Holds what could end or break a script literal: both quotes, a backslash, CR, LF, the
    // separators U+2028 and U+2029, and a closing script tag.
    const std::string hostile = "a'b\"c\\d\ne\rf\u2028g\u2029h</script><b>x</b>";
    vessamont::Alert alert;
    auto view = std::make_shared<RecordingWebView>();
    alert.setWebview(view);

    alert.showNotification(hostile);
    alert.showError(hostile);
    ASSERT_TRUE(runMainUntil([&] { return view->scripts().size() == 2; }));

    const auto notice = singleQuotedArgument(view->scripts()[0], "showNotification");
    ASSERT_TRUE(notice.has_value()) << view->scripts()[0];
    EXPECT_EQ(nlohmann::json::parse(*notice), (nlohmann::json{{"message", hostile}}));
    // An error travels as bare text, while a notice is wrapped in an object; that is why this side
    // is compared without parsing.
    EXPECT_EQ(singleQuotedArgument(view->scripts()[1], "showError"), hostile);
}

TEST(Alert, SendsNothingBeforeTheWebViewIsHandedOut) {
    vessamont::Alert alert;
    vessamont::AppLoader loader;
    alert.showNotificationCode("NOTE_DEVICE_REMOVED");
    alert.showError("lost");
    loader.showAppLoader("LOADER_OPEN_VESSAMONT_MEDIA");
    loader.hideAppLoader();
    // The main queue runs its jobs in order: once this one ran, so had the four sends.
    bool sendsRan = false;
    platform::DispatchQueue::main()->async([&] { sendsRan = true; });
    ASSERT_TRUE(runMainUntil([&] { return sendsRan; }));

    // Nothing was queued for later either.
    auto view = std::make_shared<RecordingWebView>();
    alert.setWebview(view);
    loader.setWebview(view);
    // That nothing arrives cannot be waited for by a condition, so the loop gets a fixed time to
    // deliver a leftover.
    testsupport::runMainFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(view->scripts().empty());
}

// Calls from one background thread, notices and overlay mixed, reach the page in their order.
TEST(Alert, CallsFromABackgroundThreadKeepTheirOrder) {
    vessamont::Alert alert;
    vessamont::AppLoader loader;
    auto view = std::make_shared<RecordingWebView>();
    alert.setWebview(view);
    loader.setWebview(view);

    std::thread worker([&] {
        loader.showAppLoader("LOADER_STARTUP_AUTOMOUNTING_SHARES");
        alert.showNotification("first");
        alert.showError("second");
        loader.hideAppLoader();
    });
    // Joined before the main loop runs: a send that waited for the main thread would hang here.
    worker.join();
    ASSERT_TRUE(runMainUntil([&] { return view->scripts().size() == 4; }));
    const auto scripts = view->scripts();
    // rfind from position 0 can match at the very start alone, which makes it a prefix test.
    EXPECT_EQ(scripts[0].rfind("showAppLoader(", 0), 0u);
    EXPECT_EQ(scripts[1], R"(showNotification('{\"message\":\"first\"}');)");
    EXPECT_EQ(scripts[2], "showError('second');");
    EXPECT_EQ(scripts[3], "hideAppLoader('');");
    EXPECT_TRUE(view->allOnMainThread());
}

} // namespace
