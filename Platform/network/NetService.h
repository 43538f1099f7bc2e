#pragma once
// One Bonjour service as a browser reported it (name, type, domain) and its resolution: host name,
// port, the socket addresses it is reached at and its TXT record. Names are in the dotted form
// ("_kivo._tcp.", "local.", "fakeserver.local."). Callbacks arrive on the main thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class NetService;

class NetServiceDelegate {
public:
    virtual ~NetServiceDelegate() = default;
    virtual void netServiceWillResolve(NetService&) {}
    virtual void netServiceDidResolveAddress(NetService&) {}
    virtual void netServiceDidNotResolve(NetService&) {}
    virtual void netServiceDidStop(NetService&) {}
};

class NetService {
public:
    // The bytes of one socket address (sockaddr_in or sockaddr_in6).
    using AddressData = std::vector<unsigned char>;
    // Key -> value bytes; the first occurrence of a key wins.
    using TxtRecord = std::map<std::string, std::string>;

    virtual ~NetService() = default;

    virtual std::string name() const = 0;
    virtual std::string type() const = 0;
    virtual std::string domain() const = 0;
    // None until resolved.
    virtual std::optional<std::string> hostName() const = 0;
    // -1 until resolved.
    virtual std::int64_t port() const = 0;
    // None until resolved.
    virtual std::optional<std::vector<AddressData>> addresses() const = 0;
    // None while the service has no TXT data.
    virtual std::optional<TxtRecord> txtRecord() const = 0;

    virtual void setDelegate(std::weak_ptr<NetServiceDelegate> delegate) = 0;
    // Reports once, resolved or not, within the timeout (0: no time limit). A second request while
    // one runs adds nothing.
    virtual void resolveWithTimeout(std::chrono::milliseconds timeout) = 0;
    virtual void stop() = 0;
    // A diagnostic text of the service (control characters of outside values escaped).
    virtual std::string description() const = 0;
};

} // namespace platform
