/*
 * Runs UpdateManager against a loopback HTTPS server and checks the notifications it posts. The
 * fixture hands each manager a manifest URL, a lookup for the application's own values and a
 * notification centre that belongs to the test. A test first serves a manifest and registers a
 * Received, and only then starts a check, since the result comes later and could otherwise be
 * missed. It then waits with waitFor, or with settle where no notification is expected.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KivoClientKit/UpdateManager.h"
#include "Platform/runtime/NotificationCenter.h"
#include "support/LoopbackHttpsServer.h"
#include "support/ScopedEnvironmentVariable.h"

namespace {

using kivo::UpdateManager;
using Status = UpdateManager::UpdateStatus;
using testsupport::LoopbackHttpsServer;

// The update notifications a centre delivers, kept for the test to wait on.
class Received {
public:
    // With a null sender the observer hears every manager on the centre, otherwise only the one
    // whose address is given. The callback holds this, and the mutex member keeps the object from
    // being copied or moved away from under it.
    Received(const std::shared_ptr<platform::NotificationCenter>& center, const void* sender = nullptr)
        : observation_(center->addObserver("kUpdateNotification", sender, [this](const platform::Notification& n) {
              // The notification may be delivered on another thread than the one that waits, so
              // the list is touched only under the lock.
              std::lock_guard lock(mutex_);
              notifications_.push_back(n);
              changed_.notify_all();
          })) {}

    // The first `count` notifications, or fewer when they did not come within the time limit.
    std::vector<platform::Notification> waitFor(std::size_t count,
                                                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so notifications that are already there
        // return at once, and a spurious wake-up does not end the wait early.
        changed_.wait_for(lock, limit, [&] { return notifications_.size() >= count; });
        // Copies the whole list while the lock is held. Callers compare its size afterwards, which
        // also catches a notification too many.
        return notifications_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<platform::Notification> notifications_;
    // Declared last, so the mutex and the list exist before the callback can run, and the
    // observation is destroyed before them.
    platform::Observation observation_;
};

// A missing or differently typed status becomes nullopt, which equals no Status, so the comparison
// fails instead of a null pointer being read.
std::optional<Status> statusOf(const platform::Notification& notification) {
    const Status* status = platform::userInfoValue<Status>(notification.userInfo, "status");
    return status != nullptr ? std::optional<Status>(*status) : std::nullopt;
}

std::optional<std::string> textOf(const platform::Notification& notification, const std::string& key) {
    const std::string* text = platform::userInfoValue<std::string>(notification.userInfo, key);
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

class UpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test waits out its
        // time limit on a server that does not run.
        ASSERT_TRUE(server_.running());
        server_.trust();
    }

    std::shared_ptr<UpdateManager> manager(std::map<std::string, std::string> info,
                                           std::string url = {}) {
        return UpdateManager::make(UpdateManager::Environment{
            url.empty() ? server_.url("/updates.json") : url,
            [info](const std::string& key) {
                // The map is captured by copy because the lookup can run after manager() has
                // returned. A missing key gives nullopt, which is not the same as an entry with an
                // empty text.
                const auto it = info.find(key);
                return it == info.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            center_});
    }

    void serveManifest(const std::string& body) { server_.setAnswer("/updates.json", {200, body}); }

    // Waits until the server has answered `requests` requests and a moment more, so that a
    // notification that was going to come has come.
    void settle(std::size_t requests) {
        // At most 400 rounds of 25 ms, so about ten seconds.
        for (int i = 0; i < 400 && server_.requests().size() < requests; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // A fatal failure leaves only this function; the calling test carries on.
        ASSERT_GE(server_.requests().size(), requests);
        // The absence of a notification cannot be waited for, so this pause gives a late one time
        // to arrive after the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    LoopbackHttpsServer server_;
    std::shared_ptr<platform::NotificationCenter> center_ = platform::NotificationCenter::make();
};

TEST_F(UpdateManagerTest, ComparesTheBuildNumbers) {
    struct Case {
        std::string applicationBuild;
        std::string manifest;
        std::string key;
        Status expected;
    };
    const std::string v106 = R"({"vtmac":"1.0.6","vtmacbuild":"106"})";
    // Builds compare as integers, not as text: 42 equals 042, 042 equals +42, and -7 is below -6,
    // so that one is an update. Twenty nines fit no 64-bit integer and make the manifest unusable,
    // as do spaces, a lone sign and hexadecimal. The key picks the entry to compare, so vtmac
    // yields 1.0.6, which is no integer either.
    const std::vector<Case> cases = {
        {"105", v106, "vtmacbuild", Status::updateAvailable},
        {"106", v106, "vtmacbuild", Status::updateNotAvailable},
        {"107", v106, "vtmacbuild", Status::updateNotAvailable},
        {"42", R"({"vtmac":"1.0.6","vtmacbuild":"042"})", "vtmacbuild", Status::updateNotAvailable},
        {"41", R"({"vtmac":"1.0.6","vtmacbuild":"042"})", "vtmacbuild", Status::updateAvailable},
        {"042", R"({"vtmac":"1.0.6","vtmacbuild":"+42"})", "vtmacbuild", Status::updateNotAvailable},
        {"-7", R"({"vtmac":"1.0.6","vtmacbuild":"-6"})", "vtmacbuild", Status::updateAvailable},
        {"105", R"({"vtmac":"1.0.6","vtmacbuild":"106","other":"x"})", "vtmacbuild", Status::updateAvailable},
        // The manifest's value is not a decimal integer: the manifest cannot be used.
        {"105", R"({"vtmac":"1.0.6","vtmacbuild":" 106"})", "vtmacbuild", Status::unreachableServer},
        {"105", R"({"vtmac":"1.0.6","vtmacbuild":"106 "})", "vtmacbuild", Status::unreachableServer},
        {"105", R"({"vtmac":"1.0.6","vtmacbuild":""})", "vtmacbuild", Status::unreachableServer},
        {"105", R"({"vtmac":"1.0.6","vtmacbuild":"+"})", "vtmacbuild", Status::unreachableServer},
        {"105", R"({"vtmac":"1.0.6","vtmacbuild":"10.6"})", "vtmacbuild", Status::unreachableServer},
        {"105", R"({"vtmac":"1.0.6","vtmacbuild":"0x6A"})", "vtmacbuild", Status::unreachableServer},
        {"105", R"({"vtmac":"1.0.6","vtmacbuild":"99999999999999999999"})", "vtmacbuild",
         Status::unreachableServer},
        {"105", v106, "vtmac", Status::unreachableServer},
        {"105", R"({"vtmac":"1.0.6"})", "vtmacbuild", Status::unreachableServer},
        // A newer build, but nothing to announce it with.
        {"105", R"({"vtmacbuild":"106"})", "vtmacbuild", Status::unreachableServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.applicationBuild + " / " + c.manifest + " / " + c.key);
        serveManifest(c.manifest);
        // A new observer for each case, registered after the previous result has come in, so the
        // count of one covers this case alone.
        Received received(center_);
        // The manager is a temporary that the test drops at the end of this statement, so the
        // running check itself has to keep it alive.
        manager({{"CFBundleVersion", c.applicationBuild}})->checkUpdateAvailableForKey(c.key);
        const auto notifications = received.waitFor(1);
        // Stops before the index below would read an empty list.
        ASSERT_EQ(notifications.size(), 1U);
        EXPECT_EQ(statusOf(notifications[0]), c.expected);
    }
}

TEST_F(UpdateManagerTest, UserInfoOfEachResult) {
    serveManifest(R"({"vtmac":"1.0.6","vtmacbuild":"0106"})");
    Received received(center_);
    manager({{"CFBundleVersion", "105"}})->checkUpdateAvailableForKey("vtmacbuild");
    manager({{"CFBundleVersion", "106"}})->checkUpdateAvailableForKey("vtmacbuild");
    const auto notifications = received.waitFor(2);
    ASSERT_EQ(notifications.size(), 2U);
    for (const platform::Notification& n : notifications) {
        EXPECT_EQ(n.name, "kUpdateNotification");
        // The two checks may finish in either order, so the notifications are told apart by their
        // status and not by their position.
        if (statusOf(n) == Status::updateAvailable) {
            EXPECT_EQ(n.userInfo.size(), 3U);
            EXPECT_EQ(textOf(n, "version"), "1.0.6");
            EXPECT_EQ(textOf(n, "build"), "0106"); // the manifest's text as it stands
        } else {
            EXPECT_EQ(statusOf(n), Status::updateNotAvailable);
            EXPECT_EQ(n.userInfo.size(), 1U);
        }
    }
    // Without this, two notifications with the same status would also pass the loop.
    EXPECT_NE(statusOf(notifications[0]), statusOf(notifications[1]));
}

TEST_F(UpdateManagerTest, UnusableManifestsAreReportedAsUnreachable) {
    struct Case {
        std::string what;
        LoopbackHttpsServer::Answer answer;
    };
    // Valid JSON is not enough: the manifest must be an object whose values are texts. The number
    // 107 is above 105 and still does not count as an update.
    const std::vector<Case> cases = {
        {"error page", {404, "<html>not here</html>", "text/html"}},
        {"empty body", {200, "", "application/json"}},
        {"array", {200, R"(["vtmacbuild","107"])"}},
        {"number among the values", {200, R"({"vtmac":"1.0.7","vtmacbuild":107})"}},
        {"broken JSON", {200, R"({"vtmac":"1.0.7",)"}},
    };
    for (const Case& c : cases) {
        server_.setAnswer("/updates.json", c.answer);
        Received received(center_);
        manager({{"CFBundleVersion", "105"}, {"CFBundleShortVersionString", "1.0.2"}})
            ->checkUpdateAvailableForKey("vtmacbuild");
        // In the case with a number, vtmac is a proper text that differs from 1.0.2, yet this
        // check fails too: one value of the wrong type spoils the whole manifest.
        manager({{"CFBundleVersion", "105"}, {"CFBundleShortVersionString", "1.0.2"}})
            ->checkUpdateAvailableForVessamont_pre_104();
        const auto notifications = received.waitFor(2);
        ASSERT_EQ(notifications.size(), 2U) << c.what;
        EXPECT_EQ(statusOf(notifications[0]), Status::unreachableServer) << c.what;
        EXPECT_EQ(statusOf(notifications[1]), Status::unreachableServer) << c.what;
    }
}

TEST_F(UpdateManagerTest, NoAnswerIsUnreachable) {
    // A loopback port that nobody listens on.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind choose a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Reads back the port that bind chose. It has to happen before close, and closing the socket
    // then leaves the port without a listener.
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    const std::string closed = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/updates.json";

    Received received(center_);
    manager({{"CFBundleVersion", "105"}}, closed)->checkUpdateAvailableForKey("vtmacbuild");
    manager({{"CFBundleShortVersionString", "1.0.2"}}, closed)->checkUpdateAvailableForVessamont_pre_104();
    // Plain http is never fetched, even from a host that would answer.
    LoopbackHttpsServer plain(LoopbackHttpsServer::Mode::plain);
    plain.setAnswer("/updates.json", {200, R"({"vtmac":"1.0.6","vtmacbuild":"106"})"});
    manager({{"CFBundleVersion", "105"}}, plain.url("/updates.json"))->checkUpdateAvailableForKey("vtmacbuild");

    const auto notifications = received.waitFor(3);
    ASSERT_EQ(notifications.size(), 3U);
    for (const auto& n : notifications) {
        EXPECT_EQ(statusOf(n), Status::unreachableServer);
    }
    // The unreachable status could also follow from a failed request; the empty list shows that
    // none was sent.
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UpdateManagerTest, BeforeVersion104TheShortVersionIsComparedAsText) {
    struct Case {
        std::string shortVersion;
        std::string manifest;
        Status expected;
    };
    // An older 1.0.1 still counts as an update for 1.0.2, and 1.0.00 differs from 1.0.0 although
    // the numbers are equal. The build entry plays no part: without vtmac the manifest is unusable
    // even when vtmacbuild is there.
    const std::vector<Case> cases = {
        {"1.0.2", R"({"vtmac":"1.0.2","vtmacbuild":"102"})", Status::updateNotAvailable},
        {"1.0.2", R"({"vtmac":"1.0.5","vtmacbuild":"105"})", Status::updateAvailable},
        {"1.0.2", R"({"vtmac":"1.0.1"})", Status::updateAvailable}, // only equality counts
        {"1.0.0", R"({"vtmac":"1.0.00"})", Status::updateAvailable},
        {"1.0.3", R"({"vtmac":"1.0.3"})", Status::updateNotAvailable},
        {"1.0.2", R"({"vtmacbuild":"102"})", Status::unreachableServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortVersion + " / " + c.manifest);
        serveManifest(c.manifest);
        Received received(center_);
        manager({{"CFBundleShortVersionString", c.shortVersion}})->checkUpdateAvailableForVessamont_pre_104();
        const auto notifications = received.waitFor(1);
        ASSERT_EQ(notifications.size(), 1U);
        EXPECT_EQ(statusOf(notifications[0]), c.expected);
        EXPECT_EQ(notifications[0].userInfo.size(), 1U); // no version or build entries
    }
}

TEST_F(UpdateManagerTest, FaultsOfTheApplicationsOwnValuesPostNothing) {
    serveManifest(R"({"vtmac":"1.0.2","vtmacbuild":"102"})");
    Received received(center_);
    manager({})->checkUpdateAvailableForKey("vtmacbuild");                          // no build number
    manager({{"CFBundleVersion", "10 5"}})->checkUpdateAvailableForKey("vtmacbuild"); // not an integer
    // The manifest's 1.0.2 differs from 1.0.4, but this check posts nothing for an application
    // that is already at 1.0.4.
    manager({{"CFBundleShortVersionString", "1.0.4"}})->checkUpdateAvailableForVessamont_pre_104();
    manager({})->checkUpdateAvailableForVessamont_pre_104(); // no short version
    // All four checks still fetch the manifest, so four requests show that they have got that far.
    settle(4);
    // With a limit of zero, waitFor does not wait and returns what has arrived so far.
    EXPECT_TRUE(received.waitFor(1, std::chrono::milliseconds(0)).empty());
}

TEST_F(UpdateManagerTest, EachNotificationNamesTheManagerThatRanTheCheck) {
    serveManifest(R"({"vtmac":"1.0.6","vtmacbuild":"106"})");
    // Builds 105 and 106 against a manifest of 106 give different results, so the status reveals
    // which manager a notification must name.
    auto first = manager({{"CFBundleVersion", "105"}});
    auto second = manager({{"CFBundleVersion", "106"}});
    Received all(center_);
    Received onlyFirst(center_, first.get());
    first->checkUpdateAvailableForKey("vtmacbuild");
    second->checkUpdateAvailableForKey("vtmacbuild");

    const auto notifications = all.waitFor(2);
    ASSERT_EQ(notifications.size(), 2U);
    for (const auto& n : notifications) {
        EXPECT_EQ(n.object, statusOf(n) == Status::updateAvailable ? static_cast<const void*>(first.get())
                                                                   : static_cast<const void*>(second.get()));
    }
    // The two observers are separate, so the arrival of both notifications at the first does not
    // prove that this one has been served.
    const auto own = onlyFirst.waitFor(1);
    ASSERT_EQ(own.size(), 1U);
    EXPECT_EQ(statusOf(own[0]), Status::updateAvailable);

    // A check that runs on keeps its manager alive after the caller has let it go.
    Received later(center_);
    auto released = manager({{"CFBundleVersion", "105"}});
    // A weak pointer sees whether the manager still exists without keeping it alive.
    std::weak_ptr<UpdateManager> watch = released;
    released->checkUpdateAvailableForKey("vtmacbuild");
    released.reset();
    ASSERT_EQ(later.waitFor(1).size(), 1U);
    // The notification can arrive while the check still holds its last reference, so the end of
    // the manager gets up to two seconds.
    for (int i = 0; i < 200 && !watch.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(watch.expired()); // and lets it go once the check has ended
}

TEST_F(UpdateManagerTest, ApplicationsManagerAsksTheUpdateHostSetting) {
    // The build lies just below the largest signed 64-bit value, 9223372036854775807, so it still
    // parses and is newer than practically any real build.
    serveManifest(R"({"vtmac":"99.0.0","vtmacbuild":"9000000000000000000"})");
    std::shared_ptr<UpdateManager> updates;
    {
        // The variable is set only while make() runs and the check starts after this block, so the
        // manager must take the host when it is created.
        testsupport::ScopedEnvironmentVariable host("VESSAMONT_UPDATE_HOST", server_.hostAndPort());
        updates = UpdateManager::make();
    }
    // A manager made without an environment posts to the default centre, which the whole process
    // shares, hence the filter on this sender.
    Received received(platform::NotificationCenter::defaultCenter(), updates.get());
    updates->checkUpdateAvailableForKey(std::string(UpdateManager::rawValue(UpdateManager::ApplicationNameKey::vessamont)));

    const auto notifications = received.waitFor(1);
    ASSERT_EQ(notifications.size(), 1U);
    EXPECT_EQ(statusOf(notifications[0]), Status::updateAvailable);
    EXPECT_EQ(textOf(notifications[0], "build"), "9000000000000000000");
    // Exact equality also shows that one check sends one request, and to which path.
    EXPECT_EQ(server_.requests(), std::vector<std::string>{"/updates.json"});
}

TEST(UpdateManagerEnumerations, RawValuesBothWays) {
    using Key = UpdateManager::ApplicationNameKey;
    // The raw values double as the manifest keys that the checks above pass in, so changing one
    // changes which entry is read.
    EXPECT_EQ(UpdateManager::rawValue(Key::vessamont), "vtmacbuild");
    EXPECT_EQ(UpdateManager::rawValue(Key::vessamontPre_104), "vtmac");
    EXPECT_EQ(UpdateManager::applicationNameKey("vtmac"), Key::vessamontPre_104);
    EXPECT_EQ(UpdateManager::applicationNameKey("vtmacbuild"), Key::vessamont);
    // The lookup is case-sensitive, and an unknown text gives nullopt rather than a default key.
    EXPECT_EQ(UpdateManager::applicationNameKey("VTMAC"), std::nullopt);

    const std::vector<std::pair<Status, std::string>> statuses = {
        {Status::unreachableServer, "Cannot reach the update server"},
        {Status::updateAvailable, "Update available"},
        {Status::updateNotAvailable, "No update available"}};
    // Each pair is checked in both directions, so a text changed on one side only is noticed.
    for (const auto& [status, raw] : statuses) {
        EXPECT_EQ(UpdateManager::rawValue(status), raw);
        EXPECT_EQ(UpdateManager::updateStatus(raw), status);
    }
    EXPECT_EQ(UpdateManager::updateStatus("update available"), std::nullopt);
    // One trailing space is enough to miss, as the text is neither trimmed nor matched by its
    // beginning.
    EXPECT_EQ(UpdateManager::updateStatus("Update available "), std::nullopt);
}

} // namespace
