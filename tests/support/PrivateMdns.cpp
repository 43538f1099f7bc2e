/*
 * Has a script set up a network namespace with its own bus and mDNS daemon, and points
 * DBUS_SYSTEM_BUS_ADDRESS at that bus until destruction. busAddress_ doubles as the mark of
 * success that running() reads, so it is set only once the script has delivered everything.
 */
#include "support/PrivateMdns.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "Platform/runtime/Process.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace testsupport {

std::string PrivateMdns::script() {
    return std::string(VESSAMONT_SOURCE_DIR) + "/scripts/private-mdns";
}

std::string PrivateMdns::skipReason() {
    if (geteuid() != 0) {
        return "needs root to make a network namespace for avahi-daemon";
    }
    for (const char* tool : {"/usr/sbin/avahi-daemon", "/usr/bin/avahi-publish", "/usr/bin/dbus-daemon"}) {
        if (access(tool, X_OK) != 0) {
            return std::string(tool) + " is not installed (scripts/install-deps --test)";
        }
    }
    return {};
}

PrivateMdns::PrivateMdns(const std::vector<std::string>& daemonSettings) {
    dir_ = TestEnvironment::makeTempDir("mdns");
    std::vector<std::string> arguments{script(), "start", dir_};
    arguments.insert(arguments.end(), daemonSettings.begin(), daemonSettings.end());
    const auto result = platform::Process::run("/bin/bash", arguments);
    std::istringstream lines(result.output);
    std::string bus;
    std::string ns;
    // The script's first line is the bus address and its second the namespace; if either is
    // missing, the start counts as failed.
    std::getline(lines, bus);
    std::getline(lines, ns);
    if (!result.succeeded() || bus.empty() || ns.empty()) {
        error_ = "private-mdns did not start: " + result.terminationDescription() + " " + result.output;
        return;
    }
    busAddress_ = bus;
    netns_ = ns;
    // Copied before setenv(), which may invalidate the pointer from getenv(). The flag tells a
    // variable that was set but empty from one that was not set.
    if (const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        hadPreviousBus_ = true;
        previousBus_ = previous;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.c_str(), 1);
}

PrivateMdns::~PrivateMdns() {
    for (const pid_t pid : publishers_) {
        ChildProcess::stop(pid);
    }
    // Runs after a failed start too, since the script may have got part of the way.
    platform::Process::run("/bin/bash", {script(), "stop", dir_});
    // The environment was changed only if the start succeeded, so only then is it put back.
    if (running()) {
        if (hadPreviousBus_) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", previousBus_.c_str(), 1);
        } else {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }
}

pid_t PrivateMdns::publish(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"netns", "exec", netns_, "avahi-publish"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const pid_t pid = ChildProcess::spawn("ip", command, {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress_});
    // A failed start is not listed, so the destructor stops only real processes.
    if (pid > 0) {
        publishers_.push_back(pid);
    }
    return pid;
}

pid_t PrivateMdns::publishFakeServerAddress() {
    return publish({"-a", "-R", "fakeserver.local", "172.27.250.1"});
}

void PrivateMdns::stopPublisher(pid_t pid) {
    ChildProcess::stop(pid);
    // Forgotten here so that the destructor does not stop this PID again, which may belong to
    // another process by then.
    std::erase(publishers_, pid);
}

bool PrivateMdns::restartDaemon() {
    return platform::Process::run("/bin/bash", {script(), "restart-daemon", dir_}).succeeded();
}

} // namespace testsupport
