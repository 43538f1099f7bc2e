// The set-up requests (connect, remote connect, disconnect, manual set-up) through the real
// configuration engine over fake tools, the elevation fixture and the test system root's files;
// answers, notices and errors as the page receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoClientKit/NetworkService.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/discovery/NetworkInterfaces.h"
#include "Vessamont_Connect/discovery/Setup.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppDelegate.h"
#include "Vessamont_Connect/shell/MessageRouter.h"
#include "kivo/EngineHarness.h"
#include "support/MainLoop.h"
#include "support/ManualTimerScheduler.h"
#include "support/ScriptedServiceBrowser.h"
#include "support/TestEnvironment.h"
#include "vessamont/BridgeTestSupport.h"

namespace {

using enginetest::EngineHarness;
using nlohmann::json;
using testsupport::FakeToolbox;
using testsupport::TestEnvironment;
using vessamont::AppData;
using vessamont::Setup;
using namespace std::chrono_literals;

// The fake tools are registered under these full paths, so the code under test has to start the
// tools by the same paths to get the scripted output.
const std::string kNetworkSetup = "/usr/sbin/networksetup";
const std::string kPing = "/sbin/ping";
// The key of the server's record in the defaults and the serial sent in disconnect bodies; the two
// must agree for a record to be dropped.
const std::string kSerial = "112345678901234";
// The hosts file each test starts from. Tests compare the whole file with it, so a stray blank
// line or a changed tab would show as well.
const std::string kHosts = "127.0.0.1\tlocalhost\n::1 localhost\n";
// One reply out of two packets is enough: together with status 0 this counts as a server that
// answers, in spite of the 50% loss.
const std::string kReply = "PING fennestra (172.27.250.1): 56 data bytes\n"
                           "2 packets transmitted, 1 packets received, 50.0% packet loss\n";
// The exact arguments of the engine's ping. It goes to the host name, not to an address, so the
// name has to lead to the server through the hosts file.
const std::vector<std::string> kServerPing = {"-c", "2", "-t", "3", "-o", "fennestra"};
const FakeToolbox::Response kAnswers{kReply, 0};
const FakeToolbox::Response kSilent{"2 packets transmitted, 0 packets received, 100.0% packet loss\n", 2};

std::string fixture(const std::string& name) {
    return TestEnvironment::readFile(std::string(VESSAMONT_TEST_FIXTURES) + "/engine/" + name);
}

std::string info(const std::string& configuration, const std::string& ip, const std::string& mac) {
    return configuration + " Configuration\nIP address: " + ip +
           "\nSubnet mask: 255.255.255.0\nRouter: (null)\nIPv6: Automatic\nIPv6 IP address: none\n"
           "IPv6 Router: none\nEthernet Address: " + mac + "\n";
}

std::string nsmbConf() {
    return TestEnvironment::readFile(TestEnvironment::home() + "/Library/Preferences/nsmb.conf");
}

// The main queue, noting at each answer queued how many tool calls were made and whether the
// popover could be closed at that moment.
class AnswerQueue : public platform::DispatchQueue {
public:
    // What was true when an answer was queued, not when it ran on the main queue.
    struct Mark {
        std::size_t toolCalls;
        bool outsideClickCloses;
    };
    // Keeps references, so the tools and the delegate must outlive the queue.
    AnswerQueue(const FakeToolbox& tools, const vessamont::AppDelegate& delegate) : tools_(tools), delegate_(delegate) {}
    void async(Job job) override {
        {
            // The lock covers the note alone and is gone before the job is passed on, so the main
            // queue is not entered with the mutex held.
            std::lock_guard lock(mutex_);
            marks_.push_back({tools_.calls().size(), delegate_.eventMonitorTriggerAction()});
        }
        main_->async(std::move(job));
    }
    // Passed on without a mark, so the marks count the jobs given to async. isCurrent is also the
    // main queue's own, so code asking whether it is on the main queue gets the true answer.
    void sync(Job job) override { main_->sync(std::move(job)); }
    const std::string& label() const override { return main_->label(); }
    bool isCurrent() const override { return main_->isCurrent(); }
    // Returns a copy taken under the lock, because answers are queued from another thread than the
    // one reading the marks.
    std::vector<Mark> marks() const {
        std::lock_guard lock(mutex_);
        return marks_;
    }

private:
    const FakeToolbox& tools_;
    const vessamont::AppDelegate& delegate_;
    std::shared_ptr<platform::DispatchQueue> main_ = platform::DispatchQueue::main();
    mutable std::mutex mutex_;
    std::vector<Mark> marks_;
};

// A Mac with "Ethernet" (en7) and "USB LAN" (en8, also an Ethernet port) and "Wi-Fi"; the server
// answers the engine's ping unless told otherwise; the discovery is scripted and finds nothing.
class SetupRequestsTest : public ::testing::Test {
protected:
    // Builds the set-up object last, once the files, tools, discovery and alert it works with are
    // in place.
    void SetUp() override {
        // The standard defaults are shared by the whole process, so values stored by an earlier
        // test have to go first.
        for (const char* key : {AppData::kServerIpAddressOverride, AppData::kNetmaskOverride}) {
            platform::UserDefaults::standard()->remove(key);
        }
        // Stored, not removed: an earlier writer in this process may have registered a fallback.
        platform::UserDefaults::standard()->set(AppData::kIsSmbPerformanceEnhancerOn, false);
        EngineHarness::write(EngineHarness::etc("hosts"), kHosts);
        // Both wired services report the hardware port "Ethernet", while one of them also has that
        // name. The connect cases rely on this overlap to show which service is picked.
        h.tools.install(
            kNetworkSetup,
            {{{"-listallnetworkservices"},
              {{"An asterisk (*) denotes that a network service is disabled.\nEthernet\nUSB LAN\nWi-Fi\n", 0}}},
             {{"-getinfo", "Ethernet"}, {{info("Manual", "10.0.0.2", "02:aa:bb:cc:dd:07"), 0}}},
             {{"-getinfo", "USB LAN"}, {{info("Manual", "10.0.1.2", "02:aa:bb:cc:dd:08"), 0}}},
             {{"-getinfo", "Wi-Fi"}, {{"DHCP Configuration\nIP address: 192.168.1.4\nWi-Fi ID: 66:77:88:99:aa:bb\n", 0}}},
             {{"-listnetworkserviceorder"},
              {{"(1) Ethernet\n(Hardware Port: Ethernet, Device: en7)\n\n(2) USB LAN\n"
                "(Hardware Port: Ethernet, Device: en8)\n\n(3) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n",
                0}}},
             {{"-getmedia"}, {{fixture("getmedia-1000.txt"), 0}}, true},
             {{"-listvalidmedia"}, {{fixture("listvalidmedia-1000.txt"), 0}}, true}},
            {"", 0});
        // The last scripted response serves again for later pings: the manual set-up table
        // succeeds several times on this one kAnswers.
        serverAnswers({kAnswers});

        // The home folder is shared, so the counter gives each test its own records file and a
        // record left by one test cannot be found by the next.
        static int counter = 0;
        defaults = std::make_shared<platform::UserDefaults>(TestEnvironment::home() + "/setup-records-" +
                                                            std::to_string(++counter) + ".json");
        vessamont::BonjoourDiscovery::Environment discoveryEnvironment;
        discoveryEnvironment.browser = browser;
        discoveryEnvironment.scheduler = clock;
        // No local interfaces, so the discovery does not depend on the network of the machine
        // running the tests.
        discoveryEnvironment.recordSources.localInterfaces = [] { return std::vector<vessamont::NetwoorkInterface>(); };
        discoveryEnvironment.recordSources.out = &out;
        discoveryEnvironment.out = &out;
        discovery = vessamont::BonjoourDiscovery::make(discoveryEnvironment);

        // The alert and the set-up write to the same page, which makes the order of an error and
        // the answer after it visible in one list of scripts.
        alert.setWebview(view);
        vessamont::Setup::Environment environment;
        environment.discovery = discovery;
        environment.scheduler = clock;
        environment.defaults = defaults;
        // A plain pointer: the harness keeps the engine alive, and it is destroyed after the
        // set-up.
        environment.engine = h.engine.get();
        environment.checks = vessamont::ResolvedService::Checks::of(*h.engine);
        // Replaces the network listing taken from the engine, so the result does not hang on the
        // networks of the test machine.
        environment.checks.listNetworks = [] { return std::vector<std::string>(); };
        environment.checks.out = &out;
        // Both overrides are read at the time of the call, so a value that a test or a request
        // stores later is seen.
        environment.serverIpAddressOverride = [] { return AppData::serverIpAddressOverride(); };
        environment.netmaskOverride = [] { return AppData::netmaskOverride(); };
        // Log lines share one list with the shares push. Their "log: " prefix keeps them apart,
        // and the common list lets tests compare the order of both.
        environment.log = [this](const std::string& line) { note("log: " + line); };
        environment.out = &out;
        environment.mainQueue = answers;
        // One serial queue runs the requests in the order they were started, away from the main
        // thread that gets the answers.
        environment.setupQueue = platform::DispatchQueue::makeSerial("setup", platform::QualityOfService::userInitiated);
        // The real delegate hands out the holds, so tests can ask it whether an outside click
        // would close the popover.
        environment.takeOutsideClickHold = [this] { return delegate.takeOutsideClickHold(); };
        // Finds a service by its exact name. An unknown name, or an engine that cannot list its
        // services, gives a service with an empty name instead of a null pointer.
        environment.networkServiceNamed = [engine = h.engine](const std::string& name) {
            for (const auto& service : engine->networkServices().value_or(vessamont::NetworkInterfaces::ServiceList{})) {
                if (service->serviceName() == name) {
                    return service;
                }
            }
            return kivo::NetworkService::make("");
        };
        environment.syncShares = [this] { note("shares pushed"); };
        environment.alert = &alert;
        setup = std::make_unique<vessamont::Setup>(environment);
        setup->setWebview(view);
    }

    // The order matters: running requests finish first, then the main queue runs what they left
    // there, and after that the set-up goes. Jobs still queued would otherwise reach into a
    // fixture being destroyed.
    void TearDown() override {
        setup->waitForRequests(60s);
        testsupport::runMainUntilIdle();
        setup.reset();
    }

    // A ping with other arguments gets kSilent, so a request that pings the wrong host or with
    // other options fails like one to a dead server.
    void serverAnswers(std::vector<FakeToolbox::Response> responses) {
        h.tools.install(kPing, {{kServerPing, std::move(responses)}}, kSilent);
    }

    // Called from the set-up queue as well as the main queue, so the list is written under the
    // mutex.
    void note(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }

    // Waits until the page got `count` calls of the set-up answers; then everything queued with them ran.
    std::vector<std::string> page(std::size_t expected = 1) {
        // Tests the start of each script, so "Complete" and "Failed" count alike while errors and
        // notifications do not. A count that included those would end the wait before the answer
        // itself.
        const auto answered = [&] {
            std::size_t n = 0;
            for (const auto& script : view->scripts()) {
                n += script.rfind("onConnectService", 0) == 0 || script.rfind("onDisconnectService", 0) == 0 ||
                     script.rfind("onManualSetup", 0) == 0 || script.rfind("onAutoSetup", 0) == 0;
            }
            return n >= expected;
        };
        // A timeout is recorded as a failure, but the scripts are still returned, so the
        // comparison in the test shows what did arrive.
        EXPECT_TRUE(testsupport::runMainUntil(answered, 60s));
        // The answer is not the end of a request: the shares push and the new listing come after
        // it. Waiting for the queue and then draining the main queue lets tests read the events at
        // once.
        setup->waitForRequests(60s);
        testsupport::runMainUntilIdle();
        // Returns the scripts since the last clear, with the errors and notifications that came
        // before the answer.
        return view->scripts();
    }

    // The events from the first match to the end, that one included, or an empty list when it did
    // not happen. Ending a test on the last element shows what came after the match.
    std::vector<std::string> eventsSince(const std::string& first) {
        std::lock_guard lock(mutex);
        const auto it = std::find(events.begin(), events.end(), first);
        return it == events.end() ? std::vector<std::string>{} : std::vector<std::string>(it, events.end());
    }
    bool hasEvent(const std::string& event) {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    // Picks the calls by their first argument but keeps the full argument lists, so a test sees
    // the service, address and mask that were passed.
    std::vector<std::vector<std::string>> networksetupCalls(const std::string& verb) {
        std::vector<std::vector<std::string>> result;
        for (const auto& call : h.tools.calls(kNetworkSetup)) {
            if (!call.arguments.empty() && call.arguments.front() == verb) {
                result.push_back(call.arguments);
            }
        }
        return result;
    }

    // The order of the members is part of the design: members are destroyed in reverse, so the
    // answer queue goes before the tools and the delegate it refers to, and the set-up, declared
    // last, goes before all it uses.
    EngineHarness h;
    std::shared_ptr<testsupport::ScriptedServiceBrowser> browser = std::make_shared<testsupport::ScriptedServiceBrowser>();
    std::shared_ptr<testsupport::ManualTimerScheduler> clock = std::make_shared<testsupport::ManualTimerScheduler>();
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<vessamont::BonjoourDiscovery> discovery;
    std::ostringstream out;
    vessamont::AppDelegate delegate;
    std::shared_ptr<AnswerQueue> answers = std::make_shared<AnswerQueue>(h.tools, delegate);
    std::shared_ptr<bridgetest::ThreadCheckingWebView> view = std::make_shared<bridgetest::ThreadCheckingWebView>();
    vessamont::Alert alert;
    // Guards the events, which the set-up's thread and the test's thread both touch.
    std::mutex mutex;
    std::vector<std::string> events;
    std::unique_ptr<vessamont::Setup> setup;
};

// A change replaces an entry as a whole. Changing selectedInterface therefore drops "name": "en7"
// too, unless the change brings its own.
json connectBody(json changes = json::object()) {
    json body = {{"serverIpAddress", "172.27.250.1"},
                 {"clientIpAddress", "172.27.250.2"},
                 {"netmaskOverride", "255.255.255.0"},
                 {"selectedInterface", {{"localizedDisplayName", "Ethernet"}, {"name", "en7"}}}};
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null()) {
            body.erase(key);
        } else {
            body[key] = value;
        }
    }
    return body;
}

// A service that the scripted listing does not contain, with its own device and hardware port.
// Finding it selected after a request shows that it was kept and not looked up again.
std::shared_ptr<kivo::NetworkService> earlierService() {
    return kivo::NetworkService::decode({{"serviceName", "Earlier"}, {"configuration", "Manual"},
                                         {"ipAddress", "10.0.9.2"}, {"subnetMask", "255.255.255.0"},
                                         {"routerAddress", ""}, {"clientID", ""}, {"iPv6Status", ""},
                                         {"iPv5RouterAddress", ""}, {"hardwareAddress", "02:aa:bb:cc:dd:09"},
                                         {"deviceEn", "en9"}, {"hardwarePort", "Thunderbolt"},
                                         {"activeStatus", ""}});
}

// Each case starts from a known engine state, sends one body and checks the whole result: the
// engine, the tool calls, the stored overrides, nsmb.conf and the order of the log.
TEST_F(SetupRequestsTest, ConnectChoosesTheServiceAndAddressModeAndAnswersFromItsOwnRun) {
    struct Case {
        std::string what;
        json changes;
        bool earlierSelected;
        std::string selected;      // the service configured
        std::string hardwarePort;  // its hardware port afterwards
        std::string dbxType;
        std::string clientIp;      // the engine's client address afterwards
        std::vector<std::vector<std::string>> setmanual;
    };
    // The display name "Ethernet" is expected to end at "USB LAN", the later of the two services
    // with that hardware port, not at the service of that name. Names that match nothing, or no
    // name at all, leave the earlier selection in place.
    const std::vector<Case> cases = {
        {"fixed address, useDhcp absent", {}, false, "USB LAN", "Ethernet", "ipa", "172.27.250.2",
         {{"-setmanual", "USB LAN", "172.27.250.2", "255.255.255.0"}}},
        {"DHCP: the client address is not written", {{"useDhcp", true}, {"clientIpAddress", "dhcp"}}, false,
         "USB LAN", "Ethernet", "dhcp", "10.9.9.9", {}},
        {"matched by name only", {{"selectedInterface", {{"localizedDisplayName", "Wi-Fi"}}}}, false, "Wi-Fi",
         "Wi-Fi", "ipa", "172.27.250.2", {{"-setmanual", "Wi-Fi", "172.27.250.2", "255.255.255.0"}}},
        {"an unknown name keeps the earlier service", {{"selectedInterface", {{"localizedDisplayName", "Bridge"}}}},
         true, "Earlier", "Thunderbolt", "ipa", "172.27.250.2",
         {{"-setmanual", "Earlier", "172.27.250.2", "255.255.255.0"}}},
        {"no name keeps the earlier service", {{"selectedInterface", json::object()}}, true, "Earlier",
         "Thunderbolt", "ipa", "172.27.250.2", {{"-setmanual", "Earlier", "172.27.250.2", "255.255.255.0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without an earlier service the selection starts empty, so the service found afterwards
        // must come from this request.
        h.engine->setSelectedNetworkService(c.earlierSelected ? earlierService() : nullptr);
        // A marker no body contains. In the DHCP case it must survive, which shows that the text
        // "dhcp" was not written as an address.
        h.engine->setClientIpAddress("10.9.9.9");
        h.engine->setDbxType("userId");
        // Calls, scripts and events are emptied for each case, because the checks below compare
        // whole lists and look at the last event.
        h.tools.clearCalls();
        view->clear();
        {
            std::lock_guard lock(mutex);
            events.clear();
        }

        setup->startConnectService(connectBody(c.changes));
        const auto scripts = page();
        EXPECT_EQ(scripts, std::vector<std::string>{"onConnectServiceComplete();"});
        const auto selected = h.engine->selectedNetworkService();
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->serviceName(), c.selected);
        EXPECT_EQ(selected->hardwarePort(), c.hardwarePort);
        EXPECT_EQ(h.engine->dbxType(), c.dbxType);
        EXPECT_EQ(h.engine->clientIpAddress(), c.clientIp);
        // The mask is expected in the DHCP case as well, although no -setmanual call is made
        // there.
        EXPECT_EQ(h.engine->clientNetMask(), "255.255.255.0");
        EXPECT_EQ(h.engine->serverIpAddress()->ipAddress().value_or(""), "172.27.250.1");
        EXPECT_EQ(networksetupCalls("-setmanual"), c.setmanual);
        EXPECT_EQ(AppData::serverIpAddressOverride(), "172.27.250.1");
        EXPECT_EQ(AppData::netmaskOverride(), "255.255.255.0");
        EXPECT_NE(nsmbConf().find("\n[smbshare]\naddr=172.27.250.1\n"), std::string::npos) << nsmbConf();
        // The list is asked for only after the answer.
        const std::string clientLogged = c.changes.contains("clientIpAddress") ? "dhcp" : "172.27.250.2";
        // The log shows the client text from the body. With DHCP that is "dhcp", while the engine
        // still holds 10.9.9.9.
        EXPECT_EQ(eventsSince("log: Setup: connectService(serverIp: 172.27.250.1, clientIp: " + clientLogged + ")")
                      .back(),
                  "log: Setup: getServices()");
    }
    // Checked once for all cases, since the view saw the scripts of each of them.
    EXPECT_TRUE(view->allOnMainThread());
}

TEST_F(SetupRequestsTest, AnInvalidConnectBodyNamesTheFieldAndChangesNothing) {
    struct Case {
        json changes;
        std::string error; // empty: the wrong shape, no error shown
    };
    // The null address removes the key, so that case is a missing field and gets the failure
    // answer without an error text. The first case starts with a valid address but goes on after
    // it.
    const std::vector<Case> cases = {
        {{{"serverIpAddress", "172.27.250.1 vessamont\n10.0.0.66"}}, "Server Ip Address is invalid"},
        {{{"clientIpAddress", "172.27.250"}}, "Client Ip Address is invalid"},
        {{{"useDhcp", false}, {"clientIpAddress", ""}}, "Client Ip Address is invalid"},
        {{{"netmaskOverride", "255.0.255.0"}}, "Netmask is invalid"},
        {{{"clientIpAddress", nullptr}}, ""},
        {{{"selectedInterface", "Ethernet"}}, ""},
    };
    // The seeded values differ from those in the body, so a write that slipped through would show.
    // With equal values the checks at the end would pass either way.
    platform::UserDefaults::standard()->set(AppData::kServerIpAddressOverride, "172.27.1.1");
    platform::UserDefaults::standard()->set(AppData::kNetmaskOverride, "255.255.0.0");
    h.engine->setSelectedNetworkService(earlierService());
    h.engine->setDbxType("userId");
    h.engine->setClientIpAddress("10.9.9.9");
    h.engine->setClientNetMask("255.255.0.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        view->clear();
        setup->startConnectService(connectBody(c.changes));
        std::vector<std::string> expected;
        if (!c.error.empty()) {
            expected.push_back("showError('" + c.error + "');");
        }
        // The error comes first and the failure answer second, and the comparison holds the page
        // to that order.
        expected.push_back("onConnectServiceFailed();");
        EXPECT_EQ(page(), expected);
    }
    // Not cleared between the cases, so this covers all of them: a refused body starts no tool at
    // all.
    EXPECT_TRUE(h.tools.calls().empty());
    EXPECT_EQ(AppData::serverIpAddressOverride(), "172.27.1.1");
    EXPECT_EQ(AppData::netmaskOverride(), "255.255.0.0");
    EXPECT_EQ(h.engine->selectedNetworkService()->serviceName(), "Earlier");
    EXPECT_EQ(h.engine->dbxType(), "userId");
    EXPECT_EQ(h.engine->clientIpAddress(), "10.9.9.9");
    EXPECT_EQ(h.engine->clientNetMask(), "255.255.0.0");
    // The refusal comes before any settings are written, so not even an empty file may appear.
    EXPECT_FALSE(EngineHarness::exists(TestEnvironment::home() + "/Library/Preferences/nsmb.conf"));
    EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), kHosts);
    EXPECT_FALSE(hasEvent("log: Setup: getServices()"));
}

// The result has to come from this request's own pings, not from the flag an earlier listing set.
TEST_F(SetupRequestsTest, AServerThatDoesNotAnswerFailsEvenAfterAListThatFoundOne) {
    h.engine->setServerFound(true); // a list showed a connected server
    serverAnswers({kSilent});
    setup->startConnectService(connectBody());
    EXPECT_EQ(page(), std::vector<std::string>{"onConnectServiceFailed();"});
    // An unanswered attempt runs ping four times before it gives up. A change to the number of
    // tries has to change this count too.
    EXPECT_EQ(h.tools.calls(kPing).size(), 4U);
    // The settings of the attempt stay.
    EXPECT_NE(nsmbConf().find("addr=172.27.250.1"), std::string::npos);
    // The new listing belongs to a successful connect; a failure ends with the answer.
    EXPECT_FALSE(hasEvent("log: Setup: getServices()"));
}

TEST_F(SetupRequestsTest, RemoteConnectSetsOnlyTheServerAddress) {
    // This mask and the engine values below are markers: a remote connect may change the server
    // address but has to leave the mask, the service and the mode as they are.
    platform::UserDefaults::standard()->set(AppData::kNetmaskOverride, "255.255.0.0");
    h.engine->setSelectedNetworkService(earlierService());
    h.engine->setDbxType("userId");
    h.engine->setUserNumber(12);
    setup->startConnectRemoteService({{"serverIpAddress", "10.147.17.5"}});
    EXPECT_EQ(page(), std::vector<std::string>{"onConnectServiceComplete();"});
    // The logged text is compared whole, so it must match the log line letter for letter.
    EXPECT_TRUE(hasEvent("log: Setup: connectRemoveService(serverIp: 10.147.17.5)"));
    EXPECT_EQ(AppData::serverIpAddressOverride(), "10.147.17.5");
    EXPECT_EQ(AppData::netmaskOverride(), "255.255.0.0");
    EXPECT_EQ(h.engine->selectedNetworkService()->serviceName(), "Earlier");
    EXPECT_EQ(h.engine->dbxType(), "userId");
    EXPECT_EQ(h.engine->serverIpAddress()->ipAddress().value_or(""), "10.147.17.5");
    // A remote server is reached without changing the address of this Mac, so no service is
    // configured.
    EXPECT_TRUE(networksetupCalls("-setmanual").empty());
    EXPECT_NE(EngineHarness::read(EngineHarness::etc("hosts")).find("10.147.17.5"), std::string::npos);
    EXPECT_NE(nsmbConf().find("addr=10.147.17.5"), std::string::npos);

    view->clear();
    // The trailing " x" makes the address invalid. The page gets the failure answer of the
    // ordinary connect, since both requests share the same answers.
    setup->startConnectRemoteService({{"serverIpAddress", "10.147.17.5 x"}});
    EXPECT_EQ(page(), (std::vector<std::string>{"showError('Server Ip Address is invalid');", "onConnectServiceFailed();"}));
}

// Starts from a connected server: its line in the hosts file, its section in nsmb.conf and its
// record under the serial. Disconnect tests then show which of the three are gone.
class DisconnectTest : public SetupRequestsTest {
protected:
    void SetUp() override {
        // Has to run first: it writes the plain hosts file and creates the defaults, which the
        // lines below replace and fill.
        SetupRequestsTest::SetUp();
        EngineHarness::write(EngineHarness::etc("hosts"),
                             kHosts + "172.27.250.1\tvessamont fennestra smbshare\n");
        EngineHarness::write(TestEnvironment::home() + "/Library/Preferences/nsmb.conf",
                             "[default]\nsigning_required=no\nprotocol_vers_map=6\n\n[smbshare]\naddr=172.27.250.1\n");
        defaults->set(kSerial, json{{"serverIpAddress", "172.27.250.1"}, {"isRemote", false}});
    }
    const json body = {{"ipv4", {"172.27.250.1"}}, {"serial", kSerial}};
};

TEST_F(DisconnectTest, SuccessDropsTheHostsLineTheServerSectionAndTheRecordThenRefreshes) {
    setup->startDisconnectService(body);
    EXPECT_EQ(page(), std::vector<std::string>{"onDisconnectServiceComplete();"});
    EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), kHosts);
    // The blank line that parted the two sections goes with the server's section, and the
    // [default] section stays as it was.
    EXPECT_EQ(nsmbConf(), "[default]\nsigning_required=no\nprotocol_vers_map=6\n");
    EXPECT_FALSE(defaults->object(kSerial).has_value());
    // The answer came before the shares push and the new discovery.
    const auto after = eventsSince("shares pushed");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "log: Setup: getServices()");
    // One answer for one request: the success is queued once, and the later refresh adds no second
    // answer.
    EXPECT_EQ(answers->marks().size(), 1U);
    EXPECT_TRUE(delegate.eventMonitorTriggerAction()); // no hold left
}

// A disconnect body may come from any page: this machine's own lines are never a server's.
TEST_F(DisconnectTest, ABodyNamingTheMachinesOwnAddressesLeavesTheHostsFileAlone) {
    const std::string hosts = "127.0.0.1\tlocalhost\n127.0.1.1\tdesk.lan desk\n::1 localhost\n"
                              "172.27.250.1\tvessamont fennestra smbshare\n";
    EngineHarness::write(EngineHarness::etc("hosts"), hosts);
    for (const std::vector<std::string>& ips : std::vector<std::vector<std::string>>{
             {"127.0.0.1"}, {"127.0.1.1"}, {"127.0.0.1", "127.0.1.1"}}) {
        SCOPED_TRACE(json(ips).dump());
        view->clear();
        setup->startDisconnectService({{"ipv4", ips}, {"serial", kSerial}});
        // These addresses are well formed, so no field error is shown; the request fails later,
        // when no line may be removed for them.
        EXPECT_EQ(page(), std::vector<std::string>{"onDisconnectServiceFailed();"});
        EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), hosts);
        // It fails before administrator rights are asked for, so the user sees no prompt.
        EXPECT_TRUE(EngineHarness::adminCalls().empty());
        EXPECT_TRUE(defaults->object(kSerial).has_value());
    }
}

// Any failure leaves the state whole, so the user can try again: the record may go only together
// with the hosts line and the settings.
TEST_F(DisconnectTest, FailuresKeepTheRecordTheHostsFileAndTheSettings) {
    struct Case {
        std::string what;
        json body;
        bool cancelPrompt;
        std::vector<std::string> page;
    };
    // The first two cases pass the check of the body and fail while disconnecting, so they carry
    // no error text. The missing serial is a matter of shape and shows none either.
    const std::vector<Case> cases = {
        {"no hosts line", {{"ipv4", {"172.27.250.9"}}, {"serial", kSerial}}, false, {"onDisconnectServiceFailed();"}},
        {"a cancelled prompt", body, true, {"onDisconnectServiceFailed();"}},
        {"a short address", {{"ipv4", {"127"}}, {"serial", kSerial}}, false,
         {"showError('Server Ip Address is invalid');", "onDisconnectServiceFailed();"}},
        {"no address", {{"ipv4", json::array()}, {"serial", kSerial}}, false,
         {"showError('Server Ip Address is invalid');", "onDisconnectServiceFailed();"}},
        {"a bad serial", {{"ipv4", {"172.27.250.1"}}, {"serial", "../../x"}}, false,
         {"showError('Serial number is invalid');", "onDisconnectServiceFailed();"}},
        {"no serial", {{"ipv4", {"172.27.250.1"}}}, false, {"onDisconnectServiceFailed();"}},
    };
    const std::string hosts = EngineHarness::read(EngineHarness::etc("hosts"));
    const std::string nsmb = nsmbConf();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every case, so the cancelled prompt does not carry over to the next one.
        EngineHarness::cancelAdminPrompt(c.cancelPrompt);
        view->clear();
        setup->startDisconnectService(c.body);
        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), hosts);
        EXPECT_EQ(nsmbConf(), nsmb);
        EXPECT_TRUE(defaults->object(kSerial).has_value());
        // The events are not cleared in the loop, so this also covers the cases before.
        EXPECT_FALSE(hasEvent("shares pushed"));
    }
    // The switch belongs to the harness class and not to this fixture, so it is put back for the
    // tests that follow.
    EngineHarness::cancelAdminPrompt(false);
    EXPECT_TRUE(delegate.eventMonitorTriggerAction());
}

// Names the service "Ethernet", which the scripted listing contains, so a test that wants a failed
// lookup has to change the name itself.
vessamont::ManualServerSettings manual(const std::string& type, std::int64_t port = 0, const std::string& ip = "",
                                       const std::string& serverOverride = "") {
    vessamont::ManualServerSettings settings;
    settings.networkInterfaceType = type;
    settings.portNumber = port;
    settings.ipAddress = ip;
    settings.networkInterfaceName = "Ethernet";
    settings.serverIpOverride = serverOverride;
    return settings;
}

TEST_F(SetupRequestsTest, ManualSetupModes) {
    struct Case {
        std::string what;
        vessamont::ManualServerSettings settings;
        std::optional<std::string> storedOverride; // none: nothing stored
        std::vector<std::string> page;
        std::string dbxType;
        std::int64_t userNumber;
        std::string clientIp;
        std::string serverIp;
    };
    // The raw string keeps the backslashes: the page receives JSON inside a quoted script text,
    // with its inner quotes escaped.
    const std::vector<std::string> success = {R"(showNotification('{\"code\":\"NOTE_MANUAL_SETUP_COMPLETE\"}');)",
                                              "onManualSetupComplete(true);"};
    // Port 7 becomes the user number and the third part of the client address, 172.27.7.25. Port 0
    // is refused and leaves the engine's values alone. An unknown mode also leaves them, yet
    // succeeds because the server answers the ping.
    const std::vector<Case> cases = {
        {"direct 7", manual("direct", 7), std::nullopt, success, "userId", 7, "172.27.7.25", "before"},
        {"direct 0", manual("direct", 0), std::nullopt,
         {"showError('Port number is invalid');", "onManualSetupFailed();"}, "ipa", 3, "10.9.9.9", "before"},
        {"ipAddress", manual("ipAddress", 0, "172.27.250.2"), std::nullopt, success, "ipa", 3, "172.27.250.2",
         "before"},
        {"dhcp with a stored override", manual("dhcp"), "172.27.250.1", success, "dhcp", 3, "10.9.9.9",
         "172.27.250.1"},
        // "0.0.0.0", or the fallback an earlier writer in this process registered.
        {"dhcp with nothing stored", manual("dhcp"), std::nullopt, success, "dhcp", 3, "10.9.9.9", "read back"},
        {"dhcp after the override was set empty", manual("dhcp"), "", success, "ipa", 3, "10.9.9.9", "before"},
        {"an unknown mode", manual("bridge"), std::nullopt, success, "ipa", 3, "10.9.9.9", "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored as empty and not stored at all are different cases: with an empty override "dhcp"
        // leaves the mode at "ipa", with nothing stored it switches to "dhcp".
        if (c.storedOverride) {
            platform::UserDefaults::standard()->set(AppData::kServerIpAddressOverride, *c.storedOverride);
        } else {
            platform::UserDefaults::standard()->remove(AppData::kServerIpAddressOverride);
        }
        h.engine->setSelectedNetworkService(nullptr);
        h.engine->setDbxType("ipa");
        h.engine->setUserNumber(3);
        h.engine->setClientIpAddress("10.9.9.9");
        // Not an address on purpose: if it is still there afterwards, the request did not touch
        // the server address.
        h.engine->serverIpAddress()->setIpAddress("before");
        view->clear();
        setup->startManualSetup(c.settings);
        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(h.engine->dbxType(), c.dbxType);
        EXPECT_EQ(h.engine->userNumber(), c.userNumber);
        EXPECT_EQ(h.engine->clientIpAddress(), c.clientIp);
        // Compared with the value as it reads now, since what an unset override yields depends on
        // which fallbacks were registered in this process.
        if (c.serverIp == "read back") {
            EXPECT_EQ(h.engine->serverIpAddress()->ipAddress().value_or(""), AppData::serverIpAddressOverride());
        } else if (c.serverIp != "before") {
            EXPECT_EQ(h.engine->serverIpAddress()->ipAddress().value_or(""), c.serverIp);
        } else {
            EXPECT_EQ(h.engine->serverIpAddress()->ipAddress().value_or(""), "before");
        }
        // The selection was set to null above, and a refused request leaves it so; the pointer may
        // be followed only after a success.
        if (c.page == success) {
            EXPECT_EQ(h.engine->selectedNetworkService()->serviceName(), "Ethernet");
        }
    }
}

TEST_F(SetupRequestsTest, ManualSetupSuccessNotifiesAnswersThenPushesSharesAndRefreshes) {
    // Both overrides are given here, so both must end up in the stored settings, and the server
    // address in nsmb.conf as well.
    auto settings = manual("ipAddress", 0, "172.27.250.2", "172.27.250.1");
    settings.netmaskOverride = "255.255.0.0";
    setup->startManualSetup(settings);
    EXPECT_EQ(page(), (std::vector<std::string>{R"(showNotification('{\"code\":\"NOTE_MANUAL_SETUP_COMPLETE\"}');)",
                                                "onManualSetupComplete(true);"}));
    EXPECT_EQ(AppData::serverIpAddressOverride(), "172.27.250.1");
    EXPECT_EQ(AppData::netmaskOverride(), "255.255.0.0");
    EXPECT_NE(nsmbConf().find("\n[smbshare]\naddr=172.27.250.1\n"), std::string::npos) << nsmbConf();
    const auto after = eventsSince("shares pushed");
    ASSERT_FALSE(after.empty());
    // The new listing is the last event, after the shares push, so it runs when the push has been
    // started.
    EXPECT_EQ(after.back(), "log: Setup: getServices()");
}

TEST_F(SetupRequestsTest, ManualSetupWithoutAServiceFailsWithoutConfiguring) {
    auto settings = manual("direct", 7);
    // No service has this name, so the lookup returns the one with an empty name. The request must
    // stop there: no ping and no -setmanual call, although port 7 is valid.
    settings.networkInterfaceName = "Bridge";
    setup->startManualSetup(settings);
    EXPECT_EQ(page(), (std::vector<std::string>{
                          R"(showNotification('{\"code\":\"NOTE_MANUAL_SETUP_FAILED_NO_SERVER\"}');)",
                          "onManualSetupFailed();"}));
    EXPECT_TRUE(h.tools.calls(kPing).empty());
    EXPECT_TRUE(networksetupCalls("-setmanual").empty());
    EXPECT_FALSE(hasEvent("shares pushed"));
}

TEST_F(SetupRequestsTest, ManualSetupWithoutAServerOverrideWritesAnEmptyServerSectionAndKeepsTheStoredOne) {
    // A marker for the stored override. The request brings none of its own, so this one must still
    // be there at the end.
    platform::UserDefaults::standard()->set(AppData::kServerIpAddressOverride, "172.27.1.1");
    serverAnswers({kSilent});
    setup->startManualSetup(manual("direct", 7));
    EXPECT_EQ(page(), (std::vector<std::string>{
                          R"(showNotification('{\"code\":\"NOTE_MANUAL_SETUP_FAILED_NO_SERVER\"}');)",
                          "onManualSetupFailed();"}));
    // The section is written from the request's own settings: without an override the address is
    // empty, even though an address is stored.
    EXPECT_EQ(nsmbConf(), "[default]\nsigning_required=no\nprotocol_vers_map=6\n\n[smbshare]\naddr=\n");
    EXPECT_EQ(AppData::serverIpAddressOverride(), "172.27.1.1");
}

TEST_F(SetupRequestsTest, RequestsRunOneAfterTheOtherAndHoldThePopoverUntilTheLastAnswer) {
    // The first request uses up the one good reply; the second gets silence for its pings and
    // fails. The two different answers also show which request each belongs to.
    serverAnswers({kAnswers, kSilent});
    setup->startConnectService(connectBody());
    setup->startConnectService(connectBody({{"clientIpAddress", "172.27.250.3"}}));
    // Asked right after the starts, before the main queue has run: the hold is taken when a
    // request is started, not when its turn comes.
    EXPECT_FALSE(delegate.eventMonitorTriggerAction());
    EXPECT_EQ(page(2), (std::vector<std::string>{"onConnectServiceComplete();", "onConnectServiceFailed();"}));

    // The second run's first tool call came after the first answer was queued.
    const auto marks = answers->marks();
    ASSERT_EQ(marks.size(), 2U);
    const auto calls = h.tools.calls();
    std::size_t listings = 0;
    // Stands for "not found", which the EXPECT_LT below turns into a failure.
    std::size_t secondStart = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A service listing marks the start of a run, so the second one belongs to the second
        // request. The counter goes up only when the arguments match, because && stops before it
        // otherwise.
        if (calls[i].arguments == std::vector<std::string>{"-listallnetworkservices"} && ++listings == 2) {
            secondStart = i;
            break;
        }
    }
    // The mark holds the number of calls made when the first answer was queued. With 9 calls
    // noted, they have the indexes 0 to 8, so the second run may start at 9 or later.
    EXPECT_GE(secondStart, marks[0].toolCalls);
    EXPECT_LT(secondStart, calls.size());
    // Outside clicks closed nothing until the second answer was queued; then they do again.
    EXPECT_FALSE(marks[0].outsideClickCloses);
    // The last hold is still in place while the second answer is being queued, and is let go after
    // that.
    EXPECT_FALSE(marks[1].outsideClickCloses);
    EXPECT_TRUE(delegate.eventMonitorTriggerAction());
}

// Holds add up: releasing those of two failed requests must not release the one taken by the test.
TEST_F(SetupRequestsTest, AHoldTakenElsewhereOutlivesTheRequests) {
    auto testHold = delegate.takeOutsideClickHold();
    serverAnswers({kSilent});
    setup->startConnectRemoteService({{"serverIpAddress", "10.147.17.5"}});
    setup->startConnectRemoteService({{"serverIpAddress", "10.147.17.6"}});
    EXPECT_EQ(page(2), (std::vector<std::string>{"onConnectServiceFailed();", "onConnectServiceFailed();"}));
    EXPECT_FALSE(delegate.eventMonitorTriggerAction());
    // Now the last hold is gone, and outside clicks close the popover again.
    testHold.release();
    EXPECT_TRUE(delegate.eventMonitorTriggerAction());
}

// Sends each message a body that is refused, so the answer alone shows that the right request was
// reached, without running a set-up.
TEST_F(SetupRequestsTest, TheRouterHandsTheRequestsOver) {
    vessamont::MessageRouter router([](const std::string&) {});
    setup->registerMessages(router);
    // The router's message names the port "directPortNumber"; the error about the port shows that
    // this value arrived in the settings.
    router.route("runManualSetup", {{"networkInterfaceType", "direct"}, {"directPortNumber", 0}});
    EXPECT_EQ(page(), (std::vector<std::string>{"showError('Port number is invalid');", "onManualSetupFailed();"}));
    view->clear();
    router.route("disconnectService", {{"ipv4", {"127"}}, {"serial", kSerial}});
    EXPECT_EQ(page(), (std::vector<std::string>{"showError('Server Ip Address is invalid');",
                                                "onDisconnectServiceFailed();"}));
    view->clear();
    // A number in place of the address is a matter of shape, so only the failure answer is
    // expected.
    router.route("connectRemoteService", {{"serverIpAddress", 5}});
    EXPECT_EQ(page(), std::vector<std::string>{"onConnectServiceFailed();"});
    view->clear();
    router.route("connectService", connectBody({{"netmaskOverride", "255.255.255.1"}}));
    EXPECT_EQ(page(), (std::vector<std::string>{"showError('Netmask is invalid');", "onConnectServiceFailed();"}));
    // Checked once after all four messages: none of the refused requests touched the hosts file.
    EXPECT_EQ(EngineHarness::read(EngineHarness::etc("hosts")), kHosts);
}

} // namespace
