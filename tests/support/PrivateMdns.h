#pragma once
// A private mDNS world for one test (scripts/private-mdns): a network namespace with only `lo`, a
// private system bus and an avahi-daemon inside the namespace. While it runs, this process's
// DBUS_SYSTEM_BUS_ADDRESS points at its bus. Publishers run inside the namespace and end with
// the object. Needs root; `skipReason()` says why it cannot run otherwise.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class PrivateMdns {
public:
    // Empty when a private mDNS world can be made here.
    static std::string skipReason();

    PrivateMdns() : PrivateMdns(std::vector<std::string>{}) {}
    // With the daemon's own settings replaced ("server.objects-per-client-max=1", …).
    explicit PrivateMdns(const std::vector<std::string>& daemonSettings);
    ~PrivateMdns();
    PrivateMdns(const PrivateMdns&) = delete;
    PrivateMdns& operator=(const PrivateMdns&) = delete;

    bool running() const { return !busAddress_.empty(); }
    const std::string& busAddress() const { return busAddress_; }
    const std::string& netns() const { return netns_; }
    const std::string& error() const { return error_; }

    // avahi-publish inside the namespace with these arguments; returns its PID.
    pid_t publish(const std::vector<std::string>& arguments);
    // The fake server's address record: fakeserver.local -> 172.27.250.1 (nothing is sent there).
    pid_t publishFakeServerAddress();
    void stopPublisher(pid_t pid);
    // Stops the daemon and starts a new one on the same bus.
    bool restartDaemon();

    static std::string script();

private:
    std::string dir_;
    std::string busAddress_;
    std::string netns_;
    std::string error_;
    std::string previousBus_;
    bool hadPreviousBus_ = false;
    std::vector<pid_t> publishers_;
};

} // namespace testsupport
