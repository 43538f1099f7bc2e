/*
 * Turns one discovered service into a host name, port, TXT record and list of socket addresses.
 * resolveWithTimeout starts the resolvers; their callbacks fill in an Answer and go through
 * resolverAnswered, which ends the resolve or, after an address, starts the grace timer and asks
 * the daemon's cache about the other family. Complete answers, either timer or a lost client lead
 * to finish, which merges the answers, frees the resolvers and tells the delegate, while stop ends
 * without a result. resolving_ lets a resolve end only once. Avahi, GLib and the client connection
 * hold raw pointers into this object, so they are detached before it goes.
 */
#include "Platform/network/AvahiNetService.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <avahi-client/lookup.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <glib.h>

#include "Platform/runtime/PrintableText.h"
#include "Platform/runtime/Text.h"

namespace platform {
namespace {

// Packs address and port into the bytes of a sockaddr. The structs start zeroed, so padding and
// unset fields match for equal addresses; finish relies on that when it drops duplicates by
// comparing the bytes.
NetService::AddressData socketAddress(const AvahiAddress& address, int interfaceIndex, std::uint16_t port) {
    if (address.proto == AVAHI_PROTO_INET) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = address.data.ipv4.address; // already in network order
        NetService::AddressData bytes(sizeof in);
        std::memcpy(bytes.data(), &in, sizeof in);
        return bytes;
    }
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    std::memcpy(in6.sin6_addr.s6_addr, address.data.ipv6.address, sizeof in6.sin6_addr.s6_addr);
    // A link-local address means something only together with its interface.
    if (IN6_IS_ADDR_LINKLOCAL(&in6.sin6_addr)) {
        in6.sin6_scope_id = static_cast<std::uint32_t>(interfaceIndex);
    }
    NetService::AddressData bytes(sizeof in6);
    std::memcpy(bytes.data(), &in6, sizeof in6);
    return bytes;
}

// The caller has already cut the key at the first "=", so only the range is tested here. Bytes
// above 0x7f fail whether char is signed (negative, below 0x20) or unsigned (above 0x7e).
bool isTxtKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

} // namespace

std::optional<NetService::TxtRecord> AvahiNetService::txtRecordFrom(AvahiStringList* list) {
    if (list == nullptr) {
        return std::nullopt;
    }
    TxtRecord record;
    for (AvahiStringList* item = list; item != nullptr; item = avahi_string_list_get_next(item)) {
        // The length is passed along because a TXT string is counted, not NUL-terminated, and may
        // hold any byte.
        const std::string_view text(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                                    avahi_string_list_get_size(item));
        const auto equals = text.find('=');
        // Without "=" the position is npos and the whole string is the key. "path=/a=b" gives key
        // "path" and value "/a=b", "flag" gives "flag" with an empty value, and "=x" has an empty
        // key and is skipped.
        const std::string_view key = text.substr(0, equals);
        if (!isTxtKey(key)) {
            continue; // a key with a NUL would otherwise be cut short at it
        }
        // try_emplace leaves an existing entry alone, which is what makes the first string of a
        // key win.
        record.try_emplace(std::string(key),
                           equals == std::string_view::npos ? std::string() : std::string(text.substr(equals + 1)));
    }
    return record;
}

std::chrono::milliseconds AvahiNetService::gracePeriodSetting() {
    const char* setting = std::getenv("VESSAMONT_MDNS_RESOLVE_GRACE_MS");
    if (setting == nullptr) {
        return kDefaultGracePeriod;
    }
    // Whole milliseconds only: no sign, no blanks, nothing after the digits.
    const auto milliseconds = Text::number<unsigned>(setting);
    // "250" gives 250 ms and "0" is accepted as no wait, while "5001" falls back to the default of
    // 100 ms.
    if (!milliseconds || *milliseconds > 5000) {
        return kDefaultGracePeriod;
    }
    return std::chrono::milliseconds(*milliseconds);
}

// Both spellings are kept: the dotted ones for type() and domain(), the undotted ones for the
// calls to Avahi.
AvahiNetService::AvahiNetService(const std::string& name, const std::string& avahiType,
                                 const std::string& avahiDomain, std::chrono::milliseconds gracePeriod)
    : name_(name), type_(dotted(avahiType)), domain_(dotted(avahiDomain)), avahiType_(avahiType),
      avahiDomain_(avahiDomain), gracePeriod_(gracePeriod) {}

AvahiNetService::~AvahiNetService() {
    // The timers carry this object as their argument and the resolvers carry pointers to their
    // Resolver, so both must be gone before the members are destroyed. The delegate hears nothing.
    cancelTimers();
    freeResolvers();
    if (observing_) {
        AvahiClientConnection::shared().removeObserver(this);
    }
}

std::string AvahiNetService::dotted(const std::string& avahiName) {
    // An empty name stays empty; adding the dot would turn it into ".", the DNS root.
    if (avahiName.empty() || avahiName.back() == '.') {
        return avahiName;
    }
    return avahiName + ".";
}

void AvahiNetService::addInstance(int interfaceIndex, int protocol) {
    instances_.emplace(interfaceIndex, protocol);
}

void AvahiNetService::removeInstance(int interfaceIndex, int protocol) {
    instances_.erase({interfaceIndex, protocol});
}

void AvahiNetService::resolveWithTimeout(std::chrono::milliseconds timeout) {
    if (resolving_) {
        return;
    }
    resolving_ = true;
    // Registered at the first resolve and kept until the destructor, so later resolves do not add
    // a second entry to the observer list.
    if (!observing_) {
        AvahiClientConnection::shared().addObserver(this);
        observing_ = true;
    }
    if (auto delegate = delegate_.lock()) {
        delegate->netServiceWillResolve(*this);
    }
    // A timeout of zero or less sets no timer.
    if (timeout.count() > 0) {
        timeoutSource_ = g_timeout_add(static_cast<guint>(timeout.count()), &AvahiNetService::timeoutFired, this);
    }

    AvahiClient* client = AvahiClientConnection::shared().runningClient();
    if (client == nullptr) {
        return; // no daemon: "did not resolve" when the time is up
    }
    // A service seen on interface 2 over IPv4 and IPv6 and on interface 3 over IPv4 has three
    // instances but two interfaces, so four resolvers are made, not six.
    std::set<int> interfaces;
    for (const auto& [interfaceIndex, protocol] : instances_) {
        interfaces.insert(interfaceIndex);
    }
    for (const int interfaceIndex : interfaces) {
        for (const int family : {AVAHI_PROTO_INET, AVAHI_PROTO_INET6}) {
            // Held by pointer so that its address, given to Avahi as userdata, stays the same when
            // resolvers_ grows or is sorted.
            auto resolver = std::make_unique<Resolver>(Resolver{this, interfaceIndex, family, nullptr, Answer{}});
            resolver->handle = avahi_service_resolver_new(
                client, interfaceIndex, AVAHI_PROTO_UNSPEC, name_.c_str(), avahiType_.c_str(), avahiDomain_.c_str(),
                family, static_cast<AvahiLookupFlags>(0),
                [](AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
                   const char*, const char*, const char* hostName, const AvahiAddress* address, uint16_t port,
                   AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
                    auto* self = static_cast<Resolver*>(userdata);
                    // Set on failure too: an answer without an address still counts towards the
                    // resolvers being done.
                    self->answer.answered = true;
                    if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
                        self->answer.address = socketAddress(*address, self->interfaceIndex, port);
                        self->answer.hostName = hostName != nullptr ? dotted(hostName) : std::string();
                        self->answer.avahiHostName = hostName != nullptr ? hostName : "";
                        self->answer.port = port;
                        self->answer.txt = txtRecordFrom(txt);
                    }
                    // Must stay the last step: the call can reach finish, which destroys this
                    // Resolver.
                    self->owner->resolverAnswered(*self);
                },
                resolver.get());
            // A resolver Avahi refused is dropped. Kept, it would never answer and would hold back
            // the early finish.
            if (resolver->handle != nullptr) {
                resolvers_.push_back(std::move(resolver));
            }
        }
    }
}

void AvahiNetService::resolverAnswered(Resolver& resolver) {
    // A resolver that found its address keeps watching; this one is done.
    if (resolver.handle != nullptr) {
        avahi_service_resolver_free(resolver.handle);
        resolver.handle = nullptr;
    }
    // When the last answer is in, the grace period is skipped. If none brought an address, finish
    // reports the failure now instead of waiting for the timeout.
    const bool allAnswered =
        std::ranges::all_of(resolvers_, [](const auto& r) { return r->answer.answered; });
    if (allAnswered) {
        finish();
        return;
    }
    if (resolver.answer.address) {
        // Only the first address starts the timer; later ones do not extend it, so the wait stays
        // bounded by one grace period.
        if (graceSource_ == 0) {
            graceSource_ = g_timeout_add(static_cast<guint>(gracePeriod_.count()), &AvahiNetService::graceEnded, this);
        }
        checkCacheForOtherFamilies(resolver);
    }
}

void AvahiNetService::checkCacheForOtherFamilies(const Resolver& answered) {
    AvahiClient* client = AvahiClientConnection::shared().runningClient();
    if (client == nullptr || answered.answer.avahiHostName.empty()) {
        return;
    }
    for (auto& other : resolvers_) {
        // Only the other family on the same interface is asked about, and only while it is
        // unanswered and has no check under way.
        if (other.get() == &answered || other->interfaceIndex != answered.interfaceIndex || other->answer.answered ||
            other->cacheCheck != nullptr) {
            continue;
        }
        // The server sends all its addresses with the service's records: what the cache lacks once
        // one is in, the host most likely does not have.
        other->cacheCheck = avahi_record_browser_new(
            client, other->interfaceIndex, AVAHI_PROTO_UNSPEC, answered.answer.avahiHostName.c_str(),
            AVAHI_DNS_CLASS_IN, other->family == AVAHI_PROTO_INET ? AVAHI_DNS_TYPE_A : AVAHI_DNS_TYPE_AAAA,
            static_cast<AvahiLookupFlags>(0),
            [](AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char*, uint16_t,
               uint16_t, const void*, size_t, AvahiLookupResultFlags, void* userdata) {
                auto* self = static_cast<Resolver*>(userdata);
                // One cached address is enough to keep waiting for the resolver, with the grace
                // timer as the limit. If the cache runs out with none seen, the resolver is
                // closed, and this Resolver may be destroyed by the time the call returns.
                if (event == AVAHI_BROWSER_NEW) {
                    self->cacheHasAddress = true;
                } else if (event == AVAHI_BROWSER_CACHE_EXHAUSTED && !self->cacheHasAddress) {
                    self->owner->cacheHoldsNoAddress(*self);
                }
            },
            other.get());
    }
}

void AvahiNetService::cacheHoldsNoAddress(Resolver& resolver) {
    // The resolver may have answered by itself while the cache was being read; its answer must not
    // be handled twice.
    if (resolver.answer.answered) {
        return;
    }
    if (resolver.cacheCheck != nullptr) {
        avahi_record_browser_free(resolver.cacheCheck);
        resolver.cacheCheck = nullptr;
    }
    // Counts as an answer with no address, so resolverAnswered frees the handle and finishes if
    // this was the last one, but starts no grace timer.
    resolver.answer.answered = true;
    resolverAnswered(resolver);
}

int AvahiNetService::timeoutFired(void* self) {
    auto* service = static_cast<AvahiNetService*>(self);
    // Returning G_SOURCE_REMOVE ends the source, so its id is cleared first; otherwise
    // cancelTimers, called by finish, would remove it as well. The service is not touched after
    // finish, since the delegate may have let go of it.
    service->timeoutSource_ = 0;
    service->finish();
    return G_SOURCE_REMOVE;
}

int AvahiNetService::graceEnded(void* self) {
    auto* service = static_cast<AvahiNetService*>(self);
    // Cleared before finish for the same reason as in timeoutFired; the timeout, if still pending,
    // is cancelled there.
    service->graceSource_ = 0;
    service->finish();
    return G_SOURCE_REMOVE;
}

void AvahiNetService::finish() {
    if (!resolving_) {
        return;
    }
    // The delegate may let go of this service while it hears the report.
    auto keepAlive = weak_from_this().lock();
    // Cleared before the delegate is called, so that it can start a new resolve from within its
    // report.
    resolving_ = false;
    cancelTimers();

    std::vector<AddressData> found;
    const Answer* first = nullptr;
    // Interface by interface, IPv4 before IPv6.
    std::ranges::stable_sort(resolvers_, [](const auto& a, const auto& b) {
        // false sorts before true, giving interface 2 IPv4, interface 2 IPv6, interface 3 IPv4,
        // and so on.
        return std::pair(a->interfaceIndex, a->family == AVAHI_PROTO_INET6) <
               std::pair(b->interfaceIndex, b->family == AVAHI_PROTO_INET6);
    });
    for (const auto& resolver : resolvers_) {
        if (resolver->answer.address) {
            if (first == nullptr) {
                // Host name, port and TXT record come from the first answer with an address in
                // this order; the others add only their addresses.
                first = &resolver->answer;
            }
            if (std::ranges::find(found, *resolver->answer.address) == found.end()) {
                found.push_back(*resolver->answer.address);
            }
        }
    }
    // With no address at all, the results of an earlier resolve stay as they were.
    if (first != nullptr) {
        hostName_ = first->hostName;
        port_ = first->port;
        txtRecord_ = first->txt;
        addresses_ = std::move(found);
    }
    // Taken now because first points into resolvers_, which the next line empties. They are
    // emptied before the report so that a resolve started by the delegate begins with a clean
    // list.
    const bool resolved = first != nullptr;
    freeResolvers();
    if (auto delegate = delegate_.lock()) {
        if (resolved) {
            delegate->netServiceDidResolveAddress(*this);
        } else {
            delegate->netServiceDidNotResolve(*this);
        }
    }
}

void AvahiNetService::stop() {
    if (!resolving_) {
        return;
    }
    // With the flag down and timers and resolvers gone, no result can follow; the delegate hears
    // only that the resolve stopped.
    resolving_ = false;
    cancelTimers();
    freeResolvers();
    if (auto delegate = delegate_.lock()) {
        delegate->netServiceDidStop(*this);
    }
}

void AvahiNetService::avahiClientWillGo() {
    // The resolvers die with the client: report with what came in so far.
    for (auto& resolver : resolvers_) {
        // Frees the Avahi objects but keeps the Resolver and its answer, which finish still reads.
        freeResolver(*resolver);
        resolver->answer.answered = true;
    }
    // Interfaces reported by the lost daemon no longer count; until addInstance is called again, a
    // new resolve has none to ask on.
    instances_.clear();
    if (resolving_) {
        finish();
    }
}

void AvahiNetService::freeResolver(Resolver& resolver) {
    // Pointers are nulled once freed, so a resolver that resolverAnswered or avahiClientWillGo has
    // already dealt with can pass through here again.
    if (resolver.handle != nullptr) {
        avahi_service_resolver_free(resolver.handle);
        resolver.handle = nullptr;
    }
    if (resolver.cacheCheck != nullptr) {
        avahi_record_browser_free(resolver.cacheCheck);
        resolver.cacheCheck = nullptr;
    }
}

void AvahiNetService::freeResolvers() {
    for (auto& resolver : resolvers_) {
        freeResolver(*resolver);
    }
    resolvers_.clear();
}

void AvahiNetService::cancelTimers() {
    // An id of 0 means no timer is pending; GLib complains when asked to remove a source that does
    // not exist.
    if (timeoutSource_ != 0) {
        g_source_remove(timeoutSource_);
        timeoutSource_ = 0;
    }
    if (graceSource_ != 0) {
        g_source_remove(graceSource_);
        graceSource_ = 0;
    }
}

std::string AvahiNetService::description() const {
    std::string text = "<NetService name='" + PrintableText::escapeControlCharacters(name_) + "' type='" + type_ +
                       "' domain='" + domain_ + "'";
    // The host appears only after a successful resolve; until then the port reads -1.
    if (hostName_) {
        text += " host='" + PrintableText::escapeControlCharacters(*hostName_) + "'";
    }
    text += " port=" + std::to_string(port_) + ">";
    return text;
}

} // namespace platform
