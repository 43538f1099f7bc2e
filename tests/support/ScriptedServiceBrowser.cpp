/*
 * Plays service discovery by hand: requests from the code under test are only counted and stored,
 * and results reach the delegate when the test triggers them. The one report made unasked is the
 * end of a running search, sent from within stop(). Delegates are held weakly, so a report to one
 * that is gone is dropped.
 */
#include "support/ScriptedServiceBrowser.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <stdexcept>

namespace testsupport {

ScriptedNetService::ScriptedNetService(std::string name, std::string type, std::string domain)
    : name_(std::move(name)), type_(std::move(type)), domain_(std::move(domain)) {}

void ScriptedNetService::resolveWithTimeout(std::chrono::milliseconds timeout) {
    ++resolveRequests_;
    lastTimeout_ = timeout;
}

void ScriptedNetService::resolved() {
    // Keeps the service alive through the callback, in which the delegate may release the last
    // other reference. It requires the service to be owned by a shared_ptr, or shared_from_this()
    // throws.
    auto keepAlive = shared_from_this();
    port_ = resolvedPort;
    if (auto delegate = delegate_.lock()) {
        delegate->netServiceDidResolveAddress(*this);
    }
}

void ScriptedNetService::notResolved() {
    auto keepAlive = shared_from_this();
    if (auto delegate = delegate_.lock()) {
        delegate->netServiceDidNotResolve(*this);
    }
}

platform::NetService::AddressData ScriptedNetService::ipv4(const std::string& text) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(8080);
    if (inet_pton(AF_INET, text.c_str(), &in.sin_addr) != 1) {
        throw std::invalid_argument(text);
    }
    AddressData bytes(sizeof in);
    std::memcpy(bytes.data(), &in, sizeof in);
    return bytes;
}

platform::NetService::AddressData ScriptedNetService::ipv6(const std::string& text, unsigned scopeId) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(8080);
    in6.sin6_scope_id = scopeId;
    if (inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) != 1) {
        throw std::invalid_argument(text);
    }
    AddressData bytes(sizeof in6);
    std::memcpy(bytes.data(), &in6, sizeof in6);
    return bytes;
}

void ScriptedServiceBrowser::searchForServices(const std::string& type, const std::string& domain) {
    ++searches_;
    searching_ = true;
    lastType = type;
    lastDomain = domain;
}

void ScriptedServiceBrowser::stop() {
    ++stops_;
    const bool wasSearching = searching_;
    // Cleared before the delegate is told, so a stop() made from inside the callback counts but
    // reports nothing again.
    searching_ = false;
    if (wasSearching) {
        if (auto delegate = delegate_.lock()) {
            delegate->netServiceBrowserDidStopSearch(*this);
        }
    }
}

void ScriptedServiceBrowser::find(const std::shared_ptr<platform::NetService>& service, bool moreComing) {
    if (auto delegate = delegate_.lock()) {
        delegate->netServiceBrowserDidFindService(*this, service, moreComing);
    }
}

void ScriptedServiceBrowser::remove(const std::shared_ptr<platform::NetService>& service) {
    if (auto delegate = delegate_.lock()) {
        delegate->netServiceBrowserDidRemoveService(*this, service, false);
    }
}

} // namespace testsupport
