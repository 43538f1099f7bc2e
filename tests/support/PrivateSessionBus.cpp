/*
 * Starts a session bus daemon as a child process and makes it this process's session bus through
 * DBUS_SESSION_BUS_ADDRESS.
 */
#include "support/PrivateSessionBus.h"

#include "support/ChildProcess.h"

#include <chrono>
#include <cstdlib>

namespace testsupport {

std::unique_ptr<PrivateSessionBus> PrivateSessionBus::start() {
    std::unique_ptr<PrivateSessionBus> bus(new PrivateSessionBus());
    bus->daemon_ = ChildProcess::spawnAndReadLine("dbus-daemon", {"--session", "--nofork"}, "--print-address=",
                                                  std::chrono::seconds(10), bus->address_);
    // Without an address the environment stays as it was, and returning destroys bus.
    if (bus->address_.empty()) {
        return nullptr;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address_.c_str(), 1);
    return bus;
}

PrivateSessionBus::~PrivateSessionBus() {
    ChildProcess::stop(daemon_);
}

} // namespace testsupport
