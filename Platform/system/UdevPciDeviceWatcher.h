#pragma once
// PCI devices through libudev: the devices present from an enumeration of the "pci" subsystem, the
// arrivals and removals from a monitor whose socket is watched on the GLib default main context.
// The monitor listens to udev's own events when udev runs (/run/udev/control exists), else to the
// kernel's (a system without udev, such as a container).
#include <glib.h>

#include <string>

#include "Platform/system/PciDeviceWatcher.h"

struct udev;
struct udev_monitor;

namespace platform {

class UdevPciDeviceWatcher final : public PciDeviceWatcher {
public:
    UdevPciDeviceWatcher();
    ~UdevPciDeviceWatcher() override;
    UdevPciDeviceWatcher(const UdevPciDeviceWatcher&) = delete;
    UdevPciDeviceWatcher& operator=(const UdevPciDeviceWatcher&) = delete;

    bool start(Handlers handlers) override;

    // "udev" when the udev daemon's control socket exists, else "kernel".
    static std::string monitorSource();

private:
    static gboolean onReadable(gint fd, GIOCondition condition, gpointer self);
    void receive();
    void stopMonitor();

    Handlers handlers_;
    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
    guint source_ = 0;
    bool started_ = false;
};

} // namespace platform
