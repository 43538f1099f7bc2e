#pragma once
// The service browser on Avahi: one browser over all interfaces and protocols. Services found
// before Avahi has reported its cache (or said "all for now", or within the first second) are
// reported together in the order found, the last with moreComing false; later ones one by one. When the daemon goes, every known
// service is reported removed and the search resumes with the next client. A browser the daemon
// refuses, or reports failed, ends the search with "did not search". Main thread only.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/network/AvahiClientConnection.h"
#include "Platform/network/AvahiNetService.h"
#include "Platform/network/ServiceBrowser.h"

struct AvahiServiceBrowser;

namespace platform {

class AvahiServiceBrowser final : public ServiceBrowser, public AvahiClientConnection::Observer {
public:
    static constexpr std::chrono::milliseconds kDefaultFirstReportWait{1000};

    explicit AvahiServiceBrowser(std::chrono::milliseconds firstReportWait = kDefaultFirstReportWait);
    ~AvahiServiceBrowser() override;
    AvahiServiceBrowser(const AvahiServiceBrowser&) = delete;
    AvahiServiceBrowser& operator=(const AvahiServiceBrowser&) = delete;

    void setDelegate(std::weak_ptr<ServiceBrowserDelegate> delegate) override { delegate_ = std::move(delegate); }
    void searchForServices(const std::string& type, const std::string& domain) override;
    void stop() override;

    void avahiClientDidStart() override;
    void avahiClientWillGo() override;

private:
    using Key = std::tuple<std::string, std::string, std::string>; // name, type, domain

    void startAvahiBrowser();
    void freeAvahiBrowser();
    // Drops the browser, its found services and any pending first-report wait; later callbacks of
    // the old search are ignored.
    void endSearch();
    void browseEvent(int interfaceIndex, int protocol, int event, const char* name, const char* type,
                     const char* domain);
    void flushFirstReports();
    void searchFailed(int avahiError);
    void report(bool found, const std::shared_ptr<NetService>& service, bool moreComing);
    void cancelFirstReportWait();
    static int firstReportWaitEnded(void* self);

    std::chrono::milliseconds firstReportWait_;
    std::chrono::milliseconds resolveGracePeriod_; // the setting, read once per browser
    std::weak_ptr<ServiceBrowserDelegate> delegate_;
    bool searching_ = false;
    std::string avahiType_;
    std::string avahiDomain_;
    ::AvahiServiceBrowser* browser_ = nullptr;
    std::map<Key, std::shared_ptr<AvahiNetService>> services_;
    bool collectingFirstReports_ = false;
    std::vector<std::shared_ptr<AvahiNetService>> firstReports_;
    unsigned firstReportSource_ = 0;
    unsigned long generation_ = 0; // changes with every search and stop
};

} // namespace platform
