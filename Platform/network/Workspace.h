#pragma once
// The workspace: running applications, launching an application bundle, opening addresses and the
// mounted volumes. A running program owns its bundle identifier as a name on the D-Bus session bus,
// so the running applications are the names owned there. The volumes are the desktop's volume
// monitor's mounts (GVfs network mounts and the visible local mounts).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class NotificationCenter;
class VolumeMonitor;

// One mounted volume. A network volume is named by its share (the root's last path segment,
// unescaped); a local one by the desktop's name for it.
struct MountedVolume {
    std::string name;
    std::string rootUri; // as GIO writes it: "smb://smbshare/media/", "file:///media/disk"
    bool operator==(const MountedVolume&) const = default;
};

// A volume root's address in parts: scheme and host in lower case, the path's segments unescaped.
struct VolumeRoot {
    std::string scheme;
    std::string host;
    std::vector<std::string> segments;
};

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
    // The programs looked for, in that order (the setting's, else the usual ones), installed or not.
    static std::vector<std::string> networkSettingsPrograms();

    // ---- volumes ----
    // Notifications of the workspace's centre (posted on the main thread) and their user-info key,
    // which holds the volume's name (std::string).
    static constexpr const char* kDidMountNotification = "NSWorkspaceDidMountNotification";
    static constexpr const char* kDidUnmountNotification = "NSWorkspaceDidUnmountNotification";
    static constexpr const char* kDidRenameVolumeNotification = "NSWorkspaceDidRenameVolumeNotification";
    static constexpr const char* kVolumeLocalizedNameKey = "NSWorkspaceVolumeLocalizedNameKey";

    // The centre the volume notifications go to.
    std::shared_ptr<NotificationCenter> notificationCenter() const;
    // Main thread: starts following the volume monitor (also done by the first mountedVolumes()).
    void startVolumeMonitoring() const;
    // Any thread: the volumes as the main thread last saw them. Before monitoring has started, a
    // caller off the main thread waits (at most 5 s) for the main thread to start it.
    std::vector<MountedVolume> mountedVolumes() const;
    // Unmounts (ejects where the volume can be ejected) the mount with that root, on the main context;
    // the caller waits. False on the main thread itself, when no such mount exists, or on failure.
    bool unmount(const MountedVolume& volume) const;

    // The parts of a volume root's address; none when it is not an absolute address.
    static std::optional<VolumeRoot> parseRoot(const std::string& uri);
    // An SMB share name as GVfs folds it into its mounts: Unicode case folding for UTF-8 names, ASCII
    // lower case otherwise.
    static std::string foldedShareName(std::string_view name);
    // The name of a volume: a network root's last segment, unescaped, else the given local name.
    static std::string volumeName(const std::string& rootUri, bool isLocal, const std::string& localName);

private:
    static std::vector<std::vector<std::string>> networkSettingsCandidates();

    Workspace();
    std::shared_ptr<VolumeMonitor> volumes_;
};

} // namespace platform
