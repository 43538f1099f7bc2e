#pragma once
// The workspace's view of the mounted volumes: GIO's volume monitor followed on the main thread,
// with a snapshot any thread may read, and the did-mount / did-unmount notifications.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/network/Workspace.h"
#include "Platform/runtime/NotificationCenter.h"

namespace platform {

class VolumeMonitor : public std::enable_shared_from_this<VolumeMonitor> {
public:
    VolumeMonitor();
    ~VolumeMonitor();
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

    std::shared_ptr<NotificationCenter> notificationCenter() const { return center_; }
    // Main thread: connects to GIO's monitor once and takes the first snapshot.
    void start();
    // Any thread (see Workspace::mountedVolumes).
    std::vector<MountedVolume> volumes();
    bool unmount(const MountedVolume& volume);

    // Main thread: takes the snapshot again (the signal handlers call it).
    void refresh();

private:
    struct Connection;
    void postChange(const char* notificationName, const std::string& volumeName);

    std::shared_ptr<NotificationCenter> center_ = NotificationCenter::make();
    std::mutex mutex_;
    bool started_ = false;
    std::vector<MountedVolume> snapshot_;
    std::unique_ptr<Connection> connection_; // main thread only
};

} // namespace platform
