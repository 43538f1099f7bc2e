// The service browser against a real avahi-daemon in a private network namespace (only `lo`),
// with avahi-publish as the server. Each test runs in its own process under CTest: the D-Bus
// library keeps the first system-bus address it saw for the life of a process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Platform/network/AvahiNetService.h"
#include "Platform/network/ServiceBrowser.h"
#include "support/MainLoop.h"
#include "support/PrivateMdns.h"
#include "support/ScopedEnvironmentVariable.h"

namespace {

using namespace std::chrono_literals;

struct Recorder : platform::ServiceBrowserDelegate, platform::NetServiceDelegate {
    std::vector<std::pair<std::string, bool>> found;
    std::vector<std::string> removed;
    std::vector<std::shared_ptr<platform::NetService>> services;
    int resolved = 0;
    int notResolved = 0;
    int stops = 0;
    std::vector<platform::NetServiceError> failures;

    void netServiceBrowserDidFindService(platform::ServiceBrowser&, const std::shared_ptr<platform::NetService>& service,
                                         bool moreComing) override {
        found.emplace_back(service->name(), moreComing);
        services.push_back(service);
    }
    void netServiceBrowserDidRemoveService(platform::ServiceBrowser&,
                                           const std::shared_ptr<platform::NetService>& service, bool) override {
        removed.push_back(service->name());
    }
    void netServiceBrowserDidStopSearch(platform::ServiceBrowser&) override { ++stops; }
    void netServiceBrowserDidNotSearch(platform::ServiceBrowser&, const platform::NetServiceError& error) override {
        failures.push_back(error);
    }
    void netServiceDidResolveAddress(platform::NetService&) override { ++resolved; }
    void netServiceDidNotResolve(platform::NetService&) override { ++notResolved; }

    std::size_t foundCount(const std::string& name) const {
        return static_cast<std::size_t>(std::ranges::count_if(found, [&](const auto& f) { return f.first == name; }));
    }
};

std::string addressText(const platform::NetService::AddressData& data) {
    sockaddr_in in{};
    if (data.size() != sizeof in) {
        return {};
    }
    std::memcpy(&in, data.data(), sizeof in);
    if (in.sin_family != AF_INET || ntohs(in.sin_port) != 8080) {
        return "not the service's IPv4 socket address";
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return text;
}

// A browser reporting to the recorder, searching for the servers' service type.
std::shared_ptr<platform::ServiceBrowser> searchingBrowser(const std::shared_ptr<Recorder>& recorder) {
    auto browser = platform::ServiceBrowser::make();
    browser->setDelegate(recorder);
    browser->searchForServices("_kivo._tcp.", "local.");
    return browser;
}

// "Test Server" at fakeserver.local (172.27.250.1), port 8080, on the private daemon.
void publishTestServer(testsupport::PrivateMdns& mdns) {
    mdns.publishFakeServerAddress();
    mdns.publish({"-s", "-H", "fakeserver.local", "Test Server", "_kivo._tcp", "8080"});
}

#define SKIP_WITHOUT_PRIVATE_MDNS()                                       \
    do {                                                                  \
        if (const auto reason = testsupport::PrivateMdns::skipReason(); !reason.empty()) { \
            GTEST_SKIP() << reason;                                       \
        }                                                                 \
    } while (false)

} // namespace

TEST(AvahiServiceBrowserTest, FindsResolvesAndRemovesAPublishedServiceOnce) {
    SKIP_WITHOUT_PRIVATE_MDNS();
    testsupport::PrivateMdns mdns;
    ASSERT_TRUE(mdns.running()) << mdns.error();
    mdns.publishFakeServerAddress();
    const pid_t server = mdns.publish({"-s", "-H", "fakeserver.local", "Test Server", "_kivo._tcp", "8080",
                                       "serial=112345678901234", std::string("bad=\xff\xfe"), "upTime=3 days"});
    mdns.publish({"-s", "-H", "fakeserver.local", "Second Server", "_kivo._tcp", "8081"});

    auto recorder = std::make_shared<Recorder>();
    auto browser = searchingBrowser(recorder);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return recorder->found.size() >= 2; }, 15s));
    EXPECT_FALSE(recorder->found.back().second); // the last of a report has moreComing false

    auto service = *std::ranges::find_if(recorder->services, [](const auto& s) { return s->name() == "Test Server"; });
    EXPECT_EQ(service->type(), "_kivo._tcp.");
    EXPECT_EQ(service->domain(), "local.");
    EXPECT_EQ(service->port(), -1);
    service->setDelegate(recorder);
    service->resolveWithTimeout(10s);
    service->resolveWithTimeout(10s); // a second request while one runs adds nothing
    ASSERT_TRUE(testsupport::runMainUntil([&] { return recorder->resolved + recorder->notResolved > 0; }, 15s));
    testsupport::runMainFor(300ms);
    EXPECT_EQ(recorder->resolved, 1);
    EXPECT_EQ(recorder->notResolved, 0);
    EXPECT_EQ(service->hostName(), "fakeserver.local.");
    EXPECT_EQ(service->port(), 8080);
    ASSERT_TRUE(service->addresses().has_value());
    ASSERT_EQ(service->addresses()->size(), 1u); // use-ipv6=no: the IPv6 resolver finds nothing
    EXPECT_EQ(addressText(service->addresses()->front()), "172.27.250.1");
    ASSERT_TRUE(service->txtRecord().has_value());
    EXPECT_EQ(service->txtRecord()->at("serial"), "112345678901234");
    EXPECT_EQ(service->txtRecord()->at("bad"), std::string("\xff\xfe"));
    EXPECT_EQ(service->txtRecord()->at("upTime"), "3 days");

    testsupport::runMainFor(1500ms);
    EXPECT_EQ(recorder->foundCount("Test Server"), 1u);
    EXPECT_EQ(recorder->foundCount("Second Server"), 1u);

    mdns.stopPublisher(server);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !recorder->removed.empty(); }, 10s));
    testsupport::runMainFor(1500ms);
    EXPECT_EQ(recorder->removed, std::vector<std::string>{"Test Server"});
}

TEST(AvahiServiceBrowserTest, ResolveGracePeriodSetting) {
    const std::vector<std::pair<std::optional<std::string>, long long>> cases = {
        {std::nullopt, 100}, {"", 100}, {"0", 0}, {"250", 250}, {"5000", 5000},
        {"5001", 100}, {"99999", 100}, {"-5", 100}, {"2.5", 100}, {"12ms", 100}, {" 300", 100},
    };
    for (const auto& [value, milliseconds] : cases) {
        testsupport::ScopedEnvironmentVariable setting("VESSAMONT_MDNS_RESOLVE_GRACE_MS", value);
        EXPECT_EQ(platform::AvahiNetService::gracePeriodSetting().count(), milliseconds) << value.value_or("(unset)");
    }
}

TEST(AvahiServiceBrowserTest, AFamilyTheCacheLacksDoesNotWaitForTheGracePeriod) {
    SKIP_WITHOUT_PRIVATE_MDNS();
    // The host has no IPv6 address: once its IPv4 address is in, the daemon's cache holds no IPv6
    // one, so the resolve ends then, not when the (long) grace period is over.
    testsupport::ScopedEnvironmentVariable setting("VESSAMONT_MDNS_RESOLVE_GRACE_MS", "5000");
    testsupport::PrivateMdns mdns;
    ASSERT_TRUE(mdns.running()) << mdns.error();
    publishTestServer(mdns);

    auto recorder = std::make_shared<Recorder>();
    auto browser = searchingBrowser(recorder);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return recorder->found.size() == 1; }, 15s));
    auto service = recorder->services.front();
    service->setDelegate(recorder);
    const auto start = std::chrono::steady_clock::now();
    service->resolveWithTimeout(10s);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return recorder->resolved + recorder->notResolved > 0; }, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(recorder->resolved, 1);
    ASSERT_TRUE(service->addresses().has_value());
    ASSERT_EQ(service->addresses()->size(), 1u);
    EXPECT_EQ(addressText(service->addresses()->front()), "172.27.250.1");
}

TEST(AvahiServiceBrowserTest, FindsTheServiceAgainAfterTheDaemonRestarts) {
    SKIP_WITHOUT_PRIVATE_MDNS();
    testsupport::PrivateMdns mdns;
    ASSERT_TRUE(mdns.running()) << mdns.error();
    publishTestServer(mdns);

    auto recorder = std::make_shared<Recorder>();
    auto browser = searchingBrowser(recorder);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return recorder->found.size() == 1; }, 15s));

    // The publishers go with the daemon; new ones register with the new daemon.
    ASSERT_TRUE(mdns.restartDaemon());
    ASSERT_TRUE(testsupport::runMainUntil([&] { return recorder->removed.size() == 1; }, 10s));
    publishTestServer(mdns);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return recorder->found.size() == 2; }, 20s));
    EXPECT_EQ(recorder->found[1].first, "Test Server");
}

TEST(AvahiServiceBrowserTest, ASearchTheDaemonReportsFailedEndsWithItsErrorAndANewSearchRuns) {
    SKIP_WITHOUT_PRIVATE_MDNS();
    // Wide-area browsing without a DNS server: the daemon reports the browser failed.
    testsupport::PrivateMdns mdns({"wide-area.enable-wide-area=yes"});
    ASSERT_TRUE(mdns.running()) << mdns.error();
    publishTestServer(mdns);
    auto recorder = std::make_shared<Recorder>();
    auto browser = platform::ServiceBrowser::make();
    browser->setDelegate(recorder);
    browser->searchForServices("_kivo._tcp.", "example.com.");
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !recorder->failures.empty(); }, 15s));
    EXPECT_EQ(recorder->failures.front().code, -1); // AVAHI_ERR_FAILURE, "Operation failed"
    EXPECT_EQ(recorder->failures.front().domain, "Avahi");
    browser->stop(); // the search has ended already: no stop is reported
    EXPECT_EQ(recorder->stops, 0);

    browser->searchForServices("_kivo._tcp.", "local.");
    ASSERT_TRUE(testsupport::runMainUntil([&] { return !recorder->found.empty(); }, 15s));
    EXPECT_EQ(recorder->found.front().first, "Test Server");
    EXPECT_EQ(recorder->failures.size(), 1u);
}

TEST(AvahiServiceBrowserTest, WithoutABusTheSearchReportsNothing) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vessamont-test-bus", 1);
    auto recorder = std::make_shared<Recorder>();
    auto browser = searchingBrowser(recorder);
    testsupport::runMainFor(1500ms);
    browser->searchForServices("_kivo._tcp.", "local."); // tried again, still nothing
    testsupport::runMainFor(500ms);
    EXPECT_TRUE(recorder->found.empty());
    EXPECT_TRUE(recorder->removed.empty());
}
