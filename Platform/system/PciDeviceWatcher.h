#pragma once
// Arrival and removal of PCI devices. A device is named by its kernel name (the sysname, such as
// "0000:00:1f.6"); an empty name is a device whose name could not be read.
#include <functional>
#include <memory>
#include <string>

namespace platform {

class PciDeviceWatcher {
public:
    struct Handlers {
        std::function<void(const std::string& device)> added;
        std::function<void(const std::string& device)> removed;
    };

    virtual ~PciDeviceWatcher() = default;

    // Starts watching: every PCI device already present is reported as added before this returns,
    // later arrivals and removals as they happen, on the main context. Destroying the watcher stops
    // it. False when the arrivals and removals cannot be watched (the devices present are still
    // reported when they can be listed). Once per watcher; main thread.
    virtual bool start(Handlers handlers) = 0;

    // The system's devices (udev).
    static std::unique_ptr<PciDeviceWatcher> system();
};

} // namespace platform
