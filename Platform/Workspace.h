#pragma once
// The workspace: running applications, launching an application bundle and opening addresses. A running program owns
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

    // Opens the address with the user's default handler for its scheme (the browser for http and
    // https). False when no handler could be started.
    bool openURL(const std::string& url) const;

    // The file opener. The target's Network preference pane stands for the desktop's network
    // settings: the program named by VESSAMONT_NETWORK_SETTINGS (an absolute path, then arguments
    // separated by blanks; never a shell), else the first installed of the usual ones. Any other
    // path is a file or folder of the system (through the system root), opened with its default
    // program. False when nothing was started.
    bool openFile(const std::string& path) const;
    static constexpr const char* kNetworkPreferencePane = "/System/Library/PreferencePanes/Network.prefPane";

    // The network settings program and its arguments; empty when none is installed.
    static std::vector<std::string> networkSettingsCommand();
};

} // namespace platform
