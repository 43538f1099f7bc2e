/*
 * Checks MessageRouter from the outside: which message names it knows, which JSON bodies it lets
 * through to a handler, and what it does when there is no handler or no such name. The name lists
 * and sample bodies are combined by expectations() into one record per message, and the tests
 * route each sample and compare what arrived with that record. Logging, handlers and the
 * unavailable answer are lambdas that append to local vectors, so the results can be read as soon
 * as route() returns.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Vessamont_Connect/shell/MessageRouter.h"

namespace {

using json = nlohmann::json;
using vessamont::MessageRouter;

// The body each message expects, written out here from the message table so the router's own
// table is checked against it.
const std::vector<std::string> kNoBody = {
    "closeBtnPressed", "gotoUpdates", "isConnectedToInternet", "getServices", "openNetworkPreferences",
    "getNetworkInterfaces", "getShares", "gotoVessamontManager", "gotoVessamontMedia", "gotoSupportPortal",
    "gotoVideoTutorials", "gotoChat", "checkForUpdates", "installZeroTier", "uninstallZeroTier",
    "getRemoteAccessStatus", "getDebugLog", "clearDebugLog"};
const std::vector<std::string> kAnyBody = {"log", "logError", "sendWindowError"};
const std::vector<std::string> kTextBody = {"setViewId", "getServiceWithSerial", "openAppUrl"};
const std::vector<std::string> kBooleanBody = {"setSmbOn", "setNfsOn", "setSmbPerformanceEnhancer",
                                               "setLaunchOnStartup"};
const std::vector<std::string> kObjectBody = {
    "connectService", "connectRemoteService", "disconnectService", "runManualSetup", "selectShare",
    "setShareIsAutoMountEnabled", "setShareSpotlightIndex", "setShareMountStatus", "resetServerOverrides",
    "saveServerOverrides"};
const std::vector<std::string> kNetworkIdBody = {"connectToZeroTierNetwork", "disconnectFromZeroTierNetwork"};

const json kText = "yes";
const json kTrue = true;
const json kFalse = false;
const json kNumber = 1;
const json kNull = nullptr;
const json kArray = json::array({"a"});
const json kObject = json{{"name", "media"}};
const json kNetworkIdObject = json{{"networkId", "8056c2e21c000001"}};
// An object with the right key but a number as its value. The plain object messages take it, while
// the two network messages must drop it because the id has to be text.
const json kNumericNetworkId = json{{"networkId", 5}};
// The order matters: handlers receive the samples in this sequence, and the accepted lists are
// compared element by element. The constants above must stay defined before this vector, since it
// copies them during static initialization.
const std::vector<json> kAllBodies = {kText, kTrue, kFalse, kNumber, kNull, kArray, kObject, kNetworkIdObject,
                                      kNumericNetworkId, json::object()};

// One message name with the sample bodies its handler should receive, in the order of kAllBodies.
struct Expectation {
    std::string name;
    std::vector<json> accepted;
};

std::vector<Expectation> expectations() {
    std::vector<Expectation> out;
    // A message that needs no body does not refuse one, so all ten samples are expected to get
    // through, just as for the messages that take any body.
    for (const auto& n : kNoBody) out.push_back({n, kAllBodies});
    for (const auto& n : kAnyBody) out.push_back({n, kAllBodies});
    for (const auto& n : kTextBody) out.push_back({n, {kText}});
    for (const auto& n : kBooleanBody) out.push_back({n, {kTrue, kFalse}});
    // Keys are not checked for these messages, so even the empty object is accepted. The four
    // objects stand in the same relative order as in kAllBodies, or the comparison would fail.
    for (const auto& n : kObjectBody) out.push_back({n, {kObject, kNetworkIdObject, kNumericNetworkId, json::object()}});
    for (const auto& n : kNetworkIdBody) out.push_back({n, {kNetworkIdObject}});
    return out;
}

TEST(MessageRouter, KnowsTheFortyNamesFirstLogLastSendWindowError) {
    const auto& table = MessageRouter::messages();
    // A set drops duplicates, so a name entered twice in the router's table would lower the count.
    // The expected side adds up as 18 + 3 + 3 + 4 + 10 + 2 = 40.
    std::set<std::string_view> names;
    for (const auto& m : table) names.insert(m.name);
    EXPECT_EQ(names.size(), 40u);
    EXPECT_EQ(expectations().size(), 40u);
    EXPECT_EQ(table.front().name, "log");
    EXPECT_EQ(table.back().name, "sendWindowError");
    for (const auto& e : expectations()) {
        EXPECT_TRUE(MessageRouter::bodyKind(e.name).has_value()) << e.name;
    }
}

// For every message: each body of the wrong kind is dropped; each body of the right kind reaches
// the handler unchanged.
TEST(MessageRouter, EveryMessageChecksItsBodyBeforeItsHandler) {
    for (const auto& e : expectations()) {
        // Logger and router are made anew for each message, so a line or handler from one name
        // cannot affect the next.
        std::vector<std::string> logged;
        MessageRouter router([&](const std::string& line) { logged.push_back(line); });
        std::vector<json> received;
        router.setHandler(e.name, [&](const json& body) { received.push_back(body); });

        for (const auto& body : kAllBodies) {
            router.route(e.name, body);
        }
        // For setSmbOn, for example, ten bodies are routed and exactly two, true and then false,
        // must arrive.
        EXPECT_EQ(received, e.accepted) << e.name;
        // Dropping a body of the wrong kind leaves no log line, so the log must be empty although
        // most samples are refused for some messages.
        EXPECT_TRUE(logged.empty()) << e.name;
    }
}

TEST(MessageRouter, MissingHandlerIsLoggedOnceAndAnsweredEveryTime) {
    std::vector<std::string> logged;
    MessageRouter router([&](const std::string& line) { logged.push_back(line); });
    std::vector<std::string> answered;
    router.setUnavailableAnswer([&](std::string_view name) { answered.emplace_back(name); });

    router.route("setSmbOn", "yes"); // wrong kind: no trace at all
    EXPECT_TRUE(logged.empty());

    router.route("getServices", nullptr);
    router.route("getServices", nullptr);
    router.route("setSmbOn", true);
    // Three calls had a valid body but no handler. The second getServices adds no line because
    // that name was already logged, which leaves one line per name.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("getServices"), std::string::npos);
    EXPECT_NE(logged[0].find("not available"), std::string::npos);
    EXPECT_NE(logged[1].find("setSmbOn"), std::string::npos);
    // The page waits for an answer each time it asks; a body of the wrong kind is not answered.
    EXPECT_EQ(answered, (std::vector<std::string>{"getServices", "getServices", "setSmbOn"}));

    // Plugging the handler in later makes the message reach it, and nothing else answers.
    int calls = 0;
    router.setHandler("getServices", [&](const json&) { ++calls; });
    router.route("getServices", nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answered.size(), 3u);
    // A seam that is not a message is only logged.
    router.reportUnavailable("StartUp.run");
    EXPECT_EQ(answered.size(), 3u);
}

TEST(MessageRouter, UnknownNameOnlyPrintsDoNothing) {
    std::vector<std::string> logged;
    MessageRouter router([&](const std::string& line) { logged.push_back(line); });
    testing::internal::CaptureStdout();
    // Names are matched with their case, so "LOG" is not the known message "log".
    router.route("LOG", "x");
    router.route("", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "do nothing\ndo nothing\n");
    EXPECT_TRUE(logged.empty());
    // Registering is stricter than routing: an unknown name throws here, so a misspelled
    // registration shows up at once.
    EXPECT_THROW(router.setHandler("noSuchMessage", [](const json&) {}), std::invalid_argument);
}

TEST(MessageRouter, BodyTextKeepsTextAndWritesOtherValuesAsJson) {
    // Text comes back without added quotes or escapes, whereas the array and object below are
    // written as compact JSON with no spaces.
    EXPECT_EQ(MessageRouter::bodyText("it's \"so\"\n"), "it's \"so\"\n");
    EXPECT_EQ(MessageRouter::bodyText(42), "42");
    EXPECT_EQ(MessageRouter::bodyText(true), "true");
    EXPECT_EQ(MessageRouter::bodyText(nullptr), "null");
    EXPECT_EQ(MessageRouter::bodyText(json{{"a", json::array({1, "b"})}}), R"({"a":[1,"b"]})");
}

} // namespace
