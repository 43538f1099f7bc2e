// The server list and the stored per-server records, over a scripted browser, a manual clock, a
// configuration engine reading the test system root's hosts file and a fake ping.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/NetworkService.h"
#include "Platform/web/ScriptCall.h"
#include "Vessamont_Connect/discovery/Setup.h"
#include "Vessamont_Connect/shell/MessageRouter.h"
#include "support/FakeToolbox.h"
#include "support/MainLoop.h"
#include "support/ManualTimerScheduler.h"
#include "support/RecordingWebView.h"
#include "support/ScriptedServiceBrowser.h"
#include "support/TestEnvironment.h"

using testsupport::ScriptedNetService;
using testsupport::TestEnvironment;
using vessamont::Setup;

namespace {

using namespace std::chrono_literals;

const std::string kServerMac = "02:aa:bb:cc:dd:01";

// The MAC is the one field a test varies, because a record is stored when it equals the hardware
// address of a local interface. The device names need not agree: this service says "eth1" while
// the interfaces made by lo() are named "lo", and records are still stored.
std::shared_ptr<kivo::NetworkService> selectedService(const std::string& mac) {
    return kivo::NetworkService::decode({{"serviceName", "Vessamont"}, {"configuration", "Manual"},
                                         {"ipAddress", "172.27.250.25"}, {"subnetMask", "255.255.255.0"},
                                         {"routerAddress", ""}, {"clientID", ""}, {"iPv6Status", ""},
                                         {"iPv5RouterAddress", ""}, {"hardwareAddress", mac},
                                         {"deviceEn", "eth1"}, {"hardwarePort", "Ethernet"},
                                         {"activeStatus", ""}});
}

// Wires a Setup to a discovery that shares its clock, so one advance() moves the timers of both.
// The callbacks capture this, so a harness has to stay where it was built; the atomic member
// already rules out copying and moving it.
struct Harness {
    testsupport::FakeToolbox tools;
    std::shared_ptr<testsupport::ScriptedServiceBrowser> browser = std::make_shared<testsupport::ScriptedServiceBrowser>();
    std::shared_ptr<testsupport::ManualTimerScheduler> clock = std::make_shared<testsupport::ManualTimerScheduler>();
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<kivo::KivoServerCommunication> engine;
    std::shared_ptr<vessamont::BonjoourDiscovery> discovery;
    std::shared_ptr<testsupport::RecordingWebView> view = std::make_shared<testsupport::RecordingWebView>();
    std::vector<vessamont::NetwoorkInterface> local;
    std::vector<std::string> log;
    std::atomic<int> listings = 0; // the checks run on worker threads
    std::ostringstream out;
    // Declared last so that it is destroyed first, while the engine it holds by raw pointer and
    // the log, stream and lists its callbacks use still exist.
    std::unique_ptr<Setup> setup;

    // `adjust` may replace what the environment asks of the system.
    explicit Harness(const std::function<void(Setup::Environment&)>& adjust = {}) {
        // Gives each harness a defaults file of its own, setup-defaults-1.json, then -2 and so on,
        // so records stored by one test or by a second harness in the same test do not show up in
        // another.
        static int counter = 0;
        defaults = std::make_shared<platform::UserDefaults>(TestEnvironment::home() + "/setup-defaults-" +
                                                            std::to_string(++counter) + ".json");
        kivo::KivoServerCommunication::Dependencies d;
        d.logger = kivo::Logger::make(TestEnvironment::home());
        d.notificationCenter = platform::NotificationCenter::make();
        d.processorCount = 4;
        // 8 GiB, or 8589934592 bytes. The LL suffix matters because the shift would overflow a
        // 32-bit int.
        d.physicalMemory = 8LL << 30;
        d.hardwareModel = [] { return std::optional<std::string>("Macmini9,1"); };
        d.cpuFrequency = [] { return std::int64_t{0}; };
        // Answers with an empty optional, meaning no answer at all, which is different from an
        // empty list of interfaces.
        d.interfaceAddresses = [] { return std::optional<std::vector<platform::InterfaceAddress>>(); };
        d.mountedVolumePaths = [] { return std::vector<std::string>(); };
        engine = kivo::KivoServerCommunication::make(d);

        vessamont::BonjoourDiscovery::Environment discoveryEnvironment;
        discoveryEnvironment.browser = browser;
        discoveryEnvironment.scheduler = clock;
        // Reads the member at the time of the call, so a test can fill local after the harness is
        // built, as long as it does so before the discovery.
        discoveryEnvironment.recordSources.localInterfaces = [this] { return local; };
        discoveryEnvironment.recordSources.out = &out;
        discoveryEnvironment.out = &out;
        discovery = vessamont::BonjoourDiscovery::make(discoveryEnvironment);

        Setup::Environment environment;
        environment.discovery = discovery;
        environment.scheduler = clock;
        environment.defaults = defaults;
        environment.engine = engine.get();
        // Takes the engine's own checks first; the replacements below must follow, or this
        // assignment would overwrite them.
        environment.checks = vessamont::ResolvedService::Checks::of(*engine);
        // Counts the calls and reports no networks. It can run on several worker threads at once,
        // so it must touch nothing but the atomic counter.
        environment.checks.listNetworks = [this] {
            ++listings;
            return std::vector<std::string>();
        };
        environment.checks.out = &out;
        environment.serverIpAddressOverride = [] { return std::string("172.27.250.1"); };
        environment.netmaskOverride = [] { return std::string("255.255.255.0"); };
        environment.log = [this](const std::string& line) { log.push_back(line); };
        environment.out = &out;
        // Results come back through the main queue, so nothing reaches the view until the test
        // runs that queue, which settle() and runMainUntil() do.
        environment.mainQueue = platform::DispatchQueue::main();
        // Runs after the defaults are set and before Setup is built, so what a test replaces here
        // wins and is in place from the start.
        if (adjust) {
            adjust(environment);
        }
        setup = std::make_unique<Setup>(environment);
        setup->setWebview(view);

        // The hosts file lives in a system root shared by the whole test process. Resetting it
        // here keeps the lines of an earlier test from naming servers in this one, so a test
        // writes its own hosts file after building the harness.
        TestEnvironment::writeFile(TestEnvironment::sysroot() + "/etc/hosts", "127.0.0.1 localhost\n");
        pingAnswers({});
    }

    // Addresses that answer one ping; every other address does not.
    void pingAnswers(const std::vector<std::string>& answering) {
        std::vector<testsupport::FakeToolbox::Rule> rules;
        for (const auto& ip : answering) {
            rules.push_back({{"-q", "-c", "1", "-t", "1", ip},
                             {{"1 packets transmitted, 1 packets received, 0.0% packet loss\n", 0}}});
        }
        tools.install("/sbin/ping", rules, {"1 packets transmitted, 0 packets received, 100.0% packet loss\n", 2});
    }
    static void hostsFile(const std::string& text) {
        TestEnvironment::writeFile(TestEnvironment::sysroot() + "/etc/hosts", text);
    }
    // Returns the pinged addresses. Checks of different servers run on worker threads, so the
    // order between servers is not fixed; the tests that compare this result expect one ping at
    // most.
    std::vector<std::string> pings() {
        std::vector<std::string> result;
        for (const auto& call : tools.calls("/sbin/ping")) {
            result.push_back(call.arguments.back());
        }
        return result;
    }

    struct Server {
        std::string name;
        std::string ipv4;
        std::string serial;
        bool scoped = false; // an IPv6 address scoped to lo, so the local "lo" candidates pair with it
    };
    // Waits for the lists whose checks have started, then lets the main queue send them.
    void settle() {
        // The limit is longer than the 20 s deadline of the gates below, so even a gate that is
        // never opened lets its checks end within this wait.
        EXPECT_TRUE(setup->waitForServerChecks(30s));
        testsupport::runMainUntilIdle();
    }
    // Asks for a fresh list of the servers already discovered, with no new search and no movement
    // of the clock.
    void update() {
        setup->updateServices();
        settle();
    }

    // Completes a discovery in which the servers resolve (its first pass is a complete answer);
    // unless told otherwise, waits for its list.
    void discover(const std::vector<Server>& servers, bool waitForTheList = true) {
        setup->getServices();
        // The last timed start of the burst is due at 350 ms, so 400 ms puts all of them behind us
        // before a service is found.
        clock->advance(400ms); // the burst
        // Normally ends after one pass, when discovery stops resolving. The limit of three keeps a
        // discovery that never completes from looping forever; the test then fails on its
        // expectations instead.
        for (int pass = 0; pass < 3 && discovery->isResolvingServices(); ++pass) {
            std::vector<std::shared_ptr<ScriptedNetService>> services;
            for (const auto& server : servers) {
                auto service = std::make_shared<ScriptedNetService>(server.name);
                std::vector<platform::NetService::AddressData> addresses{ScriptedNetService::ipv4(server.ipv4)};
                if (server.scoped) {
                    addresses.push_back(ScriptedNetService::ipv6("fe80::1", 1));
                }
                service->addresses_ = addresses;
                service->txt_ = platform::NetService::TxtRecord{{"serial", server.serial}};
                services.push_back(service);
            }
            for (std::size_t i = 0; i < services.size(); ++i) {
                // The second argument says whether more services follow: with two servers it is
                // true for the first and false for the second.
                browser->find(services[i], i + 1 < services.size());
            }
            // Resolving starts after the last service is announced, so no service can finish while
            // others are still unknown to the discovery.
            for (const auto& service : services) {
                service->resolved();
            }
        }
        // A test that holds its checks at a gate passes false, since settling here would block the
        // main thread until the gate's deadline.
        if (waitForTheList) {
            settle();
        }
    }
    // Settles first, so scripts still on their way are included. While a gate is closed, read
    // view->scripts() directly instead, because this call would wait for the held checks.
    std::vector<std::string> scripts() {
        settle();
        return view->scripts();
    }
    // Counts what has already arrived and does not settle, so it can be polled while checks are
    // held. For a final count, call it after scripts() or lastList().
    std::size_t listsSent() {
        return std::ranges::count_if(view->scripts(), [](const std::string& s) { return s.starts_with("setServices("); });
    }
    // Searches from the back, so later scripts of other kinds do not hide the list. Without any
    // list it returns a JSON null, whose size is 0, so the size assertions in the tests fail
    // cleanly.
    nlohmann::json lastList() {
        const auto all = scripts();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            const std::string prefix = "setServices('";
            if (it->starts_with(prefix)) {
                // Undoes the single-quoted string's escapes (the payloads here hold no line breaks).
                const std::string quoted = it->substr(prefix.size(), it->size() - prefix.size() - 3);
                std::string json;
                for (std::size_t i = 0; i < quoted.size(); ++i) {
                    if (quoted[i] == '\\' && i + 1 < quoted.size()) {
                        ++i;
                    }
                    json += quoted[i];
                }
                return nlohmann::json::parse(json);
            }
        }
        return nullptr;
    }
};

// Holds the checks that pass it until the test opens it (or, so that a fault cannot hang the
// suite, until its deadline), and counts how many wait at once.
class Gate {
public:
    // The deadline is one fixed moment counted from construction, not a span for each waiter, so
    // checks that arrive late get less time and all are let go together.
    explicit Gate(std::chrono::seconds deadline) : deadline_(std::chrono::steady_clock::now() + deadline) {}
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // A high-water mark: it stays at its peak after waiters leave, so a test that polls it
        // cannot miss the moment.
        mostWaiting_ = std::max(mostWaiting_, waiting_);
        changed_.notify_all();
        // The wait releases the mutex, which lets further checks enter and be counted. The
        // predicate makes wakeups caused by another arrival harmless.
        changed_.wait_until(lock, deadline_, [this] { return open_; });
        open_ = true; // once past its deadline it stays open
        --waiting_;
    }
    // Wakes every waiter, since up to twenty checks wait on the same condition. Those that arrive
    // later find the gate open and pass straight through.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool isOpen() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    int mostWaiting() const {
        std::lock_guard lock(mutex_);
        return mostWaiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const std::chrono::steady_clock::time_point deadline_;
    bool open_ = false;
    int waiting_ = 0;
    int mostWaiting_ = 0;
};

// The MAC decides whether the interface matches the selected service; the MTU tells two interfaces
// with the same MAC apart in the stored record.
vessamont::NetwoorkInterface lo(const std::string& mac, std::int64_t mtu) {
    vessamont::NetwoorkInterface result;
    result.name = "lo";
    result.interfaceType = "Ethernet";
    result.hardwareAddress = mac;
    result.mtuCur = mtu;
    return result;
}

} // namespace

// Seven searches start within the call itself and nine more follow on the clock. Stopping at 349
// ms and then adding 1 ms pins the last of them to exactly 350 ms.
TEST(SetupTest, GetServicesStartsDiscoverySixteenTimesInABurst) {
    Harness h;
    h.setup->getServices();
    EXPECT_EQ(h.browser->searches(), 7);
    EXPECT_EQ(h.log.front(), "Setup: getServices()");
    h.clock->advance(349ms);
    EXPECT_EQ(h.browser->searches(), 15);
    h.clock->advance(1ms);
    EXPECT_EQ(h.browser->searches(), 16);
}

// The failure is due 15 s after the first request: 14 s, then 999 ms, then 1 ms. Had the second
// request restarted the interval, the script would have come at 29 s instead.
TEST(SetupTest, ARequestDuringARunJoinsItAndHearsItsFailure) {
    Harness h;
    h.setup->getServices();
    h.clock->advance(14s);
    h.setup->getServices(); // joins: no new run, no new failure interval
    EXPECT_EQ(h.log, (std::vector<std::string>{"Setup: getServices()", "Setup: getServices()"}));
    h.clock->advance(999ms);
    EXPECT_TRUE(h.scripts().empty());
    h.clock->advance(1ms);
    EXPECT_EQ(h.scripts(), std::vector<std::string>{"serviceDiscoveryFailed();"});
    // Reaches well past 29 s, when a failure of the joined request's own would have been due, and
    // still finds a single script.
    h.clock->advance(60s);
    EXPECT_EQ(h.scripts().size(), 1u);

    // After the failure a request starts a run of its own, with its own fifteen seconds.
    const int before = h.browser->searches();
    h.setup->getServices();
    EXPECT_EQ(h.browser->searches(), before + Setup::kImmediateStarts);
    h.clock->advance(14999ms);
    EXPECT_EQ(h.scripts().size(), 1u);
    h.clock->advance(1ms);
    EXPECT_EQ(h.scripts().size(), 2u);
}

TEST(SetupTest, TenRequestsStartTheBrowserAsOftenAsOneAndAreAllAnswered) {
    // Without a server: a lone request's run, to the failure and past it.
    Harness lone;
    lone.setup->getServices();
    lone.clock->advance(30s);
    const int loneSearches = lone.browser->searches();
    ASSERT_EQ(lone.scripts(), std::vector<std::string>{"serviceDiscoveryFailed();"});

    // Ten requests during one run (the start-up run, the page, device timers...).
    Harness ten;
    // The requests fall at 0, 1.4 and so on up to 12.6 s, all within the 15 s of the first run.
    // The loop leaves the clock at 14 s.
    for (int i = 0; i < 10; ++i) {
        ten.setup->getServices();
        ten.clock->advance(1400ms);
    }
    // Brings this clock to 30 s like the lone harness, so the two search counts cover the same
    // span.
    ten.clock->advance(30s - 14s);
    EXPECT_EQ(ten.browser->searches(), loneSearches);
    EXPECT_EQ(ten.scripts(), std::vector<std::string>{"serviceDiscoveryFailed();"});

    // With a server: requests during the run share its one list.
    Harness found;
    found.setup->getServices();
    found.clock->advance(400ms);
    for (int i = 0; i < 9; ++i) {
        found.setup->getServices();
    }
    EXPECT_EQ(found.browser->searches(), 16);
    auto service = std::make_shared<ScriptedNetService>("A");
    service->addresses_ = std::vector<platform::NetService::AddressData>{ScriptedNetService::ipv4("10.0.0.7")};
    service->txt_ = platform::NetService::TxtRecord{{"serial", "112345678901234"}};
    found.browser->find(service, false);
    service->resolved();
    // lastList() settles, so the count of lists on the next line is final. Swapping the two could
    // count before the list has arrived.
    EXPECT_EQ(found.lastList().size(), 1u);
    EXPECT_EQ(found.listsSent(), 1u);
    // The run has ended: the next request starts one.
    found.setup->getServices();
    EXPECT_EQ(found.browser->searches(), 16 + Setup::kImmediateStarts);
}

TEST(SetupTest, TheRestartChainOfAnEndedRunLeavesTheNextRunAlone) {
    // 15 s without a server ends the first run; its last restarts are still due at 15.05-15.35 s.
    Harness h;
    h.setup->getServices();
    h.clock->advance(15010ms);
    ASSERT_EQ(h.scripts(), std::vector<std::string>{"serviceDiscoveryFailed();"});
    const int before = h.browser->searches();
    h.setup->getServices();
    // Moves the clock from 15.01 s to 19.91 s, past the leftover restarts of the first run. Had
    // they still fired, the count would exceed the seven immediate and the timed starts of the new
    // run.
    h.clock->advance(4900ms);
    EXPECT_EQ(h.browser->searches() - before, Setup::kImmediateStarts + static_cast<int>(Setup::kBurst.size()));
}

TEST(SetupTest, AFoundServiceHoldsTheBurstAndItsCompletePassEndsTheRun) {
    Harness h;
    h.setup->getServices();
    ASSERT_EQ(h.browser->searches(), Setup::kImmediateStarts);
    auto service = std::make_shared<ScriptedNetService>("A");
    service->addresses_ = std::vector<platform::NetService::AddressData>{ScriptedNetService::ipv4("10.0.0.7")};
    service->txt_ = platform::NetService::TxtRecord{{"serial", "112345678901234"}};
    // Found straight after the immediate starts, before any timed start is due, so the burst still
    // has its whole timed part to hold back.
    h.browser->find(service, false);
    // The burst's timed starts would throw the resolving service away and start over.
    h.clock->advance(400ms);
    EXPECT_EQ(h.browser->searches(), Setup::kImmediateStarts);
    service->resolved();
    const auto list = h.lastList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "A");
    // Runs past the 15 s failure time as well, showing that the ended run neither searches again
    // nor sends a second list.
    h.clock->advance(20s);
    EXPECT_EQ(h.browser->searches(), Setup::kImmediateStarts);
    EXPECT_EQ(h.listsSent(), 1u);
}

// Both serials have 15 characters, as the valid ones do, so length alone would not reject them. An
// empty list is still sent, rather than none.
TEST(SetupTest, InvalidSerialsAreLeftOutButStillMarkTheServerFound) {
    Harness h;
    Harness::hostsFile("172.27.250.1 vessamont fennestra smbshare\n");
    h.pingAnswers({"172.27.250.1"});
    // Cleared beforehand so that a true value at the end can only come from this discovery.
    h.engine->setServerFound(false);
    h.discover({{"A", "172.27.250.1", "AAAABBCCDDEFFFF"}, {"B", "10.0.0.7", "launchOnStartup"}});
    EXPECT_EQ(h.scripts(), std::vector<std::string>{"setServices('[]');"});
    EXPECT_TRUE(h.engine->serverFound());
    // One ping per server that the hosts file names, one listing per server.
    EXPECT_EQ(h.pings(), std::vector<std::string>{"172.27.250.1"});
    EXPECT_EQ(h.listings, 2);
    EXPECT_FALSE(h.defaults->object("AAAABBCCDDEFFFF").has_value());
    EXPECT_FALSE(h.defaults->object("launchOnStartup").has_value());
}

TEST(SetupTest, TheSecondOfTwoServersConnectedIsListedAndOnlyItsRecordStored) {
    Harness h;
    // Storing needs three things together: a local interface that pairs with the server, a
    // selected service with the same MAC, and a server confirmed as connected. Just the second
    // server is in the hosts file and answers, so the first gets no record.
    h.local = {lo("02:aa:bb:cc:dd:00", 1500)};
    h.engine->setSelectedNetworkService(selectedService("02:aa:bb:cc:dd:00"));
    h.engine->setClientIpAddress("172.27.250.25");
    // Leads to useDhcp being true in the record; a test below that leaves the type unset gets
    // false.
    h.engine->setDbxType(h.engine->dhcpKey);
    Harness::hostsFile("127.0.0.1 localhost\n10.0.0.7 vessamont fennestra smbshare\n");
    h.pingAnswers({"10.0.0.7"});
    h.discover({{"First", "192.168.10.2", "112345678901234", true}, {"Second", "10.0.0.7", "233345678901234", true}});

    const auto list = h.lastList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "First");
    EXPECT_EQ(list[0]["isConnected"], false);
    EXPECT_EQ(list[1]["name"], "Second");
    EXPECT_EQ(list[1]["isConnected"], true);
    EXPECT_EQ(list[1]["serverIpAddress"], "10.0.0.7");
    EXPECT_EQ(list[1]["displayName"], "160 TB Vessamont Pylon");
    EXPECT_FALSE(list[1].contains("clientIpAddress")); // stored during this update: shown from the next
    EXPECT_TRUE(h.engine->serverFound());
    EXPECT_EQ(h.pings(), std::vector<std::string>{"10.0.0.7"}); // no ping for the unconfigured one

    EXPECT_FALSE(h.defaults->object("112345678901234").has_value());
    const auto record = h.defaults->dictionary("233345678901234");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ((*record)["serverIpAddress"], "172.27.250.1");
    EXPECT_EQ((*record)["clientIpAddress"], "172.27.250.25");
    EXPECT_EQ((*record)["netmaskOverride"], "255.255.255.0");
    EXPECT_EQ((*record)["useDhcp"], true);
    EXPECT_EQ((*record)["isRemote"], false);
    EXPECT_EQ((*record)["selectedInterface"]["hardwareAddress"], "02:aa:bb:cc:dd:00");
    // The announced address is kept here, under the interface, while the record's own
    // serverIpAddress comes from the override.
    EXPECT_EQ((*record)["selectedInterface"]["ipv4"], nlohmann::json::array({"10.0.0.7"}));

    // The next list carries the stored values.
    h.view->clear();
    h.update();
    EXPECT_EQ(h.lastList()[1]["clientIpAddress"], "172.27.250.25");
}

// A LAN host announcing this machine's own addresses: neither is taken for a configured server, even
// when a hosts line gives the loopback address an alias, and none is pinged.
TEST(SetupTest, AServerAnnouncedAtALoopbackAddressIsNeverConnected) {
    Harness h;
    Harness::hostsFile("127.0.0.1\tlocalhost vessamont fennestra smbshare\n127.0.1.1\tdesk.lan desk\n");
    // Both addresses would answer a ping, so the refusal must come from the address itself and not
    // from a missing reply.
    h.pingAnswers({"127.0.0.1", "127.0.1.1"});
    h.engine->setServerFound(false);
    h.discover({{"Loop", "127.0.0.1", "112345678901234"}, {"Own", "127.0.1.1", "233345678901234"}});

    const auto list = h.lastList();
    ASSERT_EQ(list.size(), 2u);
    for (const auto& server : list) {
        SCOPED_TRACE(server["name"].get<std::string>());
        EXPECT_EQ(server["isConnected"], false);
        EXPECT_EQ(server["serverIpAddress"], "");
    }
    EXPECT_TRUE(h.pings().empty());
    EXPECT_FALSE(h.engine->serverFound());
}

TEST(SetupTest, StoredRecordsAreWrittenOnceFromTheLastMatchingInterface) {
    Harness h;
    // Both interfaces match the selected MAC. The record takes the MTU of the later one, 9000, and
    // the single log line shows it was not written once for each match.
    h.local = {lo("02:aa:bb:cc:dd:00", 1500), lo("02:aa:bb:cc:dd:00", 9000)};
    h.engine->setSelectedNetworkService(selectedService("02:aa:bb:cc:dd:00"));
    h.engine->setClientIpAddress("172.27.250.25");
    Harness::hostsFile("172.27.250.1 vessamont\n");
    h.pingAnswers({"172.27.250.1"});
    h.discover({{"Srv", "172.27.250.1", "112345678901234", true}});
    auto record = h.defaults->dictionary("112345678901234");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ((*record)["selectedInterface"]["mtuCur"], 9000);
    EXPECT_EQ((*record)["useDhcp"], false);
    const auto storeLines = std::ranges::count_if(h.log, [](const std::string& line) {
        return line == "\n\n\nstore server for serial 112345678901234";
    });
    EXPECT_EQ(storeLines, 1);

    // Another connect: the first record stays.
    h.engine->setClientIpAddress("172.27.250.99");
    h.update();
    EXPECT_EQ((*h.defaults->dictionary("112345678901234"))["clientIpAddress"], "172.27.250.25");

    // Forgotten by a disconnect, then stored anew.
    h.setup->forgetServerForSerial({{"serial", "112345678901234"}});
    EXPECT_FALSE(h.defaults->object("112345678901234").has_value());
    h.update();
    EXPECT_EQ((*h.defaults->dictionary("112345678901234"))["clientIpAddress"], "172.27.250.99");
}

TEST(SetupTest, NothingIsStoredWithoutASelectedServiceOrAMatchingInterface) {
    Harness h;
    h.local = {lo("02:aa:bb:cc:dd:00", 1500)};
    Harness::hostsFile("172.27.250.1 vessamont\n");
    h.pingAnswers({"172.27.250.1"});
    h.discover({{"Srv", "172.27.250.1", "112345678901234", true}});
    EXPECT_FALSE(h.defaults->object("112345678901234").has_value());
    // The MAC ends in ff while the local interface ends in 00, so there is now a selected service
    // but nothing for it to match.
    h.engine->setSelectedNetworkService(selectedService("02:aa:bb:cc:dd:ff"));
    h.update();
    EXPECT_FALSE(h.defaults->object("112345678901234").has_value());
    // Marking the server found depends on the connection check, not on whether a record could be
    // stored.
    EXPECT_TRUE(h.engine->serverFound());
}

TEST(SetupTest, WithoutAWebViewTheStateStillChanges) {
    Harness h;
    // The harness keeps its own pointer to the view, so the test can still show that nothing was
    // sent to it.
    h.setup->setWebview(nullptr);
    h.local = {lo("02:aa:bb:cc:dd:00", 1500)};
    h.engine->setSelectedNetworkService(selectedService("02:aa:bb:cc:dd:00"));
    Harness::hostsFile("172.27.250.1 vessamont\n");
    h.pingAnswers({"172.27.250.1"});
    h.discover({{"Srv", "172.27.250.1", "112345678901234", true}});
    EXPECT_TRUE(h.engine->serverFound());
    EXPECT_TRUE(h.defaults->dictionary("112345678901234").has_value());
    EXPECT_TRUE(h.scripts().empty());
}

TEST(SetupTest, ARemovalSendsANewListWithoutTheServer) {
    Harness h;
    h.discover({{"A", "192.168.10.2", "112345678901234"}, {"B", "10.0.0.7", "233345678901234"}});
    ASSERT_EQ(h.lastList().size(), 2u);
    // A new object with the same name is enough: the removal goes by name, not by identity.
    h.browser->remove(std::make_shared<ScriptedNetService>("A"));
    const auto list = h.lastList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "B");
}

TEST(SetupTest, LookupBySerialAnswersOnceOrNotAtAll) {
    Harness h;
    h.defaults->set("112345678901234", {{"serverIpAddress", "172.27.250.1"}, {"useDhcp", true}});
    h.defaults->set("vts0048x", "not a record");
    h.setup->getServiceWithSerial("112345678901234");
    h.setup->getServiceWithSerial("112345678901235"); // nothing stored
    h.setup->getServiceWithSerial("vts0048x");        // not a dictionary
    EXPECT_EQ(h.scripts(), std::vector<std::string>{platform::ScriptCall::withJson(
                               "onGetServiceWithSerial", {{"serverIpAddress", "172.27.250.1"}, {"useDhcp", true}})});
    // Neither of the two failed lookups leaves a line in the log. The keys come out in
    // alphabetical order because the JSON library sorts them.
    EXPECT_EQ(h.log, (std::vector<std::string>{"get service with serial 112345678901234",
                                                "{\"serverIpAddress\":\"172.27.250.1\",\"useDhcp\":true}"}));
}

TEST(SetupTest, SettingsKeysAreNeverTakenForSerials) {
    Harness h;
    h.defaults->set("launchOnStartup", true);
    h.defaults->set("automounts", nlohmann::json::array({{{"amShareName", "media"}}}));
    h.defaults->set("", {{"serverIpAddress", "1.2.3.4"}});
    // Lookup, forget and store must each refuse the key. A lookup that accepted one could send a
    // script, a forget would delete the setting and a store would overwrite it.
    for (const std::string serial : {"launchOnStartup", "automounts", ""}) {
        h.setup->getServiceWithSerial(serial);
        h.setup->forgetServerForSerial({{"serial", serial}});
        vessamont::ResolvedService record;
        record.serial = serial;
        h.setup->storeServerForSerial(record);
    }
    EXPECT_TRUE(h.scripts().empty());
    EXPECT_EQ(h.defaults->object("launchOnStartup"), nlohmann::json(true));
    EXPECT_EQ(h.defaults->object("automounts"), nlohmann::json::array({{{"amShareName", "media"}}}));
    EXPECT_EQ(h.defaults->object(""), (nlohmann::json{{"serverIpAddress", "1.2.3.4"}}));
}

TEST(SetupTest, RouterMessagesReachTheServerList) {
    Harness h;
    vessamont::MessageRouter router([](const std::string&) {});
    h.setup->registerMessages(router);
    router.route("getServices", nullptr);
    EXPECT_EQ(h.browser->searches(), 7);
    h.defaults->set("112345678901234", {{"useDhcp", false}});
    router.route("getServiceWithSerial", "112345678901234");
    // Spelled out by hand rather than built with ScriptCall, so it also pins the escaping: each
    // double quote of the JSON reaches the script with a backslash before it.
    EXPECT_EQ(h.scripts(), std::vector<std::string>{"onGetServiceWithSerial('{\\\"useDhcp\\\":false}');"});
}

TEST(SetupTest, TheChecksOfTwentyServersLeaveTheMainThreadFreeAndRunSideBySide) {
    // Twenty servers named in the hosts file whose pings go unanswered (held at the gate).
    Gate gate(std::chrono::seconds(20));
    std::atomic<int> pings = 0;
    Harness h([&](Setup::Environment& environment) {
        environment.checks.confirmConnected = [&](const std::string&) {
            ++pings;
            gate.pass();
            return false;
        };
    });
    std::string hosts;
    std::vector<Harness::Server> servers;
    for (int i = 1; i <= 20; ++i) {
        const std::string ip = "172.27.250." + std::to_string(i);
        hosts += ip + " vessamont\n";
        const std::string n = std::to_string(i);
        // Pads the number to five digits to keep serials at 15 characters: 7 gives 112345678900007
        // and 20 gives 112345678900020.
        servers.push_back({"S" + n, ip, "1123456789" + std::string(5 - n.size(), '0') + n});
    }
    Harness::hostsFile(hosts);
    h.discover(servers, false);

    // A cheap message's round trip while every check still waits.
    vessamont::MessageRouter router([](const std::string&) {});
    h.setup->registerMessages(router);
    h.defaults->set("112345678900001", {{"useDhcp", true}});
    router.route("getServiceWithSerial", "112345678900001");
    bool answeredWhileChecking = false;
    EXPECT_TRUE(testsupport::runMainUntil([&] {
        if (!h.view->scripts().empty()) {
            // Samples the gate at the moment the answer is first seen. Looking after the loop
            // could find a gate that had meanwhile passed its deadline.
            answeredWhileChecking = !gate.isOpen();
            return true;
        }
        return false;
    }));
    EXPECT_TRUE(answeredWhileChecking);
    // Side by side: all twenty pings are out at once.
    EXPECT_TRUE(testsupport::runMainUntil([&] { return gate.mostWaiting() == 20; }));
    EXPECT_EQ(h.listsSent(), 0u);

    gate.open();
    const auto list = h.lastList();
    ASSERT_EQ(list.size(), 20u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]["name"], "S" + std::to_string(i + 1)); // discovery order, whatever finished first
        EXPECT_EQ(list[i]["isConnected"], false);
        EXPECT_EQ(list[i]["serverIpAddress"], "172.27.250." + std::to_string(i + 1));
    }
    EXPECT_EQ(pings.load(), 20);
    EXPECT_FALSE(h.engine->serverFound());
    // Each server's lines stay together, in discovery order.
    const std::string out = h.out.str();
    // The newline after the name keeps S1 from matching inside S19, and S2 inside S20.
    EXPECT_LT(out.find("\n S1\n"), out.find("\n S2\n"));
    EXPECT_LT(out.find("\n S19\n"), out.find("\n S20\n"));
}

TEST(SetupTest, ASlowEarlierListNeverReplacesANewerOne) {
    // A's ping is held; the update after A's removal needs no ping and is sent first.
    Gate gate(std::chrono::seconds(20));
    Harness h([&](Setup::Environment& environment) {
        environment.checks.confirmConnected = [&](const std::string&) {
            gate.pass();
            return true;
        };
    });
    Harness::hostsFile("10.0.0.7 vessamont\n");
    h.discover({{"A", "10.0.0.7", "112345678901234"}, {"B", "192.168.10.2", "233345678901234"}}, false);
    h.browser->remove(std::make_shared<ScriptedNetService>("A"));
    // Polls the view instead of calling lastList(), which would wait for A's held check and so
    // lose the order the test is about. B is not in the hosts file, so its list needs no ping.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return h.listsSent() == 1; }));
    // Proves that the newer list was sent while the older one was still being checked.
    EXPECT_FALSE(gate.isOpen());

    gate.open();
    // Settling lets A's check finish and its outdated list come up for sending. It is dropped, so
    // the count stays at one and B remains the last answer.
    const auto list = h.lastList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "B");
    EXPECT_EQ(h.listsSent(), 1u);
    EXPECT_FALSE(h.engine->serverFound()); // nor does its connected server count
}
