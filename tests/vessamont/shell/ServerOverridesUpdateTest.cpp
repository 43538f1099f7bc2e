/*
 * Tests how a server address and netmask typed by the user are checked, applied to the engine and
 * stored in the settings. Harness gives ServerOverridesUpdate lambdas that note each write in a
 * Written record, including the order, and that can pretend a save failed. The parameterized cases
 * call the update directly, and later tests go through MessageRouter to see the confirmation or
 * error sent to the front end. Front end scripts pass through the main queue, so it has to be
 * drained before they are read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/MessageRouter.h"
#include "Vessamont_Connect/shell/ServerOverridesUpdate.h"
#include "support/MainLoop.h"
#include "vessamont/BridgeTestSupport.h"

namespace {

using vessamont::ServerOverrides;
using vessamont::ServerOverridesUpdate;

// What the update wrote into the engine and the settings.
struct Written {
    // Stays empty until the matching write takes place, so "not written" can be told from an empty
    // text.
    std::optional<std::string> engineServerAddress;
    std::optional<std::string> engineNetmask;
    std::optional<std::string> storedServerAddress;
    std::optional<std::string> storedNetmask;
    // Holds one entry for each call, also for a save that reports failure, so it shows what was
    // attempted and not only what succeeded.
    std::vector<std::string> order;
};

struct Harness {
    vessamont::Alert alert;
    std::shared_ptr<bridgetest::ThreadCheckingWebView> view = std::make_shared<bridgetest::ThreadCheckingWebView>();
    Written written;
    bool savesAddress = true; // false: the settings cannot be written
    bool savesNetmask = true;
    // Declared last and so destroyed first, since its lambdas write into the members above and it
    // holds a pointer to alert.
    std::unique_ptr<ServerOverridesUpdate> update;

    Harness() {
        alert.setWebview(view);
        ServerOverridesUpdate::Environment environment;
        environment.setServerIpAddress = [this](std::shared_ptr<kivo::IPAddress> address) {
            written.engineServerAddress = address->ipAddress();
            written.order.push_back("engine address");
        };
        environment.setClientNetMask = [this](const std::string& mask) {
            written.engineNetmask = mask;
            written.order.push_back("engine netmask");
        };
        environment.storeServerIpAddressOverride = [this](const std::string& text) {
            // Noted before the success check, so a refused save appears in the order while
            // storedServerAddress stays empty.
            written.order.push_back("stored address");
            if (savesAddress) {
                written.storedServerAddress = text;
            }
            return savesAddress;
        };
        environment.storeNetmaskOverride = [this](const std::string& text) {
            written.order.push_back("stored netmask");
            if (savesNetmask) {
                written.storedNetmask = text;
            }
            return savesNetmask;
        };
        environment.alert = &alert;
        update = std::make_unique<ServerOverridesUpdate>(std::move(environment));
    }

    // Everything the front end received, once the main queue ran.
    std::vector<std::string> frontEnd() {
        // Without this the list could be read too early, and a test expecting no script would pass
        // without proving anything.
        testsupport::runMainUntilIdle();
        return view->scripts();
    }
};

// A request body with its expected outcome. The error is the bare message text; the test wraps it
// in the showError script.
struct OverrideCase {
    const char* what;
    nlohmann::json body;
    std::optional<std::string> error; // none: applied
};

class ServerOverridesCases : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(ServerOverridesCases, ApplyBothOrNothing) {
    const OverrideCase& c = GetParam();
    Harness h;
    const bool applied = h.update->updateServerOverrides(ServerOverrides(c.body));
    EXPECT_EQ(applied, !c.error.has_value());
    if (c.error) {
        // Both values are checked before the first write, so a good address next to a bad mask
        // must leave the engine and the settings untouched.
        EXPECT_TRUE(h.written.order.empty());
        EXPECT_EQ(h.frontEnd(), std::vector<std::string>{"showError('" + *c.error + "');"});
        return;
    }
    // Safe to read only after the error branch has returned: on a const JSON object, operator[]
    // needs the key to exist, and the conversion to string throws for a number.
    const std::string address = c.body["serverIpAddressOverride"];
    const std::string mask = c.body["netmaskOverride"];
    EXPECT_EQ(h.written.engineServerAddress, address);
    EXPECT_EQ(h.written.storedServerAddress, address);
    EXPECT_EQ(h.written.engineNetmask, mask);
    EXPECT_EQ(h.written.storedNetmask, mask);
    // Each value goes to the engine before it is stored, and the address is finished before the
    // netmask begins. The failed-save test below relies on this sequence.
    EXPECT_EQ(h.written.order,
              (std::vector<std::string>{"engine address", "stored address", "engine netmask", "stored netmask"}));
    EXPECT_TRUE(h.frontEnd().empty()); // the confirmation is the router's
}

INSTANTIATE_TEST_SUITE_P(
    Overrides, ServerOverridesCases,
    ::testing::Values(
        OverrideCase{"valid", {{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", "255.255.255.0"}}, {}},
        OverrideCase{"wide mask", {{"serverIpAddressOverride", "172.27.1.1"}, {"netmaskOverride", "255.255.0.0"}}, {}},
        OverrideCase{"all-ones mask", {{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", "255.255.255.255"}}, {}},
        OverrideCase{"no server address", {{"netmaskOverride", "255.255.255.0"}}, "Server Ip Address is invalid"},
        OverrideCase{"octet too big", {{"serverIpAddressOverride", "256.1.1.1"}, {"netmaskOverride", "255.255.255.0"}},
                     "Server Ip Address is invalid"},
        OverrideCase{"both invalid", {{"serverIpAddressOverride", "x"}, {"netmaskOverride", "y"}},
                     "Server Ip Address is invalid"},
        OverrideCase{"short mask", {{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", "255.255.255"}},
                     "Netmask is invalid"},
        OverrideCase{"address as mask", {{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", "10.1.2.3"}},
                     "Netmask is invalid"},
        OverrideCase{"gap in the ones", {{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", "255.0.255.0"}},
                     "Netmask is invalid"},
        OverrideCase{"mask as number", {{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", 24}},
                     "Netmask is invalid"}),
    [](const auto& paramInfo) { return "case" + std::to_string(paramInfo.index); });

TEST(ServerOverrides, RouterConfirmsOnlyAfterSuccess) {
    Harness h;
    vessamont::MessageRouter router([](const std::string&) {});
    h.update->registerMessages(router);
    const nlohmann::json good = {{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", "255.255.255.0"}};
    const nlohmann::json bad = {{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", "255.255.255"}};

    // Reset carries the same two values as save and writes them the same way; only the
    // notification text differs.
    router.route("resetServerOverrides", good);
    router.route("saveServerOverrides", good);
    router.route("saveServerOverrides", bad);
    // A reset has no defaults of its own: an empty object lacks the address and fails the same
    // check as a save would.
    router.route("resetServerOverrides", nlohmann::json::object());
    router.route("saveServerOverrides", "10.0.0.5"); // not an object: dropped
    EXPECT_EQ(h.frontEnd(),
              (std::vector<std::string>{R"(showNotification('{\"message\":\"Advanced settings reset\"}');)",
                                        R"(showNotification('{\"message\":\"Advanced settings successfully applied\"}');)",
                                        "showError('Netmask is invalid');",
                                        "showError('Server Ip Address is invalid');"}));
    // Each success makes four writes, so 2 x 4 = 8. The two rejected bodies and the dropped text
    // add none.
    EXPECT_EQ(h.written.order.size(), 8U); // the two successes only
}

// A text that cannot be saved is not confirmed: the front end gets an error instead, and what
// comes after it is not done.
TEST(ServerOverrides, AnOverrideThatCannotBeSavedIsReportedNotConfirmed) {
    const nlohmann::json good = {{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", "255.255.255.0"}};
    // The two flags choose which save fails, and order lists the writes expected up to that point.
    // If the address cannot be saved the netmask is not touched, but the engine already has the
    // new address, as nothing is rolled back.
    const struct {
        bool savesAddress;
        bool savesNetmask;
        std::vector<std::string> order;
    } cases[] = {
        {false, true, {"engine address", "stored address"}},
        {true, false, {"engine address", "stored address", "engine netmask", "stored netmask"}},
    };
    for (const auto& c : cases) {
        // A new harness for each case, so neither scripts nor write order carry over from the one
        // before.
        Harness h;
        h.savesAddress = c.savesAddress;
        h.savesNetmask = c.savesNetmask;
        vessamont::MessageRouter router([](const std::string&) {});
        h.update->registerMessages(router);
        router.route("saveServerOverrides", good);
        // Both failures give this same single message, and no success notification may stand
        // beside it.
        EXPECT_EQ(h.frontEnd(), std::vector<std::string>{"showError('Advanced settings could not be saved');"});
        EXPECT_EQ(h.written.order, c.order);
    }
}

} // namespace

namespace {

// The harness replaces the two store functions, so the real settings are exercised only here: each
// text is written and must be read back exactly, under its own key.
TEST(ServerOverrides, AppDataStoresTheTextsUnchanged) {
    vessamont::AppData::setServerIpAddressOverride("10.0.0.5");
    vessamont::AppData::setNetmaskOverride("255.255.0.0");
    EXPECT_EQ(vessamont::AppData::serverIpAddressOverride(), "10.0.0.5");
    EXPECT_EQ(vessamont::AppData::netmaskOverride(), "255.255.0.0");
}

} // namespace
