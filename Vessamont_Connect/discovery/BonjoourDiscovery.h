#pragma once
// Finds the storage server by Bonjour: browses its service type in up to three passes, resolves
// every service found and keeps one record per distinct IPv4 address list. A pass in which every
// service found has resolved is a complete answer and ends the discovery at once. A 5 s restart
// timer starts the discovery over while it has not completed; a 15 s failure timer ends it. The
// starts from the first one while none is resolving until it completes or fails form one run; a
// restart timer of a run that has ended starts nothing. Main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/network/ServiceBrowser.h"
#include "Platform/runtime/TimerScheduler.h"
#include "Vessamont_Connect/discovery/ResolvedService.h"

namespace vessamont {

class BonjoourDiscovery : public platform::ServiceBrowserDelegate,
                          public platform::NetServiceDelegate,
                          public std::enable_shared_from_this<BonjoourDiscovery> {
public:
    struct Environment {
        std::shared_ptr<platform::ServiceBrowser> browser;
        std::shared_ptr<platform::TimerScheduler> scheduler;
        ResolvedService::Sources recordSources;
        std::function<void(const std::string&)> log; // the debug log
        std::ostream* out = nullptr;                  // standard output when null

        // Avahi, the main loop's timers, the system's interfaces and the debug log.
        static Environment system();
    };

    static constexpr std::chrono::milliseconds kRestartInterval{5000};
    static constexpr std::chrono::milliseconds kFailureInterval{15000};
    static constexpr std::chrono::milliseconds kResolveTimeout{10000};
    static constexpr int kPasses = 3;
    // Records beyond this many in one discovery are dropped (a flood of announcements).
    static constexpr std::size_t kMostRecords = 64;

    static const std::shared_ptr<BonjoourDiscovery>& shared();
    static std::shared_ptr<BonjoourDiscovery> make(Environment environment);

    const std::string SERVICES_KEY = "_kivo._tcp.";
    const std::string SERVICES_DOMAIN = "local.";

    void startDiscovery();
    void searchForServices();
    void stopDiscovery();
    void resolveServices();
    void checkResolveComplete();
    // Cancels a pending failure timer, so that the next start begins a full failure interval.
    void cancelFailureTimer();

    const std::vector<ResolvedService>& resolvedServices() const { return resolvedServices_; }
    bool isResolvingServices() const { return isResolvingServices_; }
    // The current run's number; a start while none is resolving begins the next.
    std::uint64_t run() const { return run_; }
    int numberTimesRun() const { return numberTimesRun_; }
    int numberResolvedServices() const { return numberResolvedServices_; }
    int numberFailedServices() const { return numberFailedServices_; }
    std::size_t servicesCount() const { return services_.size(); }
    bool hasPendingFailureTimer() const { return resolveFailedTimer_.isValid(); }

    std::function<void()> onDiscoveryCompleteBlock;
    std::function<void()> onServiceRemovedBlock;
    std::function<void()> onDiscoveryFailedBlock;

    // ---- browser and service delegate ----
    void netServiceBrowserDidStopSearch(platform::ServiceBrowser&) override;
    void netServiceBrowserDidFindService(platform::ServiceBrowser&, const std::shared_ptr<platform::NetService>& service,
                                         bool moreComing) override;
    void netServiceBrowserDidRemoveService(platform::ServiceBrowser&,
                                           const std::shared_ptr<platform::NetService>& service,
                                           bool moreComing) override;
    void netServiceDidResolveAddress(platform::NetService& service) override;
    void netServiceDidNotResolve(platform::NetService& service) override;

    explicit BonjoourDiscovery(Environment environment);

private:
    using ServiceKey = std::tuple<std::string, std::string, std::string>; // name, type, domain
    static ServiceKey keyOf(const platform::NetService& service);

    // Counts a report once per service of the current pass; false for a repeat or a stranger.
    bool countReport(const platform::NetService& service);
    // The machine's interfaces, listed once for all records of one pass.
    std::vector<NetwoorkInterface> passInterfaces();
    std::ostream& out() const;
    static void call(const std::function<void()>& block);

    Environment environment_;
    std::vector<std::shared_ptr<platform::NetService>> services_;
    std::set<ServiceKey> reportedThisPass_;
    std::vector<ResolvedService> resolvedServices_;
    bool isResolvingServices_ = false;
    std::uint64_t run_ = 0;
    std::optional<std::vector<NetwoorkInterface>> passInterfaces_;
    int numberTimesRun_ = 0;
    int numberFailedServices_ = 0;
    int numberResolvedServices_ = 0;
    platform::Timer resolveFailedTimer_;
};

} // namespace vessamont
