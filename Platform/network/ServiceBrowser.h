#pragma once
// Browses one Bonjour service type in one domain. Each service (name, type, domain) is found once,
// however many interfaces and protocols carry it, and removed when its last instance goes. The
// services found at the start of a search are reported together, the last with moreComing false.
// A search the daemon refuses or fails ends with "did not search". Callbacks arrive on the main thread.
#include <memory>
#include <string>

#include "Platform/network/NetService.h"

namespace platform {

class ServiceBrowser;

// The error dictionary of a search that could not run: the daemon's error number and whose it is.
struct NetServiceError {
    int code = 0;       // NSNetServicesErrorCode: Avahi's error number (AVAHI_ERR_*)
    std::string domain; // NSNetServicesErrorDomain: "Avahi"

    // {NSNetServicesErrorCode = <code>; NSNetServicesErrorDomain = <domain>;}
    std::string description() const {
        return "{NSNetServicesErrorCode = " + std::to_string(code) + "; NSNetServicesErrorDomain = " + domain + ";}";
    }
};

class ServiceBrowserDelegate {
public:
    virtual ~ServiceBrowserDelegate() = default;
    virtual void netServiceBrowserWillSearch(ServiceBrowser&) {}
    virtual void netServiceBrowserDidStopSearch(ServiceBrowser&) {}
    // The daemon refused the search or reported it failed: the search has ended (no stop report).
    virtual void netServiceBrowserDidNotSearch(ServiceBrowser&, const NetServiceError&) {}
    virtual void netServiceBrowserDidFindService(ServiceBrowser&, const std::shared_ptr<NetService>&, bool) {}
    virtual void netServiceBrowserDidRemoveService(ServiceBrowser&, const std::shared_ptr<NetService>&, bool) {}
};

class ServiceBrowser {
public:
    virtual ~ServiceBrowser() = default;

    virtual void setDelegate(std::weak_ptr<ServiceBrowserDelegate> delegate) = 0;
    // Stops a running search first. Main thread.
    virtual void searchForServices(const std::string& type, const std::string& domain) = 0;
    // No browse reports after this until the next search.
    virtual void stop() = 0;

    // The system's browser (Avahi on the GLib default main context).
    static std::shared_ptr<ServiceBrowser> make();
};

} // namespace platform
