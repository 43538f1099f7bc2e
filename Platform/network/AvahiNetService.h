#pragma once
// A service found by the Avahi browser. Resolving asks, for every interface the service was seen
// on, one IPv4 and one IPv6 resolver, and reports once: when every resolver has answered, or a
// short while after the first address (a family the host lacks answers only after seconds), or
// as not resolved when no address came within the timeout. Main thread only.
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Platform/network/AvahiClientConnection.h"
#include "Platform/network/NetService.h"

struct AvahiRecordBrowser;
struct AvahiServiceResolver;
struct AvahiStringList;

namespace platform {

class AvahiNetService final : public NetService,
                              public AvahiClientConnection::Observer,
                              public std::enable_shared_from_this<AvahiNetService> {
public:
    // How long after the first address the other resolvers may still add theirs, at most: a family
    // the daemon's cache holds no address of for the host (asked once the first address is in)
    // ends its resolver at once.
    static constexpr std::chrono::milliseconds kDefaultGracePeriod{100};
    // The setting VESSAMONT_MDNS_RESOLVE_GRACE_MS: whole milliseconds up to 5000 (the time after
    // which a family the host lacks has failed anyway); anything else means the default.
    static std::chrono::milliseconds gracePeriodSetting();

    // Names in Avahi's form ("_kivo._tcp", "local"); kept in the dotted form.
    AvahiNetService(const std::string& name, const std::string& avahiType, const std::string& avahiDomain,
                    std::chrono::milliseconds gracePeriod = kDefaultGracePeriod);
    ~AvahiNetService() override;
    AvahiNetService(const AvahiNetService&) = delete;
    AvahiNetService& operator=(const AvahiNetService&) = delete;

    // The browser keeps the (interface, protocol) pairs the service is seen on.
    void addInstance(int interfaceIndex, int protocol);
    void removeInstance(int interfaceIndex, int protocol);
    bool hasInstances() const { return !instances_.empty(); }

    std::string name() const override { return name_; }
    std::string type() const override { return type_; }
    std::string domain() const override { return domain_; }
    std::optional<std::string> hostName() const override { return hostName_; }
    std::int64_t port() const override { return port_; }
    std::optional<std::vector<AddressData>> addresses() const override { return addresses_; }
    std::optional<TxtRecord> txtRecord() const override { return txtRecord_; }
    void setDelegate(std::weak_ptr<NetServiceDelegate> delegate) override { delegate_ = std::move(delegate); }
    void resolveWithTimeout(std::chrono::milliseconds timeout) override;
    void stop() override;
    std::string description() const override;

    void avahiClientDidStart() override {}
    void avahiClientWillGo() override;

    // "_kivo._tcp" -> "_kivo._tcp."; a name that already ends with a dot stays.
    static std::string dotted(const std::string& avahiName);
    // A resolved answer's TXT strings as a record: "key=value", or a key alone (an empty value).
    // Keys are what DNS-SD allows (printable ASCII but "=", at least one); other strings are left
    // out. The first string of a key wins. None without a list.
    static std::optional<TxtRecord> txtRecordFrom(AvahiStringList* list);

private:
    struct Answer {
        std::optional<AddressData> address;
        std::string hostName;
        std::string avahiHostName; // as the daemon gave it, for asking its cache
        std::int64_t port = -1;
        std::optional<TxtRecord> txt;
        bool answered = false;
    };
    struct Resolver {
        AvahiNetService* owner;
        int interfaceIndex;
        int family; // AVAHI_PROTO_INET or AVAHI_PROTO_INET6
        AvahiServiceResolver* handle = nullptr;
        Answer answer;
        // Asks the daemon's cache for the host's address records of this resolver's family.
        AvahiRecordBrowser* cacheCheck = nullptr;
        bool cacheHasAddress = false;
    };

    void resolverAnswered(Resolver& resolver);
    // Once one family's address is in, asks the cache whether the host has any of the others'.
    void checkCacheForOtherFamilies(const Resolver& answered);
    // The cache holds no address of the resolver's family for the host: nothing more will come soon.
    void cacheHoldsNoAddress(Resolver& resolver);
    static void freeResolver(Resolver& resolver);
    void finish();
    void freeResolvers();
    void cancelTimers();
    static int timeoutFired(void* self);
    static int graceEnded(void* self);

    std::string name_;
    std::string type_;
    std::string domain_;
    std::string avahiType_;
    std::string avahiDomain_;
    std::chrono::milliseconds gracePeriod_;
    std::set<std::pair<int, int>> instances_;

    std::optional<std::string> hostName_;
    std::int64_t port_ = -1;
    std::optional<std::vector<AddressData>> addresses_;
    std::optional<TxtRecord> txtRecord_;

    std::weak_ptr<NetServiceDelegate> delegate_;
    bool resolving_ = false;
    bool observing_ = false;
    std::vector<std::unique_ptr<Resolver>> resolvers_;
    unsigned timeoutSource_ = 0;
    unsigned graceSource_ = 0;
};

} // namespace platform
