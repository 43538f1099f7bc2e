#pragma once
// The workspace: running applications and launching an application bundle. A running program owns
// its bundle identifier as a name on the D-Bus session bus, so the running applications are the
// names owned there.
#include <string>
#include <vector>

namespace platform {

struct RunningApplication {
    std::string bundleIdentifier;
};

class Workspace {
public:
    static Workspace& shared();

    // The well-known names of the session bus; empty without a bus.
    std::vector<RunningApplication> runningApplications() const;

    // Starts the executable of the bundle at the path (…/A.app: Contents/Info.json names it
    // under CFBundleExecutable) as a detached process that outlives the caller. False when the
    // bundle holds no such program or it could not be started.
    bool launchApplication(const std::string& bundlePath) const;
};

} // namespace platform
