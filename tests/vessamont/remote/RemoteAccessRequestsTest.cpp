// Joining, leaving, the remote-access status report and the settings push, against a fixture client.
#include "Vessamont_Connect/remote/RemoteAccess.h"

#include <gtest/gtest.h>

#include <memory>

#ifdef VESSAMONT_HAVE_JSC
#include "support/ReceivedByScript.h"
#endif

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "support/FakeToolbox.h"
#include "support/MainLoop.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TestEnvironment.h"
#include "vessamont/BridgeTestSupport.h"

using testsupport::FakeToolbox;
using testsupport::TestEnvironment;
using vessamont::AppData;
using vessamont::RemoteAccess;
using Rule = FakeToolbox::Rule;
using Response = FakeToolbox::Response;
using Calls = std::vector<FakeToolbox::Call>;

namespace {

const std::string kClient = "/usr/local/bin/zerotier-cli";
// Sixteen lower-case digits. Several tests pass the same id in capitals, which tells the text as
// given from the lower-cased form used for the status query.
const std::string kId = "8056c2e21c000001";

// Holds one view for each sender: answers to joining and leaving go to remoteView, while the
// status report and the settings push go to appDataView. Separate views let a test notice an
// answer that took the wrong way.
class RemoteAccessRequests : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : {RemoteAccess::kNetworkIdKey, "zeroTierNetworkId"}) {
            platform::UserDefaults::standard()->remove(key);
            platform::UserDefaults::standard()->registerDefaults({{key, nullptr}});
        }
        // Both receivers are shared objects that outlive a test, so each test hands them its own
        // views and TearDown takes them away again.
        RemoteAccess::shared().setWebview(remoteView);
        AppData::shared().setWebview(appDataView);
    }
    void TearDown() override {
        // Pending main-queue work must run while this test's views are still set. Detaching first
        // would drop it unnoticed, and leaving it queued could deliver it to the next test's view.
        testsupport::runMainUntilIdle();
        RemoteAccess::shared().setWebview(nullptr);
        AppData::shared().setWebview(nullptr);
    }
    // The calls a view received once the main queue has had its turn.
    static std::vector<std::string> answers(const std::shared_ptr<bridgetest::ThreadCheckingWebView>& view,
                                            std::size_t expected) {
        // On a timeout the calls received so far are returned, and the comparison in the test then
        // fails and shows them.
        testsupport::runMainUntil([&] { return view->count() >= expected; }, std::chrono::seconds(5));
        // Goes on after the expected number is reached, so that a surplus call is also in the list
        // and breaks an exact comparison.
        testsupport::runMainUntilIdle();
        return view->scripts();
    }

    FakeToolbox tools;
    std::shared_ptr<bridgetest::ThreadCheckingWebView> remoteView = std::make_shared<bridgetest::ThreadCheckingWebView>();
    std::shared_ptr<bridgetest::ThreadCheckingWebView> appDataView = std::make_shared<bridgetest::ThreadCheckingWebView>();
};

// A command is acknowledged when it exits with 0 and its output holds both "200" and "OK", in
// whichever order but with OK in capitals, and none of the error words, whose case is ignored. So
// "OK, 200" succeeds, while "200 join ok" and "200 join OK but network Not Found" fail. An
// acknowledged join is followed by a status query, and that status is the argument of the success
// call.
TEST_F(RemoteAccessRequests, JoinStoresTheIdAndAnswersByTheAcknowledgementRule) {
    struct Case {
        const char* name;
        std::optional<Response> joinAnswer; // none: no client installed
        std::string answer;
    };
    const Case cases[] = {
        {"acknowledged", Response{"200 join OK\n"}, "onZeroTierConnectSuccess('OK');"},
        {"OK before 200", Response{"OK, 200\n"}, "onZeroTierConnectSuccess('OK');"},
        {"lower-case ok", Response{"200 join ok\n"}, "onZeroTierConnectError();"},
        {"error words", Response{"200 join OK but network Not Found\n"}, "onZeroTierConnectError();"},
        {"missing", Response{"200 join OK missing authtoken\n"}, "onZeroTierConnectError();"},
        {"empty with 0", Response{""}, "onZeroTierConnectError();"},
        {"exit 1", Response{"200 join OK\n", 1}, "onZeroTierConnectError();"},
        {"no 200", Response{"join OK\n"}, "onZeroTierConnectError();"},
        {"not installed", std::nullopt, "onZeroTierConnectError();"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so the check of the stored id below cannot pass on what the case
        // before it stored.
        RemoteAccess::setNetworkId("");
        remoteView->clear();
        if (c.joinAnswer) {
            // The join gets the id as it was given, but the status query gets it in lower case,
            // hence the two spellings in the rules. The OK in the success call comes from the
            // second rule.
            tools.install(kClient, {{{"join", "8056C2E21C000001"}, {*c.joinAnswer}},
                                    {{"get", kId, "status"}, {{"OK\n"}}}});
        } else {
            tools.remove(kClient);
        }
        tools.clearCalls();
        RemoteAccess::joinNetwork("8056C2E21C000001");
        EXPECT_EQ(answers(remoteView, 1), std::vector<std::string>{c.answer});
        EXPECT_EQ(RemoteAccess::getNetworkId(), "8056C2E21C000001"); // stored whatever the outcome
        if (c.joinAnswer) {
            ASSERT_FALSE(tools.calls().empty());
            // Only the first call is compared, because an acknowledged join is followed by the
            // status query.
            EXPECT_EQ(tools.calls().front(), (FakeToolbox::Call{kClient, {"join", "8056C2E21C000001"}}));
        }
    }
    EXPECT_TRUE(remoteView->allOnMainThread());
}

TEST_F(RemoteAccessRequests, JoinAndLeaveRefuseWhatIsNoNetworkIdWithoutRunningOrStoring) {
    // This fallback would count as an acknowledgement, so a command that did run would show up as
    // a success.
    tools.install(kClient, {}, Response{"200 OK\n"});
    RemoteAccess::setNetworkId(kId);
    // Besides wrong lengths and wrong characters this holds the empty id: the status query passes
    // that one on to the client, but joining and leaving refuse it.
    for (const std::string id : {"-Dx", "8056c2e21c00000", "8056c2e21c0000011", "8056c2e21c00000g", "", "8056c2e2 c000001"}) {
        SCOPED_TRACE(id);
        remoteView->clear();
        RemoteAccess::joinNetwork(id);
        RemoteAccess::leaveNetwork(id);
        EXPECT_EQ(answers(remoteView, 2),
                  (std::vector<std::string>{"onZeroTierConnectError();", "onZeroTierConnectDisconnectError();"}));
        // A refused join keeps the old id, unlike a join that the client turns down, which has
        // already stored the new one.
        EXPECT_EQ(RemoteAccess::getNetworkId(), kId);
    }
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(RemoteAccessRequests, LeaveClearsTheStoredIdOnlyWhenAcknowledged) {
    const std::string other = "17d709436c2c8a3d";
    // Only leaving the other network is acknowledged; leaving kId falls to the lower-case answer,
    // which is not.
    tools.install(kClient, {{{"leave", other}, {{"200 leave OK\n"}}}}, Response{"200 leave ok\n"});
    RemoteAccess::setNetworkId(kId);

    RemoteAccess::leaveNetwork(kId); // answered in lower case: not acknowledged
    EXPECT_EQ(answers(remoteView, 1), std::vector<std::string>{"onZeroTierConnectDisconnectError();"});
    EXPECT_EQ(RemoteAccess::getNetworkId(), kId);

    remoteView->clear();
    RemoteAccess::leaveNetwork(other); // another network than the stored one
    EXPECT_EQ(answers(remoteView, 1), std::vector<std::string>{"onZeroTierDisconnectSuccess('DISCONNECTED');"});
    // An acknowledged leave empties the stored id without comparing it: kId was stored,
    // 17d709436c2c8a3d was left, and nothing remains.
    EXPECT_EQ(RemoteAccess::getNetworkId(), "");
    // There is no status query after a leave; the DISCONNECTED in the success call is sent without
    // asking the client.
    EXPECT_EQ(tools.calls(), (Calls{{kClient, {"leave", kId}}, {kClient, {"leave", other}}}));
}

TEST_F(RemoteAccessRequests, WithoutAWebViewTheClientStillRunsAndTheAnswerIsDropped) {
    tools.install(kClient, {{{"join", kId}, {{"200 join OK\n"}}}}, Response{"OK\n"});
    RemoteAccess::shared().setWebview(nullptr);
    AppData::shared().setWebview(nullptr);
    RemoteAccess::joinNetwork(kId);
    RemoteAccess::syncFrontEnd();
    // There is no answer to wait for, so the main loop gets a fixed time in which a wrongly
    // delivered script could arrive.
    testsupport::runMainFor(std::chrono::milliseconds(100));
    // The detached views still exist and still count, so a script sent to either of them would be
    // noticed.
    EXPECT_EQ(remoteView->count() + appDataView->count(), 0u);
    EXPECT_FALSE(tools.calls().empty());
}

TEST_F(RemoteAccessRequests, StatusReportWithNothingInstalledOrStored) {
    tools.remove(kClient);
    testsupport::ScopedEnvironmentVariable unpinned("VESSAMONT_ZEROTIER_INSTALL_SHA256", "");
    RemoteAccess::syncFrontEnd();
    EXPECT_EQ(appDataView->count(), 0u); // on a later turn of the main queue
    const auto calls = answers(appDataView, 1);
    ASSERT_EQ(calls.size(), 1u);
    // The report travels as JSON text inside a single-quoted script argument. It is unquoted and
    // then parsed, so the order of its members does not matter.
    const auto payload = bridgetest::singleQuotedArgument(calls[0], "onRemoteAccessStatus");
    ASSERT_TRUE(payload.has_value()) << calls[0];
    EXPECT_EQ(nlohmann::json::parse(*payload),
              (nlohmann::json{{"hostId", ""},
                               {"networkId", ""},
                               {"status", "DISCONNECTED"},
                               {"isInstalled", false},
                               {"installScriptPinned", false}}));
    EXPECT_EQ(remoteView->count(), 0u);
}

TEST_F(RemoteAccessRequests, StatusReportOfAnInstalledClientAsksForHostAndStoredNetwork) {
    tools.install(kClient, {{{"info", "-j"}, {{R"({"address":"89e92ceee5","version":"1.10.6"})"}}},
                            {{"get", kId, "status"}, {{"REQUESTING_CONFIGURATION\n"}}}});
    // The report repeats the id as stored, in capitals, while the client is asked for its
    // lower-case form.
    RemoteAccess::setNetworkId("8056C2E21C000001");
    // 64 hexadecimal digits have the form of a SHA-256 digest. No script is fetched here, so the
    // report tells that a digest is set and not that it fits a script.
    testsupport::ScopedEnvironmentVariable pinned("VESSAMONT_ZEROTIER_INSTALL_SHA256", std::string(64, 'a'));
    RemoteAccess::syncFrontEnd();
    const auto calls = answers(appDataView, 1);
    ASSERT_EQ(calls.size(), 1u);
    const auto payload = bridgetest::singleQuotedArgument(calls[0], "onRemoteAccessStatus");
    ASSERT_TRUE(payload.has_value()) << calls[0];
    EXPECT_EQ(nlohmann::json::parse(*payload), (nlohmann::json{{"hostId", "89e92ceee5"},
                                                               {"networkId", "8056C2E21C000001"},
                                                               {"status", "REQUESTING_CONFIGURATION"},
                                                               {"isInstalled", true},
                                                               {"installScriptPinned", true}}));
    // One report costs exactly two runs of the client, first for the host and then for the
    // network.
    EXPECT_EQ(tools.calls(), (Calls{{kClient, {"info", "-j"}}, {kClient, {"get", kId, "status"}}}));
}

#ifdef VESSAMONT_HAVE_JSC
using testsupport::receivedByScript;

TEST_F(RemoteAccessRequests, QuotesAndBackslashesInAStatusArriveUnchanged) {
    // Each part can break a script string in its own way: the quote ends it, the backslash starts
    // an escape, U+2028 counts as a line end in older JavaScript engines, and the closing tag ends
    // an embedded script.
    const std::string status = "it's \\ \"odd\" \xe2\x80\xa8 </script>";
    tools.install(kClient, {{{"join", kId}, {{"200 join OK\n"}}}, {{"get", kId, "status"}, {{status + "\n"}}}},
                  Response{"", 1});
    RemoteAccess::joinNetwork(kId);
    RemoteAccess::syncFrontEnd();
    const auto joined = answers(remoteView, 1);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(receivedByScript("onZeroTierConnectSuccess", joined[0]), status);
    const auto reported = answers(appDataView, 1);
    ASSERT_EQ(reported.size(), 1u);
    // The report is wrapped twice, as JSON and then as a script string, so both layers have to
    // carry the status through; the join answer above has only the second.
    const auto report = nlohmann::json::parse(receivedByScript("onRemoteAccessStatus", reported[0]));
    EXPECT_EQ(report["status"], status);
    EXPECT_EQ(report["networkId"], kId);
}
#endif

// The settings push.

class SettingsPush : public RemoteAccessRequests {
protected:
    void SetUp() override {
        // The override hides the base version, which sets the views and clears the network id, so
        // it has to be called by hand.
        RemoteAccessRequests::SetUp();
        for (const char* key : {"startupWithAutomount", "launchOnStartup", "isSmbPerformanceEnhancerOn", "smbOn",
                                "nfsOn", "serverIpIdOverrideType", "serverIpAddressOverride", "serverIdOverride",
                                "netmaskOverride", "networkInterfaceType"}) {
            // Only stored values are dropped, so that the push falls back on its defaults, which
            // the first test below spells out.
            platform::UserDefaults::standard()->remove(key);
        }
    }
};

TEST_F(SettingsPush, NothingStoredSendsTheMembersFromABackgroundQueue) {
    // The minor version is the number after the first dot, so "10.15" has to arrive as 15.
    testsupport::ScopedEnvironmentVariable os("VESSAMONT_OS_VERSION", "10.15");
    const std::string missingProgram = TestEnvironment::root() + "/no-settings-program";
    // The setting is a program followed by an argument. The push lists the program alone, without
    // "--network", and reports it as not available because no such file exists.
    testsupport::ScopedEnvironmentVariable settingsProgram("VESSAMONT_NETWORK_SETTINGS", missingProgram + " --network");
    tools.remove(kClient);
    // This flag lives in a shared object, so it is set here and not assumed to be untouched by
    // earlier tests.
    kivo::KivoServerCommunication::shared().setServerFound(false);
    AppData::syncFrontEnd();
    const auto calls = answers(appDataView, 1);
    ASSERT_EQ(calls.size(), 1u);
    const auto payload = bridgetest::singleQuotedArgument(calls[0], "setAppData");
    ASSERT_TRUE(payload.has_value()) << calls[0];
    const auto object = nlohmann::json::parse(*payload);
    EXPECT_EQ(object, (nlohmann::json{
                          {"initialized", true},
                          {"isSmbPerformanceEnhancerOn", false},
                          {"serverIpIdOverrideType", "serverIp"},
                          {"serverIpAddressOverride", "0.0.0.0"},
                          {"serverIdOverride", "250"},
                          {"netmaskOverride", "255.255.255.0"},
                          {"launchOnStartup", true},
                          {"version", AppData::versionText(AppData::appVersion(), AppData::appBuild())},
                          {"networkInterfaceType", "direct"},
                          {"serverFound", false},
                          {"nfsOn", true},
                          {"smbOn", true},
                          {"zeroTierNetworkId", ""},
                          {"zeroTierHostId", ""},
                          {"isZeroTierInstalled", false},
                          {"macOsMinorVersion", 15},
                          {"networkSettings",
                           {{"available", false}, {"programs", nlohmann::json::array({missingProgram})}}},
                      }));
    // Checked apart from the comparison above, because nlohmann::json treats 15 and 15.0 as equal.
    EXPECT_TRUE(object["macOsMinorVersion"].is_number_integer());
    EXPECT_TRUE(appDataView->allOnMainThread());
    kivo::Logger::shared().drain();
    EXPECT_NE(TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log").find(" AppData: syncFrontEnd()\n"),
              std::string::npos);
}

TEST_F(SettingsPush, ZeroTierAndTextSettingsArriveUnchanged) {
    tools.install(kClient, {{{"info", "-j"}, {{R"({"address":"89e92ceee5"})"}}}});
    // This text is no network id. Storing does not check the form; joining does that before it
    // stores.
    RemoteAccess::setNetworkId("it's a \\ id");
    AppData::setServerIpAddressOverride("10.0.0.'7");
    AppData::sendAppData(); // the background step, here on the main thread
    const auto calls = answers(appDataView, 1);
    ASSERT_EQ(calls.size(), 1u);
    const auto object = nlohmann::json::parse(*bridgetest::singleQuotedArgument(calls[0], "setAppData"));
    EXPECT_EQ(object["zeroTierNetworkId"], "it's a \\ id");
    EXPECT_EQ(object["serverIpAddressOverride"], "10.0.0.'7");
    EXPECT_EQ(object["zeroTierHostId"], "89e92ceee5");
    EXPECT_EQ(object["isZeroTierInstalled"], true);
    // Dropped here as well, since only the SettingsPush tests clear this key before they start.
    platform::UserDefaults::standard()->remove("serverIpAddressOverride");
}

TEST(SettingsPushVersion, IsTheVersionWithTheBuildInParentheses) {
    EXPECT_EQ(AppData::versionText("1.2", "7"), "1.2 (7)");
    // The parts are joined without a check, so two empty ones still give the blank and the
    // parentheses.
    EXPECT_EQ(AppData::versionText("", ""), " ()");
}

TEST_F(SettingsPush, BeforeTheWebViewNothingIsSent) {
    tools.remove(kClient);
    AppData::shared().setWebview(nullptr);
    // The push's worker part run here, so its hop to the main thread is surely done before the web
    // view comes (a worker of syncFrontEnd could be late under load and send to the new view).
    AppData::sendAppData();
    AppData::flushServiceData();
    testsupport::runMainUntilIdle();
    testsupport::runMainFor(std::chrono::milliseconds(100));
    // What was sent while no view was set is dropped and not kept for later, so the new view has
    // to stay empty during the next 100 milliseconds.
    AppData::shared().setWebview(appDataView);
    testsupport::runMainFor(std::chrono::milliseconds(100));
    EXPECT_EQ(appDataView->count(), 0u);

    // The same call now arrives, which shows that the silence before was due to the absent view.
    AppData::flushServiceData();
    EXPECT_EQ(answers(appDataView, 1), std::vector<std::string>{"flushServiceData();"});
}

} // namespace
