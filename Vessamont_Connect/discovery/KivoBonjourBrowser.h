#pragma once
// An older, single-shot browser: finds the first disk-sharing service, resolves it and writes its
// "serial" TXT value and first IPv4 address to standard output. Nothing in the application starts it.
#include <iosfwd>
#include <memory>
#include <string>

#include "Platform/network/ServiceBrowser.h"

namespace vessamont {

class KivoBonjourBrowser : public platform::ServiceBrowserDelegate,
                           public platform::NetServiceDelegate,
                           public std::enable_shared_from_this<KivoBonjourBrowser> {
public:
    // The system's browser unless one is given; standard output unless `out` is given.
    static std::shared_ptr<KivoBonjourBrowser> make(std::shared_ptr<platform::ServiceBrowser> browser = nullptr,
                                                    std::ostream* out = nullptr);

    void start();

    const std::shared_ptr<platform::ServiceBrowser>& serviceBrowser() const { return serviceBrowser_; }
    const std::shared_ptr<platform::NetService>& netService() const { return netService_; }
    const std::string& serverIpAddress() const { return serverIpAddress_; }
    const std::string& serverModel() const { return serverModel_; }
    bool searching() const { return searching_; }

    void netServiceBrowserWillSearch(platform::ServiceBrowser&) override;
    void netServiceBrowserDidStopSearch(platform::ServiceBrowser&) override;
    void netServiceBrowserDidNotSearch(platform::ServiceBrowser&, const platform::NetServiceError& error) override;
    void netServiceBrowserDidFindService(platform::ServiceBrowser&, const std::shared_ptr<platform::NetService>& service,
                                         bool moreComing) override;
    void netServiceWillResolve(platform::NetService&) override;
    void netServiceDidResolveAddress(platform::NetService& service) override;
    void netServiceDidNotResolve(platform::NetService& service) override;
    void netServiceDidStop(platform::NetService&) override;

    KivoBonjourBrowser(std::shared_ptr<platform::ServiceBrowser> browser, std::ostream* out);

private:
    std::ostream& out() const;

    const std::shared_ptr<platform::ServiceBrowser> serviceBrowser_;
    std::shared_ptr<platform::NetService> netService_;
    std::string serverIpAddress_;
    std::string serverModel_;
    bool searching_ = false;
    std::ostream* out_;
};

} // namespace vessamont
