// Bonjour discovery over a scripted browser and a manual clock: passes, restarts, the failure
// timer, duplicates, removals and late reports.
#include <gtest/gtest.h>

#include <sstream>

#include "Vessamont_Connect/discovery/BonjoourDiscovery.h"
#include "support/ManualTimerScheduler.h"
#include "support/ScriptedServiceBrowser.h"

using testsupport::ScriptedNetService;
using vessamont::BonjoourDiscovery;

namespace {

using namespace std::chrono_literals;

struct Harness {
    std::shared_ptr<testsupport::ScriptedServiceBrowser> browser = std::make_shared<testsupport::ScriptedServiceBrowser>();
    std::shared_ptr<testsupport::ManualTimerScheduler> clock = std::make_shared<testsupport::ManualTimerScheduler>();
    std::ostringstream out;
    std::vector<std::string> log;
    std::shared_ptr<BonjoourDiscovery> discovery;
    int complete = 0;
    int removed = 0;
    int failed = 0;
    std::vector<std::size_t> recordsAtComplete;

    explicit Harness(bool withCallbacks = true) {
        BonjoourDiscovery::Environment environment;
        environment.browser = browser;
        environment.scheduler = clock;
        environment.recordSources.localInterfaces = [] { return std::vector<vessamont::NetwoorkInterface>(); };
        environment.recordSources.out = &out;
        environment.log = [this](const std::string& line) { log.push_back(line); };
        environment.out = &out;
        discovery = BonjoourDiscovery::make(environment);
        if (withCallbacks) {
            discovery->onDiscoveryCompleteBlock = [this] {
                ++complete;
                recordsAtComplete.push_back(discovery->resolvedServices().size());
            };
            discovery->onServiceRemovedBlock = [this] { ++removed; };
            discovery->onDiscoveryFailedBlock = [this] { ++failed; };
        }
    }

    // A service object as a new browse reports it (each pass reports fresh objects).
    static std::shared_ptr<ScriptedNetService> service(const std::string& name, const std::vector<std::string>& ipv4) {
        auto result = std::make_shared<ScriptedNetService>(name);
        std::vector<platform::NetService::AddressData> addresses;
        for (const auto& ip : ipv4) {
            addresses.push_back(ScriptedNetService::ipv4(ip));
        }
        result->addresses_ = addresses;
        return result;
    }

    // One pass: the services are found together and then each resolves (or fails, named in `failing`).
    void pass(const std::vector<std::pair<std::string, std::vector<std::string>>>& found,
              const std::set<std::string>& failing = {}) {
        std::vector<std::shared_ptr<ScriptedNetService>> services;
        for (const auto& [name, ipv4] : found) {
            services.push_back(service(name, ipv4));
        }
        for (std::size_t i = 0; i < services.size(); ++i) {
            browser->find(services[i], i + 1 < services.size());
        }
        for (const auto& s : services) {
            ASSERT_EQ(s->resolveRequests(), 1) << s->name();
            EXPECT_EQ(s->lastTimeout(), 10s);
            if (failing.contains(s->name())) {
                s->notResolved();
            } else {
                s->resolved();
            }
        }
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& record : discovery->resolvedServices()) {
            result.push_back(record.name);
        }
        return result;
    }
};

} // namespace

TEST(BonjoourDiscoveryTest, EdgeCases) {
    struct Case {
        std::string title;
        std::function<void(Harness&)> script;
        std::vector<std::string> records;
        int complete;
        int removed;
        int failed;
    };
    const std::vector<Case> cases = {
        {"one server resolving in each of three passes; the failure timer later does nothing",
         [](Harness& h) {
             h.discovery->startDiscovery();
             for (int pass = 1; pass <= 3; ++pass) {
                 EXPECT_EQ(h.discovery->numberTimesRun(), pass);
                 EXPECT_EQ(h.complete, 0);
                 h.pass({{"A", {"192.168.10.2"}}});
             }
             EXPECT_FALSE(h.discovery->isResolvingServices());
             h.clock->advance(20s);
         },
         {"A"}, 1, 0, 0},
        {"two services with the same IPv4 list: the first record stays, both count",
         [](Harness& h) {
             h.discovery->startDiscovery();
             for (int pass = 1; pass <= 3; ++pass) {
                 h.pass({{"A", {"192.168.10.2"}}, {"B", {"192.168.10.2"}}});
             }
         },
         {"A"}, 1, 0, 0},
        {"a failed resolve counts toward its pass and adds no record",
         [](Harness& h) {
             h.discovery->startDiscovery();
             for (int pass = 1; pass <= 3; ++pass) {
                 h.pass({{"A", {"192.168.10.2"}}, {"B", {"10.0.0.7"}}}, {"B"});
             }
         },
         {"A"}, 1, 0, 0},
        {"a removal drops every record of the name and keeps the pass open",
         [](Harness& h) {
             h.discovery->startDiscovery();
             h.pass({{"A", {"192.168.10.2"}}, {"B", {"10.0.0.7"}}});
             auto a = Harness::service("A", {"192.168.10.9"});
             auto b = Harness::service("B", {"10.0.0.7"});
             h.browser->find(a, true);
             h.browser->find(b, false);
             a->resolved();
             h.browser->remove(a);
             EXPECT_EQ(h.discovery->servicesCount(), 2u);
             EXPECT_EQ(h.discovery->numberTimesRun(), 2);
             b->resolved(); // now the pass completes
             EXPECT_EQ(h.discovery->numberTimesRun(), 3);
             EXPECT_NE(h.out.str().find("NetServiceBrowser did remove service: 'A'"), std::string::npos);
         },
         {"B"}, 0, 1, 0},
        {"after completion a later service resolves and completes again with all records",
         [](Harness& h) {
             h.discovery->startDiscovery();
             for (int pass = 1; pass <= 3; ++pass) {
                 h.pass({{"A", {"192.168.10.2"}}});
             }
             auto late = Harness::service("C", {"10.0.0.3"});
             h.browser->find(late, false);
             late->resolved();
             EXPECT_EQ(h.recordsAtComplete, (std::vector<std::size_t>{1, 2}));
         },
         {"A", "C"}, 2, 0, 0},
        {"a double report does not stall the pass",
         [](Harness& h) {
             h.discovery->startDiscovery();
             auto a = Harness::service("A", {"192.168.10.2"});
             auto b = Harness::service("B", {"10.0.0.7"});
             h.browser->find(a, true);
             h.browser->find(b, false);
             a->resolved();
             a->resolved(); // reported twice
             EXPECT_EQ(h.discovery->numberTimesRun(), 1);
             b->resolved();
             EXPECT_EQ(h.discovery->numberTimesRun(), 2);
             h.pass({{"A", {"192.168.10.2"}}, {"B", {"10.0.0.7"}}});
             h.pass({{"A", {"192.168.10.2"}}, {"B", {"10.0.0.7"}}});
         },
         {"A", "B"}, 1, 0, 0},
        {"a late report of an earlier pass's object counts for its name",
         [](Harness& h) {
             h.discovery->startDiscovery();
             auto early = Harness::service("A", {"192.168.10.2"});
             h.browser->find(early, false);
             early->notResolved(); // pass 1 done
             auto again = Harness::service("A", {"192.168.10.2"});
             h.browser->find(again, false);
             early->resolved(); // the earlier object reports for A in pass 2
             EXPECT_EQ(h.discovery->numberTimesRun(), 3);
             again->resolved(); // pass 3 has not found A yet: not counted
             EXPECT_EQ(h.discovery->numberTimesRun(), 3);
             h.pass({{"A", {"192.168.10.2"}}});
         },
         {"A"}, 1, 0, 0},
        {"no service at all: restarts every 5 s, the failure timer ends it once at 15 s",
         [](Harness& h) {
             h.discovery->startDiscovery();
             h.clock->advance(14999ms);
             EXPECT_EQ(h.browser->searches(), 3); // at 0, 5 and 10 s
             EXPECT_EQ(h.failed, 0);
             h.clock->advance(1ms);
             EXPECT_EQ(h.failed, 1);
             EXPECT_FALSE(h.discovery->isResolvingServices());
             h.clock->advance(60s);
             EXPECT_EQ(h.browser->searches(), 3); // the restart due at 15 s found it ended
         },
         {}, 0, 0, 1},
        {"many starts: one restart timer each, one failure timer",
         [](Harness& h) {
             for (int i = 0; i < 7; ++i) {
                 h.discovery->startDiscovery();
             }
             EXPECT_EQ(h.clock->pendingCount(), 8u);
             EXPECT_TRUE(h.discovery->hasPendingFailureTimer());
             EXPECT_EQ(h.discovery->numberTimesRun(), 1);
         },
         {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Harness h;
        c.script(h);
        EXPECT_EQ(h.names(), c.records);
        EXPECT_EQ(h.complete, c.complete);
        EXPECT_EQ(h.removed, c.removed);
        EXPECT_EQ(h.failed, c.failed);
    }
}

TEST(BonjoourDiscoveryTest, BrowsesTheServerTypeAndRunsWithoutCallbacks) {
    Harness h(false);
    h.discovery->startDiscovery();
    EXPECT_EQ(h.browser->lastType, "_kivo._tcp.");
    EXPECT_EQ(h.browser->lastDomain, "local.");
    for (int pass = 1; pass <= 3; ++pass) {
        h.pass({{"A", {"192.168.10.2"}}});
    }
    EXPECT_FALSE(h.discovery->isResolvingServices());
    EXPECT_EQ(h.names(), std::vector<std::string>{"A"});
    h.clock->advance(20s);
}

TEST(BonjoourDiscoveryTest, RecordsBeyondSixtyFourAreDroppedAndLogged) {
    Harness h;
    h.discovery->startDiscovery();
    std::vector<std::pair<std::string, std::vector<std::string>>> many;
    for (int i = 0; i < 70; ++i) {
        many.push_back({"S" + std::to_string(i), {"10.0.0." + std::to_string(i + 1)}});
    }
    h.pass(many);
    EXPECT_EQ(h.discovery->resolvedServices().size(), 64u);
    EXPECT_EQ(h.discovery->numberTimesRun(), 2); // the dropped ones still count
    EXPECT_EQ(h.log.size(), 6u);
}
