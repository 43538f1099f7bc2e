// The engine's state, its progress notifications and the server-found observer.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "EngineHarness.h"
#include "support/TestEnvironment.h"

using enginetest::EngineHarness;

TEST(ConnectionState, FreshEngineHoldsTheInitialValues) {
    EngineHarness h;
    const auto& e = *h.engine;
    EXPECT_FALSE(e.serverFound());
    EXPECT_FALSE(e.allShares().has_value());
    EXPECT_EQ(e.dbxType(), "userId");
    EXPECT_EQ(e.userNumber(), 9999);
    EXPECT_EQ(e.clientIpAddress(), "000.000.000.000");
    EXPECT_EQ(e.selectedNetworkService(), nullptr);
    EXPECT_EQ(e.clientNetMask(), "255.255.255.0");
    // These two checks stop the test on a null record; the lines below read through both pointers,
    // so going on would crash the whole run.
    ASSERT_NE(e.serverIpAddress(), nullptr);
    ASSERT_NE(e.serverIpAddressDefaultValue, nullptr);
    EXPECT_NE(e.serverIpAddress(), e.serverIpAddressDefaultValue); // two records with one text
    EXPECT_EQ(e.serverIpAddress()->ipAddress(), "0.0.0.0");
    EXPECT_EQ(e.serverIpAddressDefaultValue->ipAddress(), "0.0.0.0");
    EXPECT_EQ(e.serverId(), 250);
    EXPECT_TRUE(e.availableNetworkServices().empty());
    EXPECT_EQ(e.dhcpAddress(), "198.168.0.");
    EXPECT_EQ(e.kUserIdKey, "userId");
    EXPECT_EQ(e.kIpaKey, "ipa");
    EXPECT_EQ(e.dhcpKey, "dhcp");
    EXPECT_EQ(e.kKivoBonjourName, "_kivo._tcp.local.");
    EXPECT_EQ(e.kDefaultsServerId, "serverid");
    EXPECT_EQ(e.kDefaultsNetMaskOverride, "netmaskoverride");
    EXPECT_EQ(e.kDefaultsServerIpAddress, "kDefaultsServerIpAddress");
    EXPECT_FALSE(h.engine->bonjourInterface());
}

TEST(ConnectionState, ConstructionComputesAndLogsTheReadAhead) {
    EngineHarness::Options options;
    options.physicalMemory = 34'359'738'368; // 32 GiB, no thread-count tool: rating 34
    // The options have to be complete before this line, because the read-ahead is worked out while
    // the engine is being constructed.
    EngineHarness h(options);
    EXPECT_EQ(h.engine->nfsReadAhead(), "128");
    // The harness constructor ends with takeLog(), which drains the logger, so the construction
    // lines are already in the file. takeLog() only moves the harness's own line counter; the file
    // keeps its full text.
    const std::string text = testsupport::TestEnvironment::readFile(h.logger->logFilePath());
    std::size_t last = 0;
    for (const char* line : {"init KivoServerCommunication", "calculateNFSReadAhead() start",
                             "calculateNFSReadAhead() pcrating: 34", "nfsReadAhead: 128"}) {
        // Each search starts at the beginning of the text, so it is the comparison with the
        // previous position that proves the order. A missing line stops the test before npos could
        // become the position to compare with.
        const auto at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_GE(at, last) << line;
        last = at;
    }
}

TEST(ConnectionState, ProgressIsPostedLaterFromAnotherThreadWithTheEngineAsSender) {
    EngineHarness h;
    // Guards both sender and seen, which the handler writes on a background thread.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> seen;
    const void* sender = nullptr;
    // Bound to this engine as sender, unlike the harness's own observer, which takes any. The
    // handle is declared after the locals the handler captures, so it is destroyed before them.
    auto observation = h.center->addObserver(kivo::kNotificationConfigurationProgress, h.engine.get(),
                                             [&](const platform::Notification& n) {
                                                 const std::lock_guard lock(mutex);
                                                 sender = n.object;
                                                 seen.emplace_back(*platform::userInfoValue<std::string>(
                                                                       n.userInfo, kivo::kUserInfoConfigurationProgress),
                                                                   std::this_thread::get_id());
                                             });
    // An empty text must post nothing: two calls are made here, yet one entry is expected below.
    h.engine->postConfigurationProgress("");
    h.engine->postConfigurationProgress("Finding your Vessamont");
    // Posts arrive after the call has returned, so reading seen without this wait could find it
    // still empty.
    ASSERT_TRUE(h.engine->waitForBackgroundWork(std::chrono::seconds(5)));
    const std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "Finding your Vessamont");
    EXPECT_NE(seen[0].second, std::this_thread::get_id());
    EXPECT_EQ(sender, h.engine.get());
}

TEST(ConnectionState, ServerFoundNotificationTakesOnlyABoolean) {
    EngineHarness h;
    // Starting from true makes an ignored post visible: the text "false" and the empty info must
    // both leave the flag up, and the real boolean then takes it down.
    h.engine->setServerFound(true);
    h.center->post(kivo::kServerFoundNotification, nullptr, {{kivo::kServerFoundUserInfoStatus, std::string("false")}});
    EXPECT_TRUE(h.engine->serverFound());
    h.center->post(kivo::kServerFoundNotification, nullptr, {});
    EXPECT_TRUE(h.engine->serverFound());
    h.center->post(kivo::kServerFoundNotification, nullptr, {{kivo::kServerFoundUserInfoStatus, false}});
    EXPECT_FALSE(h.engine->serverFound());
    // Another sender than before, to show that the observer accepts the notification from any
    // object.
    h.center->post(kivo::kServerFoundNotification, &h, {{kivo::kServerFoundUserInfoStatus, true}});
    EXPECT_TRUE(h.engine->serverFound());
}

// Every value read is one that a thread wrote whole, and when all are done each field holds the
// last value of one of the threads. A torn text or a lost update shows here; a missing lock alone
// may pass by luck and is what the ThreadSanitizer run of this suite reports.
TEST(ConnectionState, StateIsSafeToUseFromSeveralThreads) {
    EngineHarness h;
    // The third number is the writing thread, 0 to 3. The server pattern has no such part, as all
    // threads write the same addresses there.
    const std::regex client(R"(10\.0\.[0-3]\.\d{1,3})");
    const std::regex server(R"(10\.1\.1\.\d{1,3})");
    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread has its own block of numbers: thread 2 in round 37 writes 2037. A
                // valid read is therefore below 4000 with a remainder below 500, so 3700 would
                // count as bad. The initial 9999 cannot be seen, as each thread writes before it
                // reads.
                h.engine->setUserNumber(t * 1000 + i);
                h.engine->setClientIpAddress("10.0." + std::to_string(t) + "." + std::to_string(i % 250));
                h.engine->serverIpAddress()->setIpAddress("10.1.1." + std::to_string(i % 250));
                const auto number = h.engine->userNumber();
                if (number < 0 || number >= 4000 || number % 1000 >= 500 ||
                    !std::regex_match(h.engine->clientIpAddress(), client) ||
                    !std::regex_match(h.engine->serverIpAddress()->ipAddress().value_or(""), server)) {
                    ++badReads;
                }
                // Even rounds post true and odd ones false, so round 499, the last of each thread,
                // posts false.
                h.center->post(kivo::kServerFoundNotification, nullptr, {{kivo::kServerFoundUserInfoStatus, i % 2 == 0}});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(badReads.load(), 0);
    // Whichever thread writes last, its final round is 499, which gives the remainder 499 here and
    // 499 % 250 = 249 in the addresses below.
    EXPECT_EQ(h.engine->userNumber() % 1000, 499);
    EXPECT_TRUE(std::regex_match(h.engine->clientIpAddress(), std::regex(R"(10\.0\.[0-3]\.249)")))
        << h.engine->clientIpAddress();
    EXPECT_EQ(h.engine->serverIpAddress()->ipAddress(), std::optional<std::string>("10.1.1.249"));
    EXPECT_FALSE(h.engine->serverFound()) << "the last post of every thread says not found";
}

TEST(ConnectionState, SharedEngineIsMadeOnceForAllThreads) {
    std::vector<std::thread> threads;
    std::vector<const kivo::KivoServerCommunication*> seen(6, nullptr);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own slot of a vector that never grows, so no lock is needed; the joins below
        // make the slots readable.
        threads.emplace_back([&seen, i] { seen[i] = &kivo::KivoServerCommunication::shared(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto* engine : seen) {
        EXPECT_EQ(engine, seen.front());
    }
    EXPECT_FALSE(kivo::KivoServerCommunication::shared().nfsReadAhead().empty());
    // No harness destructor runs here to drain a logger, so the test drains the shared one itself.
    kivo::Logger::shared().drain();
}
