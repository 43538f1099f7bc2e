#include "support/PrivateSessionBus.h"

#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace testsupport {

std::unique_ptr<PrivateSessionBus> PrivateSessionBus::start() {
    int fds[2];
    if (pipe(fds) != 0) {
        return nullptr;
    }
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::unique_ptr<PrivateSessionBus> bus(new PrivateSessionBus());
    bus->daemon_ = ChildProcess::spawn(
        "dbus-daemon", {"--session", "--nofork", "--print-address=" + std::to_string(fds[1])}, {}, fds[1]);
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bus->daemon_ > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        bus->address_ += c;
    }
    close(fds[0]);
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
