/*
 * Runs a service search as a loop of passes. startDiscovery clears the results, begins the first
 * pass and sets the timers; finds gather in services_ and are resolved when a batch ends. Answers
 * come back through the service delegate, and each one that counts leads to checkResolveComplete,
 * which waits, starts another pass or finishes through searchForServices. isResolvingServices_ and
 * run_ tell a delayed restart whether its run is still going. The object must be owned by a
 * shared_ptr, because delegates and timers receive weak references to it.
 */
#include "Vessamont_Connect/discovery/BonjoourDiscovery.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "KivoClientKit/Logger.h"
#include "Platform/runtime/PrintableText.h"

namespace vessamont {

BonjoourDiscovery::Environment BonjoourDiscovery::Environment::system() {
    Environment environment;
    environment.browser = platform::ServiceBrowser::make();
    environment.scheduler = platform::TimerScheduler::mainLoop();
    environment.recordSources = ResolvedService::Sources::system();
    environment.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    return environment;
}

const std::shared_ptr<BonjoourDiscovery>& BonjoourDiscovery::shared() {
    // Kept for the life of the process: its browser and timers answer to the main loop and the
    // Avahi client, which stay until the process has ended.
    static const auto* const instance = new std::shared_ptr<BonjoourDiscovery>(make(Environment::system()));
    return *instance;
}

std::shared_ptr<BonjoourDiscovery> BonjoourDiscovery::make(Environment environment) {
    return std::make_shared<BonjoourDiscovery>(std::move(environment));
}

BonjoourDiscovery::BonjoourDiscovery(Environment environment) : environment_(std::move(environment)) {}

BonjoourDiscovery::ServiceKey BonjoourDiscovery::keyOf(const platform::NetService& service) {
    return {service.name(), service.type(), service.domain()};
}

std::ostream& BonjoourDiscovery::out() const {
    return environment_.out != nullptr ? *environment_.out : std::cout;
}

void BonjoourDiscovery::call(const std::function<void()>& block) {
    // A copy: the block may install other callbacks while it runs.
    if (auto copy = block) {
        copy();
    }
}

void BonjoourDiscovery::startDiscovery() {
    // A timer's restart finds the flag still set and keeps the run number. A start after
    // completion goes from, say, run 1 to run 2, so timers left from run 1 no longer match.
    if (!isResolvingServices_) {
        ++run_;
    }
    services_.clear();
    reportedThisPass_.clear();
    resolvedServices_.clear();
    numberTimesRun_ = 0;
    isResolvingServices_ = true;

    environment_.browser->stop();
    environment_.browser->setDelegate(weak_from_this());

    searchForServices();

    // Every start adds a restart timer; nothing stops the earlier ones, but the chain ends with its run.
    std::weak_ptr<BonjoourDiscovery> weak = weak_from_this();
    environment_.scheduler->schedule(kRestartInterval, false, [weak, startedIn = run_] {
        if (auto self = weak.lock(); self && self->isResolvingServices_ && self->run_ == startedIn) {
            self->startDiscovery();
        }
    }).detach();

    // Restarts leave a pending failure timer alone: with starts at 0, 5 and 10 s, it still falls
    // due 15 s after the first.
    if (!resolveFailedTimer_.isValid()) {
        resolveFailedTimer_ = environment_.scheduler->schedule(kFailureInterval, false, [weak] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Invalidated before the block runs, so that a block that starts a new discovery gets
            // a fresh failure timer.
            self->resolveFailedTimer_.invalidate();
            if (self->isResolvingServices_) {
                self->isResolvingServices_ = false;
                self->passInterfaces_.reset();
                call(self->onDiscoveryFailedBlock);
            }
        });
    }
}

// Completion leaves the failure timer pending, so a start made 6 s into it would have only 9 s
// left without this call.
void BonjoourDiscovery::cancelFailureTimer() {
    resolveFailedTimer_.invalidate();
}

void BonjoourDiscovery::searchForServices() {
    passInterfaces_.reset();
    // The count is of passes begun, so it reaches the limit after three, or earlier when
    // checkResolveComplete raises it. The flag is cleared before the block, so a start made inside
    // the block opens a new run.
    if (numberTimesRun_ >= kPasses) {
        isResolvingServices_ = false;
        call(onDiscoveryCompleteBlock);
        return;
    }
    // Only the state of one pass is cleared; resolvedServices_ keeps gathering records across the
    // passes of a start.
    services_.clear();
    reportedThisPass_.clear();
    numberFailedServices_ = 0;
    numberResolvedServices_ = 0;
    numberTimesRun_ += 1;

    environment_.browser->stop();
    environment_.browser->searchForServices(SERVICES_KEY, SERVICES_DOMAIN);
}

void BonjoourDiscovery::stopDiscovery() {
    environment_.browser->stop();
}

void BonjoourDiscovery::resolveServices() {
    // A copy: a report during a resolve request may start the next pass.
    const auto services = services_;
    for (const auto& service : services) {
        // A port of -1 is taken as unresolved. A later batch in the same pass calls this again,
        // and services that already have a port are not asked twice.
        if (service->port() == -1) {
            service->setDelegate(weak_from_this());
            service->resolveWithTimeout(kResolveTimeout);
        }
    }
}

void BonjoourDiscovery::checkResolveComplete() {
    // The browser may list one service more than once, but its reports count once. With A, A and B
    // listed, the total is 2, so one resolve and one failure end the pass.
    std::set<ServiceKey> distinct;
    for (const auto& service : services_) {
        distinct.insert(keyOf(*service));
    }
    if (static_cast<std::size_t>(numberResolvedServices_ + numberFailedServices_) != distinct.size()) {
        return;
    }
    // Every service found has resolved: the answer is complete and the remaining passes would only
    // repeat it. A pass with a failed resolve goes on to the next.
    if (numberFailedServices_ == 0 && numberResolvedServices_ > 0) {
        // Makes the call below take its finishing branch instead of browsing again.
        numberTimesRun_ = kPasses;
    }
    searchForServices();
}

std::vector<NetwoorkInterface> BonjoourDiscovery::passInterfaces() {
    // The optional tells "not listed yet" from an empty list, so a machine without interfaces is
    // not listed again for every record.
    if (!passInterfaces_) {
        const auto& list = environment_.recordSources.localInterfaces;
        passInterfaces_ = list ? list() : std::vector<NetwoorkInterface>();
    }
    return *passInterfaces_;
}

bool BonjoourDiscovery::countReport(const platform::NetService& service) {
    const ServiceKey key = keyOf(service);
    const bool inThisPass =
        std::ranges::any_of(services_, [&](const auto& listed) { return keyOf(*listed) == key; });
    // The insertion fails for a key already reported, which keeps the two counters from running
    // past the distinct total.
    return inThisPass && reportedThisPass_.insert(key).second;
}

void BonjoourDiscovery::netServiceBrowserDidStopSearch(platform::ServiceBrowser&) {
    out() << "NetServiceBrowser did stop search" << std::endl;
}

void BonjoourDiscovery::netServiceBrowserDidFindService(platform::ServiceBrowser&,
                                                        const std::shared_ptr<platform::NetService>& service,
                                                        bool moreComing) {
    services_.push_back(service);
    // Waiting for the batch to end puts all its services into the total before they are asked to
    // resolve.
    if (!moreComing) {
        resolveServices();
    }
}

void BonjoourDiscovery::netServiceBrowserDidRemoveService(platform::ServiceBrowser&,
                                                          const std::shared_ptr<platform::NetService>& service,
                                                          bool) {
    const std::string name = service->name();
    out() << "NetServiceBrowser did remove service: '" << platform::PrintableText::escapeControlCharacters(name) << "'"
          << std::endl;
    // Records go before the block runs, so the block sees the shortened list.
    std::erase_if(resolvedServices_, [&](const ResolvedService& record) { return record.name == name; });
    call(onServiceRemovedBlock);
}

void BonjoourDiscovery::netServiceDidResolveAddress(platform::NetService& service) {
    ResolvedService::Sources sources = environment_.recordSources;
    sources.localInterfaces = [this] { return passInterfaces(); };
    ResolvedService record(service, sources);
    // The address list decides, not the name: a server resolved again in a later pass, or under a
    // second name with the same list, adds no record.
    const bool duplicate = std::ranges::any_of(
        resolvedServices_, [&](const ResolvedService& kept) { return kept.ipv4 == record.ipv4; });
    if (!duplicate) {
        if (resolvedServices_.size() < kMostRecords) {
            resolvedServices_.push_back(std::move(record));
        } else if (environment_.log) {
            environment_.log("BonjoourDiscovery: more than 64 servers in one discovery; left out: " +
                             platform::PrintableText::escapeControlCharacters(record.name));
        }
    }
    // The record is stored first because the last count of a pass may run the completion block.
    // Duplicates and records over the limit count too, as the pass waits for an answer from each
    // distinct service.
    if (countReport(service)) {
        numberResolvedServices_ += 1;
        checkResolveComplete();
    }
}

void BonjoourDiscovery::netServiceDidNotResolve(platform::NetService& service) {
    if (countReport(service)) {
        // A counted failure rules out the early finish, so another pass follows unless three have
        // begun.
        numberFailedServices_ += 1;
        checkResolveComplete();
    }
}

} // namespace vessamont
