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

// Drives one discovery by hand: the scripted browser reports services, the manual clock fires
// timers, and the callbacks are counted. The lambdas and the stream pointer refer to this object,
// so it must stay where it was built and not be copied or moved.
struct Harness {
    std::shared_ptr<testsupport::ScriptedServiceBrowser> browser = std::make_shared<testsupport::ScriptedServiceBrowser>();
    std::shared_ptr<testsupport::ManualTimerScheduler> clock = std::make_shared<testsupport::ManualTimerScheduler>();
    std::ostringstream out;
    std::vector<std::string> log;
    std::shared_ptr<BonjoourDiscovery> discovery;
    int complete = 0;
    int removed = 0;
    int failed = 0;
    // One entry for each completion, so a test can check which records were already in place when
    // the callback ran.
    std::vector<std::size_t> recordsAtComplete;

    // Passing false leaves the three blocks unset, for the test that runs without callbacks.
    explicit Harness(bool withCallbacks = true) {
        BonjoourDiscovery::Environment environment;
        environment.browser = browser;
        environment.scheduler = clock;
        // An empty list keeps the results independent of the interfaces of the machine that runs
        // the tests.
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
            // The second argument says whether more services follow: for three services it is
            // true, true, false. The final false closes the batch.
            browser->find(services[i], i + 1 < services.size());
        }
        for (const auto& s : services) {
            // All services are found before the first one reports, and each must have been asked
            // to resolve exactly once. A failed ASSERT leaves this helper only; the calling test
            // goes on.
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
    // The script acts and checks the steps on its way; the other fields are the totals expected
    // once it has returned.
    struct Case {
        std::string title;
        std::function<void(Harness&)> script;
        std::vector<std::string> records;
        int complete;
        int removed;
        int failed;
    };
    const std::vector<Case> cases = {
        {"one server resolving: its first pass is a complete answer; the failure timer later does nothing",
         [](Harness& h) {
             h.discovery->startDiscovery();
             h.pass({{"A", {"192.168.10.2"}}});
             EXPECT_EQ(h.complete, 1);
             EXPECT_FALSE(h.discovery->isResolvingServices());
             // Twenty seconds go past both the 5 s restart and the 15 s failure timer, so either
             // one still acting would show in the counts.
             h.clock->advance(20s);
             EXPECT_EQ(h.browser->searches(), 1); // no further pass, no restart
         },
         {"A"}, 1, 0, 0},
        {"two services with the same IPv4 list: the first record stays, both count",
         [](Harness& h) {
             h.discovery->startDiscovery();
             // B's IPv4 list equals A's, so it adds no record, yet its report is needed: the pass
             // completes with two of two heard.
             h.pass({{"A", {"192.168.10.2"}}, {"B", {"192.168.10.2"}}});
         },
         {"A"}, 1, 0, 0},
        {"a failed resolve counts toward its pass, adds no record and sends the discovery on to the next pass",
         [](Harness& h) {
             h.discovery->startDiscovery();
             // B fails in each pass. The count is still 0 at the top of round 3, so the single
             // completion expected comes from the third pass, which ends the discovery although B
             // never resolved. A resolves three times but keeps one record.
             for (int pass = 1; pass <= 3; ++pass) {
                 EXPECT_EQ(h.discovery->numberTimesRun(), pass);
                 EXPECT_EQ(h.complete, 0);
                 h.pass({{"A", {"192.168.10.2"}}, {"B", {"10.0.0.7"}}}, {"B"});
             }
         },
         {"A"}, 1, 0, 0},
        {"a service that failed in one pass and resolves in the next completes the discovery there",
         [](Harness& h) {
             h.discovery->startDiscovery();
             h.pass({{"A", {"192.168.10.2"}}, {"B", {"10.0.0.7"}}}, {"B"});
             h.pass({{"A", {"192.168.10.2"}}, {"B", {"10.0.0.7"}}});
             // One search for the start and one for the second pass; the complete answer in pass 2
             // starts no third.
             EXPECT_EQ(h.browser->searches(), 2);
         },
         {"A", "B"}, 1, 0, 0},
        {"a removal drops every record of the name and keeps the pass open",
         [](Harness& h) {
             h.discovery->startDiscovery();
             // Leaves A's first record stored and, because B failed, opens pass 2.
             h.pass({{"A", {"192.168.10.2"}}, {"B", {"10.0.0.7"}}}, {"B"});
             // A now has another address than in pass 1. The same address would count as a
             // duplicate, whereas this one gives A two records for the removal to drop.
             auto a = Harness::service("A", {"192.168.10.9"});
             auto b = Harness::service("B", {"10.0.0.7"});
             h.browser->find(a, true);
             h.browser->find(b, false);
             a->resolved();
             h.browser->remove(a);
             // The removal takes away records, not the count of services: it stays at 2, and the
             // pass still waits for B.
             EXPECT_EQ(h.discovery->servicesCount(), 2u);
             EXPECT_EQ(h.discovery->numberTimesRun(), 2);
             EXPECT_EQ(h.complete, 0);
             b->resolved(); // now the pass completes
             // B's is the one record left at completion, both of A's being gone.
             EXPECT_EQ(h.recordsAtComplete, std::vector<std::size_t>{1});
             EXPECT_NE(h.out.str().find("NetServiceBrowser did remove service: 'A'"), std::string::npos);
         },
         {"B"}, 1, 1, 0},
        {"after completion a later service resolves and completes again with all records",
         [](Harness& h) {
             h.discovery->startDiscovery();
             h.pass({{"A", {"192.168.10.2"}}});
             auto late = Harness::service("C", {"10.0.0.3"});
             h.browser->find(late, false);
             late->resolved();
             // The late service does not start over: the second completion sees A's record
             // together with C's.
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
             // Reports count by name. Counting calls would make two of two here and complete the
             // pass without B.
             EXPECT_EQ(h.complete, 0);
             b->resolved();
         },
         {"A", "B"}, 1, 0, 0},
        {"a late report of an earlier pass's object counts for its name",
         [](Harness& h) {
             h.discovery->startDiscovery();
             auto early = Harness::service("A", {"192.168.10.2"});
             h.browser->find(early, false);
             early->notResolved(); // pass 1 done, not complete
             // The failed report alone moved the discovery to pass 2; the clock has not been
             // advanced.
             EXPECT_EQ(h.discovery->numberTimesRun(), 2);
             auto again = Harness::service("A", {"192.168.10.2"});
             h.browser->find(again, false);
             early->resolved(); // the earlier object reports for A in pass 2: a complete answer
             EXPECT_EQ(h.complete, 1);
             again->resolved(); // A has reported in this pass: not counted again
         },
         {"A"}, 1, 0, 0},
        {"no service at all: restarts every 5 s, the failure timer ends it once at 15 s",
         [](Harness& h) {
             h.discovery->startDiscovery();
             // Stops one millisecond short of the 15 s failure timer, to show that it does not
             // fire early.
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
        {"a restart chain ends with its run: it never restarts the next run",
         [](Harness& h) {
             h.discovery->startDiscovery();
             h.clock->advance(500ms);
             // A second start within a run adds a restart chain of its own: 0.5 + 5 = 5.5 s, and
             // so on.
             h.discovery->startDiscovery(); // the same run; its chain restarts at 5.5, 10.5 and 15.5 s
             const auto first = h.discovery->run();
             // This brings the clock to 0.5 + 14.5 = 15 s. The failure is due then because the
             // second start did not push the timer back to 15.5 s.
             h.clock->advance(14500ms);
             ASSERT_EQ(h.failed, 1);
             // At 15.1 s the first run has ended, but its second chain still has a restart waiting
             // for 15.5 s.
             h.clock->advance(100ms);
             h.discovery->cancelFailureTimer();
             h.discovery->startDiscovery(); // a new run at 15.1 s
             EXPECT_EQ(h.discovery->run(), first + 1);
             const int searches = h.browser->searches();
             // Moves to 15.1 + 4.9 = 20 s, past the old chain's restart and just short of the new
             // run's first.
             h.clock->advance(4900ms);
             EXPECT_EQ(h.browser->searches(), searches); // the old chain's 15.5 s restart started nothing
             h.clock->advance(200ms);
             EXPECT_EQ(h.browser->searches(), searches + 1); // the new run's own restart at 20.1 s
         },
         {}, 0, 0, 1},
        {"many starts: one restart timer each, one failure timer",
         [](Harness& h) {
             for (int i = 0; i < 7; ++i) {
                 h.discovery->startDiscovery();
             }
             // Seven restart timers and one failure timer make 8; the later starts find the
             // failure timer already set and add none.
             EXPECT_EQ(h.clock->pendingCount(), 8u);
             EXPECT_TRUE(h.discovery->hasPendingFailureTimer());
             // Starting again does not count as a new pass.
             EXPECT_EQ(h.discovery->numberTimesRun(), 1);
         },
         {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh harness for each case, so no records, timers or counts carry over. The trace
        // above names the case when a check fails.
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
    h.pass({{"A", {"192.168.10.2"}}});
    EXPECT_FALSE(h.discovery->isResolvingServices());
    EXPECT_EQ(h.names(), std::vector<std::string>{"A"});
    // Runs past the restart and failure times as well, so timers left over from the run also meet
    // the unset blocks.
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
    EXPECT_EQ(h.complete, 1); // the dropped ones still count toward the pass
    // 70 - 64 = 6 dropped records, with one log line for each.
    EXPECT_EQ(h.log.size(), 6u);
}

TEST(BonjoourDiscoveryTest, TheMachinesInterfacesAreListedOncePerPassForAllItsRecords) {
    // Lends its browser, clock and stream to a second discovery built below, whose interface
    // source counts its calls. The harness's own discovery is not started.
    Harness h;
    int listings = 0;
    BonjoourDiscovery::Environment environment;
    environment.browser = h.browser;
    environment.scheduler = h.clock;
    environment.recordSources.localInterfaces = [&listings] {
        ++listings;
        vessamont::NetwoorkInterface lo;
        lo.name = "lo";
        return std::vector<vessamont::NetwoorkInterface>{lo};
    };
    environment.recordSources.out = &h.out;
    environment.out = &h.out;
    auto discovery = BonjoourDiscovery::make(environment);

    const auto scoped = [](const std::string& name, const std::string& ipv4) {
        auto service = std::make_shared<ScriptedNetService>(name);
        // The IPv6 address carries interface index 1, which is the loopback on Linux; that ties
        // the service to the one interface the source lists.
        service->addresses_ = std::vector<platform::NetService::AddressData>{
            ScriptedNetService::ipv4(ipv4), ScriptedNetService::ipv6("fe80::1", 1)}; // scoped to lo
        return service;
    };
    // Five servers of one pass: one listing, and each record still pairs with the interface.
    discovery->startDiscovery();
    std::vector<std::shared_ptr<ScriptedNetService>> services;
    for (int i = 1; i <= 5; ++i) {
        services.push_back(scoped("S" + std::to_string(i), "10.0.0." + std::to_string(i)));
    }
    for (std::size_t i = 0; i < services.size(); ++i) {
        h.browser->find(services[i], i + 1 < services.size());
    }
    for (const auto& service : services) {
        service->resolved();
    }
    // Five records were built from one listing, so it is kept for the length of the pass.
    EXPECT_EQ(listings, 1);
    ASSERT_EQ(discovery->resolvedServices().size(), 5u);
    for (const auto& record : discovery->resolvedServices()) {
        ASSERT_EQ(record.networkInterfaces.size(), 1u);
        // Were the kept listing shared and written to, the five records would all show the same
        // server's address here.
        EXPECT_EQ(record.networkInterfaces[0].ipv4, record.ipv4); // each record its own copy
    }

    // A later server after completion, and the next run, list them afresh.
    auto late = scoped("S6", "10.0.0.6");
    h.browser->find(late, false);
    late->resolved();
    // The listing was not kept beyond the completed pass, so a late server sees the interfaces as
    // they are now.
    EXPECT_EQ(listings, 2);
    // Starting after completion opens a new run, and S1's record there takes a third listing.
    discovery->startDiscovery();
    auto next = scoped("S1", "10.0.0.1");
    h.browser->find(next, false);
    next->resolved();
    EXPECT_EQ(listings, 3);
}
