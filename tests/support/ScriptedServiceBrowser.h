/*
 * Two doubles that together act out discovery. The test creates a service under a shared_ptr,
 * fills in its result fields and passes it to find(); the browser's delegate can then ask it to
 * resolve, which only records the request. The test ends that step with resolved() or
 * notResolved(). Counters and last arguments let it check what was asked in between.
 */
#pragma once
// A service browser and services that report exactly what the test tells them to, on the calling
// thread: the test finds, removes and resolves services and sees every request made of them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/network/ServiceBrowser.h"

namespace testsupport {

class ScriptedNetService : public platform::NetService,
                           public std::enable_shared_from_this<ScriptedNetService> {
public:
    ScriptedNetService(std::string name, std::string type = "_kivo._tcp.", std::string domain = "local.");

    std::string name() const override { return name_; }
    std::string type() const override { return type_; }
    std::string domain() const override { return domain_; }
    std::optional<std::string> hostName() const override { return hostName_; }
    std::int64_t port() const override { return port_; }
    std::optional<std::vector<AddressData>> addresses() const override { return addresses_; }
    std::optional<TxtRecord> txtRecord() const override { return txt_; }
    void setDelegate(std::weak_ptr<platform::NetServiceDelegate> delegate) override { delegate_ = std::move(delegate); }
    void resolveWithTimeout(std::chrono::milliseconds timeout) override;
    // Does nothing and is not counted; the test can still call resolved() afterwards.
    void stop() override {}
    std::string description() const override { return "<ScriptedNetService " + name_ + ">"; }

    // What the resolution will give (set before calling resolved()).
    std::optional<std::string> hostName_ = "fakeserver.local.";
    // Copied into port_ by resolved(), so port() answers -1 until then and 8080 afterwards by
    // default.
    std::int64_t resolvedPort = 8080;
    // Unlike the port, the addresses, TXT record and host name are visible through their getters
    // as soon as they are set, even before resolved().
    std::optional<std::vector<AddressData>> addresses_;
    std::optional<TxtRecord> txt_;

    // Reports the resolution (port, host, addresses, TXT) to the delegate.
    void resolved();
    void notResolved();
    int resolveRequests() const { return resolveRequests_; }
    std::chrono::milliseconds lastTimeout() const { return lastTimeout_; }

    static AddressData ipv4(const std::string& text);
    static AddressData ipv6(const std::string& text, unsigned scopeId = 0);

private:
    std::string name_;
    std::string type_;
    std::string domain_;
    std::int64_t port_ = -1;
    std::weak_ptr<platform::NetServiceDelegate> delegate_;
    int resolveRequests_ = 0;
    // Zero until the first resolve request, then the timeout of the latest one.
    std::chrono::milliseconds lastTimeout_{0};
};

class ScriptedServiceBrowser : public platform::ServiceBrowser {
public:
    void setDelegate(std::weak_ptr<platform::ServiceBrowserDelegate> delegate) override { delegate_ = std::move(delegate); }
    void searchForServices(const std::string& type, const std::string& domain) override;
    void stop() override;

    // `moreComing` goes to the delegate unchanged, so a test can announce a batch by passing true
    // for all but the last service.
    void find(const std::shared_ptr<platform::NetService>& service, bool moreComing = false);
    void remove(const std::shared_ptr<platform::NetService>& service);

    int searches() const { return searches_; }
    int stops() const { return stops_; }
    bool isSearching() const { return searching_; }
    // The arguments of the latest search; stop() leaves them in place.
    std::string lastType;
    std::string lastDomain;

private:
    std::weak_ptr<platform::ServiceBrowserDelegate> delegate_;
    int searches_ = 0;
    int stops_ = 0;
    bool searching_ = false;
};

} // namespace testsupport
