/*
 * Keeps a search for one service type going across daemon restarts and turns Avahi's events per
 * interface and protocol into one found and one removed report per service. searchForServices or
 * avahiClientDidStart opens the Avahi browser; browseEvent then maintains services_, and new
 * services are either held in firstReports_ or reported straight away. flushFirstReports releases
 * the held batch. Delegates may stop or restart the search from inside a report, so loops that
 * report compare generation_ with the value they began with.
 */
#include "Platform/network/AvahiServiceBrowser.h"

#include <algorithm>

#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <glib.h>

namespace platform {
namespace {

// Avahi names types and domains without the final dot.
std::string undotted(const std::string& name) {
    // Removes a single dot: "local." becomes "local", and an empty name is returned unchanged.
    if (!name.empty() && name.back() == '.') {
        return name.substr(0, name.size() - 1);
    }
    return name;
}

} // namespace

std::shared_ptr<ServiceBrowser> ServiceBrowser::make() {
    return std::make_shared<AvahiServiceBrowser>();
}

AvahiServiceBrowser::AvahiServiceBrowser(std::chrono::milliseconds firstReportWait)
    : firstReportWait_(firstReportWait), resolveGracePeriod_(AvahiNetService::gracePeriodSetting()) {
    // Registered for the browser's whole life, not per search, so a search begun without a daemon
    // starts once a client runs.
    AvahiClientConnection::shared().addObserver(this);
}

AvahiServiceBrowser::~AvahiServiceBrowser() {
    // The timer and the Avahi browser both carry this object as their argument and must go before
    // it does. The delegate is not told.
    cancelFirstReportWait();
    freeAvahiBrowser();
    AvahiClientConnection::shared().removeObserver(this);
}

void AvahiServiceBrowser::searchForServices(const std::string& type, const std::string& domain) {
    // A search still running is ended first, so its delegate hears "did stop" before "will search"
    // for the new one.
    stop();
    searching_ = true;
    avahiType_ = undotted(type);
    avahiDomain_ = undotted(domain);
    if (auto delegate = delegate_.lock()) {
        delegate->netServiceBrowserWillSearch(*this);
    }
    // Without a running client the search starts when one runs.
    if (AvahiClientConnection::shared().runningClient() != nullptr && browser_ == nullptr && searching_) {
        // runningClient() may have just made the client, whose callback can run at once and open
        // the browser through avahiClientDidStart. That is why browser_ and searching_ are tested
        // after it: a second browser would replace the pointer to the first.
        startAvahiBrowser();
    }
}

void AvahiServiceBrowser::endSearch() {
    // Makes a report loop further up the call stack give up when control returns to it.
    ++generation_;
    cancelFirstReportWait();
    firstReports_.clear();
    collectingFirstReports_ = false;
    freeAvahiBrowser();
    services_.clear();
}

void AvahiServiceBrowser::stop() {
    // Runs even when no search is on; only the report depends on searching_, so a second stop is
    // silent.
    endSearch();
    if (searching_) {
        searching_ = false;
        if (auto delegate = delegate_.lock()) {
            delegate->netServiceBrowserDidStopSearch(*this);
        }
    }
}

void AvahiServiceBrowser::avahiClientDidStart() {
    if (searching_ && browser_ == nullptr) {
        startAvahiBrowser();
    }
}

void AvahiServiceBrowser::avahiClientWillGo() {
    // The daemon went: what it reported is gone with it.
    ++generation_;
    cancelFirstReportWait();
    firstReports_.clear();
    collectingFirstReports_ = false;
    freeAvahiBrowser();
    // Moved to a local so that a delegate restarting the search can change services_ while this
    // loop runs.
    auto known = std::move(services_);
    services_.clear();
    const auto generation = generation_;
    for (const auto& [key, service] : known) {
        if (generation != generation_) {
            return;
        }
        report(false, service, false);
    }
}

void AvahiServiceBrowser::startAvahiBrowser() {
    AvahiClient* client = AvahiClientConnection::shared().runningClient();
    if (client == nullptr) {
        return;
    }
    // Inside this namespace the plain name means the class here; the leading :: picks Avahi's own
    // struct.
    browser_ = avahi_service_browser_new(
        client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, avahiType_.c_str(), avahiDomain_.c_str(),
        static_cast<AvahiLookupFlags>(0),
        [](::AvahiServiceBrowser*, AvahiIfIndex interfaceIndex, AvahiProtocol protocol, AvahiBrowserEvent event,
           const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
            static_cast<AvahiServiceBrowser*>(self)->browseEvent(interfaceIndex, protocol, event, name, type, domain);
        },
        this);
    if (browser_ == nullptr) {
        searchFailed(avahi_client_errno(client));
        return;
    }
    collectingFirstReports_ = true;
    // Limits the wait for the first batch in case Avahi does not say soon that its cache is read.
    firstReportSource_ =
        g_timeout_add(static_cast<guint>(firstReportWait_.count()), &AvahiServiceBrowser::firstReportWaitEnded, this);
}

void AvahiServiceBrowser::freeAvahiBrowser() {
    if (browser_ != nullptr) {
        avahi_service_browser_free(browser_);
        browser_ = nullptr;
    }
}

void AvahiServiceBrowser::browseEvent(int interfaceIndex, int protocol, int event, const char* name,
                                      const char* type, const char* domain) {
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        // NEW and REMOVE build the key with the same dotted form, or a removal would not find its
        // service. Interface and protocol are left out: a service seen on interface 2 over IPv4
        // and IPv6 gives two events but one entry and one report.
        Key key{name, AvahiNetService::dotted(type), AvahiNetService::dotted(domain)};
        auto found = services_.find(key);
        if (found != services_.end()) {
            found->second->addInstance(interfaceIndex, protocol);
            return;
        }
        auto service = std::make_shared<AvahiNetService>(name, type, domain, resolveGracePeriod_);
        service->addInstance(interfaceIndex, protocol);
        services_.emplace(std::move(key), service);
        if (collectingFirstReports_) {
            firstReports_.push_back(service);
        } else {
            report(true, service, false);
        }
        return;
    }
    case AVAHI_BROWSER_REMOVE: {
        auto found = services_.find(Key{name, AvahiNetService::dotted(type), AvahiNetService::dotted(domain)});
        if (found == services_.end()) {
            return;
        }
        // A copy of the pointer, since erasing the map entry may drop the last other reference
        // before the report.
        auto service = found->second;
        service->removeInstance(interfaceIndex, protocol);
        // Still seen elsewhere: of two instances, the first removal is silent and the second
        // reports the service gone.
        if (service->hasInstances()) {
            return;
        }
        services_.erase(found);
        const auto pending = std::ranges::find(firstReports_, service);
        if (pending != firstReports_.end()) {
            firstReports_.erase(pending); // never reported found, so never reported removed
            return;
        }
        report(false, service, false);
        return;
    }
    case AVAHI_BROWSER_CACHE_EXHAUSTED: // everything the daemon already knew has been reported
    case AVAHI_BROWSER_ALL_FOR_NOW:
        // Both events can arrive for one browser; the second finds collecting already over and
        // does nothing.
        flushFirstReports();
        return;
    case AVAHI_BROWSER_FAILURE:
        // The error is read before the call, because searchFailed frees the browser it is read
        // through.
        searchFailed(browser_ != nullptr ? avahi_client_errno(avahi_service_browser_get_client(browser_))
                                         : AVAHI_ERR_FAILURE);
        return;
    default:
        return;
    }
}

void AvahiServiceBrowser::searchFailed(int avahiError) {
    // Freeing the browser from its own callback is allowed: Avahi does not touch it afterwards.
    endSearch();
    // Cleared so that a new client does not resume the search. Known services are dropped without
    // removal reports; the delegate gets the one failure report.
    searching_ = false;
    if (auto delegate = delegate_.lock()) {
        delegate->netServiceBrowserDidNotSearch(*this, NetServiceError{avahiError, "Avahi"});
    }
}

int AvahiServiceBrowser::firstReportWaitEnded(void* self) {
    auto* browser = static_cast<AvahiServiceBrowser*>(self);
    // The source ends with the return value below, so its id is cleared before flushFirstReports
    // tries to cancel it.
    browser->firstReportSource_ = 0;
    browser->flushFirstReports();
    return G_SOURCE_REMOVE;
}

void AvahiServiceBrowser::flushFirstReports() {
    if (!collectingFirstReports_) {
        return;
    }
    collectingFirstReports_ = false;
    cancelFirstReportWait();
    // Taken out of the member first, since a restart from within a report clears and refills
    // firstReports_.
    auto reports = std::move(firstReports_);
    firstReports_.clear();
    const auto generation = generation_;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // The delegate may stop or restart the search while it hears a report.
        if (generation != generation_) {
            return;
        }
        // Three held services go out with moreComing true, true, false; a single one goes out with
        // false.
        report(true, reports[i], i + 1 < reports.size());
    }
}

void AvahiServiceBrowser::report(bool found, const std::shared_ptr<NetService>& service, bool moreComing) {
    // If the delegate is gone the report is dropped, but the list of services has been updated
    // regardless.
    if (auto delegate = delegate_.lock()) {
        if (found) {
            delegate->netServiceBrowserDidFindService(*this, service, moreComing);
        } else {
            delegate->netServiceBrowserDidRemoveService(*this, service, moreComing);
        }
    }
}

void AvahiServiceBrowser::cancelFirstReportWait() {
    // Callable at any time: 0 means no timer is pending.
    if (firstReportSource_ != 0) {
        g_source_remove(firstReportSource_);
        firstReportSource_ = 0;
    }
}

} // namespace platform
