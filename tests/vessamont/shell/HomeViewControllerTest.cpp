/*
 * Drives HomeViewController from two sides: messages a page would post, and notifications or
 * callbacks the platform would deliver. FakePageView takes the place of the web view; startBridge
 * makes the controller register its message handlers there, after which post calls a handler
 * directly and the effect shows in scripts, the log file, standard output or a member of the
 * fixture. Some answers come within post, others through the main loop, so the tests differ in
 * whether they run the loop first. Shared objects and the test home folder outlive a test, which
 * is why several tests reset what they touched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/discovery/NetworkInterfaces.h"
#include "Vessamont_Connect/remote/RemoteAccess.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppLoader.h"
#include "Vessamont_Connect/shell/HomeViewController.h"
#include "Vessamont_Connect/shell/MessageRouter.h"
#include "Vessamont_Connect/shell/Notifications.h"
#include "Vessamont_Connect/shell/ServerOverridesUpdate.h"
#include "support/FakeToolbox.h"
#include "support/MainLoop.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ManualTimerScheduler.h"
#include "support/TestEnvironment.h"
#include "vessamont/BridgeTestSupport.h"

namespace {

using json = nlohmann::json;
using testsupport::TestEnvironment;
using vessamont::HomeViewController;

// The page side of the web view: records scripts and loads, and posts messages as a page would.
class FakePageView : public platform::ScriptableWebView {
public:
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    // Keeps the first handler of a name and turns a second one down. The registered list holds the
    // order of the calls, which the sorted map would lose.
    bool addScriptMessageHandler(const std::string& name, MessageHandler handler) override {
        if (handlers.count(name) != 0) {
            return false;
        }
        registered.push_back(name);
        handlers.emplace(name, std::move(handler));
        return true;
    }
    void setNavigationDelegate(NavigationDelegate d) override { delegate = std::move(d); }
    void restrictToOriginOf(const std::string& pageAddress, ExternalOpener) override { origin = pageAddress; }
    void load(const std::string& url, std::chrono::seconds timeout) override {
        loads.push_back(url);
        loadTimeout = timeout;
    }
    Gtk::Widget* widget() override { return nullptr; }

    // Runs the handler at once on the calling thread. at() throws std::out_of_range for a name
    // without a handler, so a test has to start the bridge before it posts.
    void post(const std::string& name, const json& body) { handlers.at(name)(body); }

    std::vector<std::string> scripts, registered, loads;
    std::map<std::string, MessageHandler> handlers;
    NavigationDelegate delegate;
    std::string origin;
    std::chrono::seconds loadTimeout{0};
};

// Drains the logger before reading, since lines are written on a queue and could otherwise still
// be on their way to the file.
std::string logFile() {
    kivo::Logger::shared().drain();
    return TestEnvironment::readFile(TestEnvironment::home() + "/.vessamont.log");
}

bool logHasLine(const std::string& text) {
    // Each line is a timestamp, a blank and the text.
    const std::string all = "\n" + logFile();
    // The blank before and the line break after pin the end of a line, not its start: looking for
    // "bad thing" also matches a line that ends in "JS: ERROR: bad thing", but not one that goes
    // on after "thing".
    return all.find(" " + text + "\n") != std::string::npos;
}

class HomeViewControllerTest : public ::testing::Test {
protected:
    // Fills the environment before the controller is made from it. Callbacks that capture the
    // fixture read its members when they are called, so a test can still change their result
    // later, as with openSucceeds.
    void SetUp() override {
        environment.terminate = [this] { ++terminations; };
        environment.openFile = [this](const std::string& path) {
            opened.push_back(path);
            return openSucceeds;
        };
        // A fixed list keeps the text of the network settings error independent of the programs
        // installed on the machine.
        environment.networkSettingsPrograms = [] {
            return std::vector<std::string>{"/usr/bin/gnome-control-center", "/usr/bin/nm-connection-editor"};
        };
        environment.openExternally = [](const std::string&) {};
        environment.notificationCenter = center;
        environment.startUpRun = [this] { ++startUpRuns; };
        controller = std::make_shared<HomeViewController>(page, environment);
    }

    // Calls the observer method directly, without a post through the centre, so the set-up has
    // happened when this returns.
    void startBridge(const std::string& url = "http://127.0.0.1:47001/") {
        controller->onWebServerStarted(
            platform::Notification{vessamont::kNotificationWebServerStarted, nullptr, {{"url", url}}});
    }

    std::shared_ptr<platform::NotificationCenter> center = platform::NotificationCenter::make();
    std::shared_ptr<FakePageView> page = std::make_shared<FakePageView>();
    HomeViewController::Environment environment;
    std::shared_ptr<HomeViewController> controller;
    int terminations = 0;
    int startUpRuns = 0;
    std::vector<std::string> opened;
    bool openSucceeds = true;
};

TEST_F(HomeViewControllerTest, BridgeSetUpHandsOutTheViewRegistersTheFortyNamesAndLoadsOnce) {
    vessamont::AppData::setViewId("");
    startBridge();

    std::vector<std::string> names;
    for (const auto& m : vessamont::MessageRouter::messages()) names.emplace_back(m.name);
    EXPECT_EQ(page->registered, names);
    EXPECT_EQ(page->loads, std::vector<std::string>{"http://127.0.0.1:47001/"});
    EXPECT_EQ(page->loadTimeout, std::chrono::seconds(60));
    EXPECT_EQ(page->origin, "http://127.0.0.1:47001/");
    EXPECT_EQ(vessamont::Alert::shared().webview(), page);
    EXPECT_EQ(vessamont::AppLoader::shared().webview(), page);
    EXPECT_EQ(vessamont::AppData::shared().webview(), page);
    EXPECT_EQ(kivo::Logger::shared().webview(), page);
    EXPECT_TRUE(logHasLine("WebServer on started"));

    // A repeated notification changes nothing.
    startBridge("http://127.0.0.1:47002/");
    // The load count is the telling one here, as the fake refuses a name it already holds and its
    // list would stay at forty anyway.
    EXPECT_EQ(page->registered.size(), 40u);
    EXPECT_EQ(page->loads.size(), 1u);
}

TEST_F(HomeViewControllerTest, NotificationWithoutAddressLoadsNothing) {
    // A notification without a url must leave the bridge unset; had it been marked as done, the
    // valid one below would be taken for a repeat and load nothing.
    controller->onWebServerStarted(platform::Notification{vessamont::kNotificationWebServerStarted, nullptr, {}});
    EXPECT_TRUE(page->loads.empty());
    EXPECT_TRUE(page->registered.empty());
    EXPECT_FALSE(controller->isBridgeSetUp());
    startBridge();
    EXPECT_EQ(page->loads.size(), 1u);
}

TEST_F(HomeViewControllerTest, LogMessagesWriteTheirLines) {
    startBridge();
    // Starts after the bridge is up, so output of the set-up does not end up in the exact
    // comparison.
    testing::internal::CaptureStdout();
    page->post("log", "hello 'page'");
    page->post("log", json{{"n", 1}});
    page->post("logError", "bad thing");
    page->post("sendWindowError", "Uncaught TypeError");
    // A text is printed as it is and an object as compact JSON. The window error has no colon
    // after ERROR here but has one in the log file.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "console log hello 'page'\nconsole log {\"n\":1}\nJS: ERROR: bad thing\nJS ERROR Uncaught TypeError\n");
    EXPECT_TRUE(logHasLine("JS: ERROR: bad thing"));
    EXPECT_TRUE(logHasLine("JS ERROR: Uncaught TypeError"));
    // Page log lines go to standard output alone; the two kinds of error go to both places.
    EXPECT_FALSE(logHasLine("console log hello 'page'"));
}

TEST_F(HomeViewControllerTest, CloseButtonLogsAndAsksTheApplicationToQuit) {
    startBridge();
    page->post("closeBtnPressed", nullptr);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(logHasLine("user clicked close btn"));
}

TEST_F(HomeViewControllerTest, AMessageThisBuildCannotServeLowersTheOverlayAndShowsAnError) {
    startBridge();
    std::string missing;
    // Takes the first name without a handler from the router's own table, so the test keeps
    // working as handlers are added, and skips once none is left.
    for (const auto& m : vessamont::MessageRouter::messages()) {
        if (!controller->router().hasHandler(m.name)) {
            missing = m.name;
            break;
        }
    }
    if (missing.empty()) {
        GTEST_SKIP() << "every message has its handler in this build";
    }
    page->post(missing, json::object());
    const std::vector<std::string> expected{"hideAppLoader('');",
                                            "showError('" + missing + " is not available in this build');"};
    // The page's other traffic (the debug log sent at bridge set-up) is left aside.
    std::vector<std::string> answer;
    // The result of the wait is not checked: after a timeout the comparison below fails and shows
    // what did arrive. The list is rebuilt on each pass, as scripts may have grown since the last
    // one.
    testsupport::runMainUntil([&] {
        answer.clear();
        for (const auto& script : page->scripts) {
            if (script.rfind("setDebugLog(", 0) != 0) {
                answer.push_back(script);
            }
        }
        return answer.size() >= 2;
    }, std::chrono::seconds(2));
    EXPECT_EQ(answer, expected);
    EXPECT_TRUE(logHasLine("Home: " + missing + " is not available in this build"));
}

TEST_F(HomeViewControllerTest, IsConnectedToInternetAnswersWithAQuotedText) {
    startBridge();
    const auto root = TestEnvironment::sysroot();
    std::filesystem::remove(root + "/proc/net/route");
    page->post("isConnectedToInternet", nullptr);
    // A row with destination and mask zero is a default route. Together with the flags and carrier
    // files of its interface it turns the answer to 'true'.
    TestEnvironment::writeFile(root + "/proc/net/route",
                               "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
                               "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    TestEnvironment::writeFile(root + "/sys/class/net/eth0/flags", "0x1003\n");
    TestEnvironment::writeFile(root + "/sys/class/net/eth0/carrier", "1\n");
    page->post("isConnectedToInternet", "any body");
    // The exact list holds because the main loop has not run: both answers came from within post,
    // while the debug log of the set-up is still undelivered.
    EXPECT_EQ(page->scripts, (std::vector<std::string>{"setIsConnectedToInternet('false');",
                                                       "setIsConnectedToInternet('true');"}));
    std::filesystem::remove_all(root + "/proc");
    std::filesystem::remove_all(root + "/sys");
}

TEST_F(HomeViewControllerTest, SetViewIdStoresTextOnly) {
    startBridge();
    // The view id is static and may hold a value from an earlier test; cleared, it shows that the
    // number 7 was not stored.
    vessamont::AppData::setViewId("");
    testing::internal::CaptureStdout();
    page->post("setViewId", 7);
    EXPECT_EQ(vessamont::AppData::viewId(), "");
    page->post("setViewId", "home");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "do nothing\n");
    EXPECT_EQ(vessamont::AppData::viewId(), "home");
    EXPECT_TRUE(page->scripts.empty());
}

TEST_F(HomeViewControllerTest, NetworkPreferencesOpenThePane) {
    startBridge();
    testsupport::runMainUntilIdle();
    // Clears away what the set-up sent, so the loop below judges the scripts of this message
    // alone.
    page->scripts.clear();
    page->post("openNetworkPreferences", nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"/System/Library/PreferencePanes/Network.prefPane"});
    testsupport::runMainUntilIdle();
    for (const auto& script : page->scripts) {
        EXPECT_EQ(script.rfind("showError(", 0), std::string::npos) << script;
    }
}

// Nothing opened: one error that names the programs looked for and how to get one.
TEST_F(HomeViewControllerTest, NetworkPreferencesThatCannotOpenSayWhatWasTried) {
    // Set after SetUp yet still in force, because the openFile callback reads the member when it
    // is called.
    openSucceeds = false;
    startBridge();
    page->post("openNetworkPreferences", nullptr);
    std::vector<std::string> errors;
    ASSERT_TRUE(testsupport::runMainUntil([&] {
        errors.clear();
        for (const auto& script : page->scripts) {
            // singleQuotedArgument yields nothing for a script that calls another function, so it
            // filters and decodes in one step.
            if (auto text = bridgetest::singleQuotedArgument(script, "showError")) {
                errors.push_back(*text);
            }
        }
        return !errors.empty();
    }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("The network settings could not be opened.\n", 0), 0u) << errors[0];
    for (const char* part : {"/usr/bin/gnome-control-center", "/usr/bin/nm-connection-editor", "VESSAMONT_NETWORK_SETTINGS"}) {
        EXPECT_NE(errors[0].find(part), std::string::npos) << part;
    }
}

TEST_F(HomeViewControllerTest, SmbAndNfsSwitchesTakeOnlyBooleans) {
    startBridge();
    // Neither the text nor the number is converted: a body that is not a JSON boolean is dropped,
    // and 0 does not pass for false.
    page->post("setSmbOn", "yes");
    page->post("setNfsOn", 0);
    EXPECT_FALSE(logFile().find("AppDate: setSmbOn(") != std::string::npos);
    EXPECT_FALSE(logFile().find("AppDate: setNfsOn(") != std::string::npos);

    page->post("setSmbOn", false);
    page->post("setNfsOn", false);
    // The closing parenthesis is left out because the line ends right after the value; logHasLine
    // wants a line break there.
    EXPECT_TRUE(logHasLine("AppDate: setSmbOn(false"));
    EXPECT_TRUE(logHasLine("AppDate: setNfsOn(false"));
    EXPECT_FALSE(vessamont::AppData::smbOn());
    EXPECT_FALSE(vessamont::AppData::nfsOn());
    page->post("setSmbOn", true);
    EXPECT_TRUE(vessamont::AppData::smbOn());
}

// A switch whose setting cannot be saved (a folder stands where the settings file goes) shows an
// error, then the settings as they stayed, so the switch goes back.
TEST_F(HomeViewControllerTest, ASwitchThatCannotBeSavedShowsAnErrorAndTheValueThatStayed) {
    startBridge();
    const std::string file = platform::UserDefaults::standard()->filePath();
    std::filesystem::remove(file);
    // A folder under the file's name makes the save fail without a change of permissions.
    std::filesystem::create_directories(file);
    const struct {
        const char* message;
        const char* member;
    } cases[] = {{"setSmbOn", "smbOn"}, {"setNfsOn", "nfsOn"}, {"setLaunchOnStartup", "launchOnStartup"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        page->scripts.clear();
        // false differs from true, the value while nothing is stored, so a change that took hold
        // despite the failed save would be seen below.
        page->post(c.message, false);
        const auto answered = [&] {
            return std::any_of(page->scripts.begin(), page->scripts.end(),
                               [](const std::string& s) { return s.rfind("setAppData(", 0) == 0; });
        };
        ASSERT_TRUE(testsupport::runMainUntil(answered));
        std::vector<std::string> answer;
        for (const auto& script : page->scripts) {
            if (script.rfind("setDebugLog(", 0) != 0) {
                answer.push_back(script);
            }
        }
        ASSERT_EQ(answer.size(), 2U);
        EXPECT_EQ(answer[0], "showError('The setting could not be saved');");
        const auto data = json::parse(bridgetest::singleQuotedArgument(answer[1], "setAppData").value_or(""));
        EXPECT_EQ(data.at(c.member), true) << "the value while nothing is stored";
        EXPECT_TRUE(std::filesystem::is_directory(file));
        EXPECT_TRUE(logHasLine(std::string("AppData: cannot save ") + c.member));
    }
    std::filesystem::remove_all(file);
    // With the folder gone the same switch saves again: a failed save leaves nothing behind that
    // blocks the next.
    page->post("setSmbOn", false);
    EXPECT_FALSE(vessamont::AppData::smbOn());
}

// The page gets a bare true or false here, not a quoted text as with setIsConnectedToInternet. No
// bridge is needed, as viewDidAppear reaches the view without it.
TEST_F(HomeViewControllerTest, ViewAppearingTellsThePageWhetherTheServerWasFound) {
    auto& engine = kivo::KivoServerCommunication::shared();
    engine.setServerFound(false);
    controller->viewDidAppear();
    engine.setServerFound(true);
    controller->viewDidAppear();
    // The engine is shared by the process, so the flag goes back to false for the tests that
    // follow.
    engine.setServerFound(false);
    EXPECT_EQ(page->scripts, (std::vector<std::string>{"didFindServer(false);", "didFindServer(true);"}));
}

TEST_F(HomeViewControllerTest, SmbPerformanceSwitchChangesNsmbConfAndStoresOnlyOnSuccess) {
    startBridge();
    const auto preferences = TestEnvironment::home() + "/Library/Preferences";
    const auto nsmb = preferences + "/nsmb.conf";
    const auto stored = [] {
        return platform::UserDefaults::standard()->object(vessamont::AppData::kIsSmbPerformanceEnhancerOn);
    };
    // Starting with no Library folder means that turning the switch on has to create the folders
    // as well as the file.
    std::filesystem::remove_all(TestEnvironment::home() + "/Library");

    page->post("setSmbPerformanceEnhancer", "true"); // a text: dropped
    EXPECT_FALSE(std::filesystem::exists(nsmb));

    page->post("setSmbPerformanceEnhancer", true);
    EXPECT_NE(TestEnvironment::readFile(nsmb).find("port445=netbios_only"), std::string::npos);
    EXPECT_EQ(stored(), std::optional<json>(true));

    page->post("setSmbPerformanceEnhancer", false);
    EXPECT_EQ(TestEnvironment::readFile(nsmb).find("port445=netbios_only"), std::string::npos);
    EXPECT_EQ(stored(), std::optional<json>(false));

    // nsmb.conf cannot be written: the failure line, and the stored value stays false.
    std::filesystem::remove_all(TestEnvironment::home() + "/Library");
    // A plain file where the folder belongs makes it impossible to create anything beneath it, so
    // the write fails.
    TestEnvironment::writeFile(TestEnvironment::home() + "/Library", "not a folder");
    page->post("setSmbPerformanceEnhancer", true);
    EXPECT_TRUE(logHasLine("SMB Performance adding performance enhancement failed"));
    // Parses the settings file itself, so the check is on what was saved and not on a value held
    // in memory.
    const json file = json::parse(TestEnvironment::readFile(platform::UserDefaults::standard()->filePath()));
    EXPECT_EQ(file.at("isSmbPerformanceEnhancerOn"), false);
    std::filesystem::remove(TestEnvironment::home() + "/Library");
}

TEST_F(HomeViewControllerTest, DebugLogIsSentToThePage) {
    startBridge();
    kivo::Logger::shared().addTextToLogFile("marker line");
    // Drained first so that the marker line is part of what getDebugLog reads. The loop then runs
    // idle and the list is cleared, which leaves the answer to this request.
    kivo::Logger::shared().drain();
    testsupport::runMainUntilIdle();
    page->scripts.clear();
    page->post("getDebugLog", nullptr);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !page->scripts.empty(); }));
    const auto argument = bridgetest::singleQuotedArgument(page->scripts.back(), "setDebugLog");
    ASSERT_TRUE(argument.has_value()) << page->scripts.back();
    bool found = false;
    const json payload = json::parse(*argument);
    for (const auto& pair : payload.at("logs")) {
        found = found || pair[1] == "marker line";
    }
    EXPECT_TRUE(found) << *argument;
}

TEST_F(HomeViewControllerTest, TheNetworkServicesGoToThePageOnRequestAndOnRefresh) {
    testsupport::FakeToolbox tools;
    // The scripted program answers with a heading line and one service; the heading must not turn
    // into an entry of the list.
    tools.install("/usr/sbin/networksetup",
                  {{{"-listallnetworkservices"},
                    {{"An asterisk (*) denotes that a network service is disabled.\nEthernet\n", 0}}}});
    startBridge();
    EXPECT_EQ(vessamont::NetworkInterfaces::shared().webview(), page);
    // Counts by prefix: Ethernet has to be the first entry, with no address, and the members after
    // serviceName are left open.
    const auto listsSent = [&] {
        return std::count_if(page->scripts.begin(), page->scripts.end(), [](const std::string& script) {
            return script.rfind(R"(setNetworkInterfaces('[{\"ipAddress\":\"\",\"serviceName\":\"Ethernet\")", 0) == 0;
        });
    };
    page->post("getNetworkInterfaces", nullptr);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return listsSent() == 1; }));
    // A refresh sends the list again without a request from the page, which brings the count from
    // 1 to 2.
    vessamont::ServerOverridesUpdate(vessamont::ServerOverridesUpdate::Environment::system()).refreshFrontEnd();
    EXPECT_TRUE(testsupport::runMainUntil([&] { return listsSent() == 2; }));
    vessamont::NetworkInterfaces::shared().setWebview(nullptr);
}

TEST_F(HomeViewControllerTest, NavigationCallbacksWriteTheirLines) {
    startBridge();
    testing::internal::CaptureStdout();
    // A failed load starts no start-up run: the counter below is 1 after one failure and one
    // finished load.
    page->delegate.didFail("connection refused");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WEB VIEW DID FAIL connection refused\n");
    page->delegate.didFinish();
    EXPECT_TRUE(logHasLine("WKWebview did finish"));
    // Every finished load starts a start-up run.
    EXPECT_EQ(startUpRuns, 1);
    page->delegate.didFinish();
    EXPECT_EQ(startUpRuns, 2);
}

// A dead content process leaves the view blank: the page is loaded again, and the log says why.
TEST_F(HomeViewControllerTest, AnEndedContentProcessReloadsThePageAndIsLogged) {
    startBridge("http://127.0.0.1:47001/");
    ASSERT_EQ(page->loads.size(), 1u);
    const std::string address = page->loads.front();
    ASSERT_TRUE(page->delegate.contentProcessDidTerminate);
    page->delegate.contentProcessDidTerminate("crashed");
    EXPECT_EQ(page->loads, (std::vector<std::string>{address, address}));
    EXPECT_TRUE(logHasLine("WKWebview content process crashed; reloading the page"));
}

TEST_F(HomeViewControllerTest, TheVolumeMonitorStartsOnceAfterThePageHasLoadedOrFailed) {
    // Both outcomes of the first load must start the monitor; they differ in the start-up run,
    // which a finished load brings and a failed one does not.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed load" : "finished load");
        std::vector<std::string> events;
        // A copy, so the two replaced callbacks stay out of the fixture's environment. events is
        // declared before it and therefore outlives the callbacks that write to it.
        auto withVolumes = environment;
        withVolumes.startUpRun = [&] { events.push_back("start-up run"); };
        withVolumes.startVolumeMonitoring = [&] { events.push_back("volumes"); };
        auto view = std::make_shared<FakePageView>();
        auto home = std::make_shared<HomeViewController>(view, withVolumes);
        home->onWebServerStarted(
            platform::Notification{vessamont::kNotificationWebServerStarted, nullptr, {{"url", std::string("http://127.0.0.1:47001/")}}});
        ASSERT_EQ(view->loads.size(), 1u);
        EXPECT_TRUE(events.empty()); // not before the page: it would hold up the load
        if (fails) {
            view->delegate.didFail("connection refused");
            EXPECT_EQ(events, std::vector<std::string>{"volumes"});
        } else {
            view->delegate.didFinish();
            EXPECT_EQ(events, (std::vector<std::string>{"start-up run", "volumes"}));
        }
        EXPECT_TRUE(home->isFollowingVolumes());
        view->delegate.didFinish(); // a reload runs the start-up run again, the monitor is started already
        EXPECT_EQ(std::ranges::count(events, "volumes"), 1);
    }
}

TEST_F(HomeViewControllerTest, RemoteAccessMessagesAreAnsweredInOrderOffTheMainThread) {
    const std::string client = "/usr/local/bin/zerotier-cli";
    const std::string id = "8056c2e21c000001";
    const testsupport::ScopedEnvironmentVariable unpinned("VESSAMONT_ZEROTIER_INSTALL_SHA256", "");
    testsupport::FakeToolbox tools;
    tools.install(client, {{{"join", id}, {{"200 join OK\n"}}},
                           {{"leave", id}, {{"200 leave OK\n"}}},
                           {{"info", "-j"}, {{R"({"address":"89e92ceee5"})"}}},
                           {{"get", id, "status"}, {{"OK\n"}}}});
    startBridge();
    EXPECT_EQ(vessamont::RemoteAccess::shared().webview(), page);

    // The debug log the bridge sends at its start, read on the log's queue.
    ASSERT_TRUE(testsupport::runMainUntil([&] {
        return std::any_of(page->scripts.begin(), page->scripts.end(),
                           [](const std::string& script) { return script.rfind("setDebugLog(", 0) == 0; });
    }));
    testsupport::runMainUntilIdle();
    // Has to come after the debug log has arrived; cleared earlier, that late script would be
    // counted among the four answers.
    page->scripts.clear();
    page->post("connectToZeroTierNetwork", json{{"networkId", id}});
    page->post("getRemoteAccessStatus", nullptr);
    page->post("disconnectFromZeroTierNetwork", json{{"networkId", id}});
    // Opening the advanced view brings a status of its own, the fourth answer, although the page
    // did not ask for one.
    page->post("setViewId", "advanced");
    EXPECT_TRUE(page->scripts.empty()); // nothing ran on the main thread
    ASSERT_TRUE(testsupport::runMainUntil([&] { return page->scripts.size() >= 4; }));
    // Running on until idle after the fourth script gives a fifth one the chance to show up and
    // fail the count.
    testsupport::runMainUntilIdle();
    ASSERT_EQ(page->scripts.size(), 4u);
    EXPECT_EQ(page->scripts[0], "onZeroTierConnectSuccess('OK');");
    // Between join and leave the status names the network; after the leave the fourth script has
    // both networkId and status empty.
    EXPECT_EQ(bridgetest::singleQuotedArgument(page->scripts[1], "onRemoteAccessStatus").value_or(""),
              R"({"hostId":"89e92ceee5","installScriptPinned":false,"isInstalled":true,"networkId":"8056c2e21c000001","status":"OK"})");
    EXPECT_EQ(page->scripts[2], "onZeroTierDisconnectSuccess('DISCONNECTED');");
    EXPECT_EQ(bridgetest::singleQuotedArgument(page->scripts[3], "onRemoteAccessStatus").value_or(""),
              R"({"hostId":"89e92ceee5","installScriptPinned":false,"isInstalled":true,"networkId":"","status":""})"); // the client answers nothing for no id
    // The shared objects live on after the test, so this test's view is taken back out of them.
    vessamont::RemoteAccess::shared().setWebview(nullptr);
    vessamont::AppData::shared().setWebview(nullptr);
}

} // namespace

// These handlers come from a separate call and not from the constructor, so the same list of names
// is checked before and after it.
TEST_F(HomeViewControllerTest, OverridesUpdatesAndLinksGetTheirHandlers) {
    const char* laterMessages[] = {"saveServerOverrides", "resetServerOverrides", "checkForUpdates",
                                   "gotoUpdates", "gotoVessamontManager", "gotoVessamontMedia",
                                   "gotoSupportPortal", "gotoVideoTutorials", "gotoChat", "openAppUrl"};
    for (const char* name : laterMessages) {
        EXPECT_FALSE(controller->router().hasHandler(name)) << name;
    }

    std::vector<std::string> storedAddresses;
    // Starts from an empty environment rather than system(), so the callbacks set here take the
    // place of the real setting and storing of addresses. The store callbacks return true to
    // report success.
    auto overrides = vessamont::ServerOverridesUpdate::Environment{};
    overrides.setServerIpAddress = [](std::shared_ptr<kivo::IPAddress>) {};
    overrides.setClientNetMask = [](const std::string&) {};
    overrides.storeServerIpAddressOverride = [&](const std::string& text) {
        storedAddresses.push_back(text);
        return true;
    };
    overrides.storeNetmaskOverride = [](const std::string&) { return true; };
    overrides.alert = &vessamont::Alert::shared();
    auto updates = vessamont::UpdateResultHandlers::Environment::system();
    updates.notificationCenter = center;
    controller->installSettingsAndLinkHandlers(std::move(overrides), std::move(updates));

    for (const char* name : laterMessages) {
        EXPECT_TRUE(controller->router().hasHandler(name)) << name;
    }
    // Enters at the controller, since the bridge is not started here and the fake page therefore
    // has no handler to post to.
    controller->didReceiveScriptMessage("saveServerOverrides",
                                        json{{"serverIpAddressOverride", "10.0.0.5"}, {"netmaskOverride", "255.255.255.0"}});
    EXPECT_EQ(storedAddresses, std::vector<std::string>{"10.0.0.5"});
}

TEST_F(HomeViewControllerTest, AMountedOrUnmountedVolumeSendsTheSharesATenthOfASecondLater) {
    // Time moves by advance alone, which makes the limit exact: nothing at 99 ms, one sync at 100
    // ms.
    auto scheduler = std::make_shared<testsupport::ManualTimerScheduler>();
    auto workspace = platform::NotificationCenter::make();
    int syncs = 0;
    environment.scheduler = scheduler;
    environment.workspaceCenter = workspace;
    environment.syncShares = [&syncs] { ++syncs; };
    // The controller from SetUp was made before these three members were set, so a new one is made
    // from the changed environment.
    controller = std::make_shared<HomeViewController>(page, environment);
    const platform::UserInfo media = {{platform::Workspace::kVolumeLocalizedNameKey, std::string("media")}};

    workspace->post(platform::Workspace::kDidMountNotification, nullptr, media);
    scheduler->advance(std::chrono::milliseconds(99));
    EXPECT_EQ(syncs, 0);
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(syncs, 1);
    workspace->post(platform::Workspace::kDidUnmountNotification, nullptr, media);
    // An unmount without a volume name counts as well, so the two posts take the count from 1 to
    // 3.
    workspace->post(platform::Workspace::kDidUnmountNotification, nullptr, {});
    scheduler->advance(std::chrono::milliseconds(100));
    EXPECT_EQ(syncs, 3);
    // A rename changes nothing on its own.
    workspace->post(platform::Workspace::kDidRenameVolumeNotification, nullptr, media);
    scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(syncs, 3);

    // The share list's own messages.
    startBridge();
    // These two messages sync within post, without the delay: 3 becomes 5 though the scheduler
    // does not move.
    page->post("getShares", nullptr);
    page->post("setViewId", "shares");
    EXPECT_EQ(syncs, 5);
    EXPECT_EQ(vessamont::AppData::viewId(), "shares");

    // The timers stop with the controller.
    workspace->post(platform::Workspace::kDidMountNotification, nullptr, media);
    // Dropped while the timer of the last mount is pending; the second that follows would
    // otherwise fire it and bring the count to 6.
    controller.reset();
    scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(syncs, 5);
}
