#pragma once
// Reports the arrival and removal of PCI devices to its delegate, on the main thread. Watching
// starts when the watcher is made: every device already present is reported as added before the
// constructor returns. Destroying the watcher stops it.
#include <memory>
#include <string>

#include "Platform/system/PciDeviceWatcher.h"

namespace vessamont {

// A device is its kernel name; empty when the name could not be read. The name is only lent for
// the call.
class USBWatcherDelegate {
public:
    virtual ~USBWatcherDelegate() = default;
    virtual void deviceAdded(const std::string& device) = 0;
    virtual void deviceRemoved(const std::string& device) = 0;
};

class USBWatcher {
public:
    enum class Kind { added, removed };

    // The delegate is held weakly: with the delegate gone, devices keep arriving and are dropped.
    USBWatcher(std::weak_ptr<USBWatcherDelegate> delegate, std::unique_ptr<platform::PciDeviceWatcher> devices);
    ~USBWatcher();
    USBWatcher(const USBWatcher&) = delete;
    USBWatcher& operator=(const USBWatcher&) = delete;

    // False when arrivals and removals cannot be watched (the devices present were still reported).
    bool isWatching() const { return watching_; }

    void handleDevice(Kind kind, const std::string& device);

private:
    std::weak_ptr<USBWatcherDelegate> delegate_;
    std::unique_ptr<platform::PciDeviceWatcher> devices_;
    bool watching_ = false;
};

} // namespace vessamont
