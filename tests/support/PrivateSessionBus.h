#pragma once
// A session bus of the test's own (dbus-daemon), made the process's session bus before anything
// connects to one, so which names are owned on it is up to the test alone. The daemon ends with the
// test program at the latest.
#include <sys/types.h>

#include <memory>
#include <string>

namespace testsupport {

class PrivateSessionBus {
public:
    // Starts the daemon and sets DBUS_SESSION_BUS_ADDRESS; none when it cannot be started.
    static std::unique_ptr<PrivateSessionBus> start();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    PrivateSessionBus() = default;
    std::string address_;
    pid_t daemon_ = -1;
};

} // namespace testsupport
