#include "Platform/system/UdevPciDeviceWatcher.h"

#include <glib-unix.h>
#include <libudev.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr const char* kSubsystem = "pci";
constexpr const char* kUdevControl = "/run/udev/control";

std::string text(const char* value) {
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

std::unique_ptr<PciDeviceWatcher> PciDeviceWatcher::system() {
    return std::make_unique<UdevPciDeviceWatcher>();
}

UdevPciDeviceWatcher::UdevPciDeviceWatcher() = default;

UdevPciDeviceWatcher::~UdevPciDeviceWatcher() {
    stopMonitor();
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

std::string UdevPciDeviceWatcher::monitorSource() {
    return access(kUdevControl, F_OK) == 0 ? "udev" : "kernel";
}

bool UdevPciDeviceWatcher::start(Handlers handlers) {
    if (started_) {
        return false;
    }
    started_ = true;
    handlers_ = std::move(handlers);
    udev_ = udev_new();
    if (udev_ == nullptr) {
        return false;
    }

    // The monitor listens before the enumeration, so a device that arrives in between is not lost
    // (at worst it is reported twice as added).
    const std::string source = monitorSource();
    monitor_ = udev_monitor_new_from_netlink(udev_, source.c_str());
    if (monitor_ != nullptr && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, kSubsystem, nullptr) < 0 ||
                                udev_monitor_enable_receiving(monitor_) < 0)) {
        stopMonitor();
    }

    if (udev_enumerate* enumerate = udev_enumerate_new(udev_)) {
        if (udev_enumerate_add_match_subsystem(enumerate, kSubsystem) >= 0 && udev_enumerate_scan_devices(enumerate) >= 0) {
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
                // The entry is the device's sysfs path; its last segment is the device's name.
                const std::string path = text(udev_list_entry_get_name(entry));
                const auto slash = path.rfind('/');
                const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
                if (handlers_.added) {
                    handlers_.added(name);
                }
            }
        }
        udev_enumerate_unref(enumerate);
    }

    if (monitor_ == nullptr) {
        return false;
    }
    source_ = g_unix_fd_add(udev_monitor_get_fd(monitor_), static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP),
                            &UdevPciDeviceWatcher::onReadable, this);
    return true;
}

gboolean UdevPciDeviceWatcher::onReadable(gint, GIOCondition condition, gpointer self) {
    auto* watcher = static_cast<UdevPciDeviceWatcher*>(self);
    if ((condition & G_IO_IN) != 0) {
        watcher->receive();
    }
    if ((condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) != 0) {
        // A socket that failed would wake the loop for ever; the watching ends here.
        watcher->source_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void UdevPciDeviceWatcher::receive() {
    // The socket does not block: take every event that is waiting.
    while (monitor_ != nullptr) {
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (device == nullptr) {
            return;
        }
        const std::string action = text(udev_device_get_action(device));
        const std::string subsystem = text(udev_device_get_subsystem(device));
        const std::string name = text(udev_device_get_sysname(device));
        udev_device_unref(device);
        // The kernel's events pass the monitor's filter unfiltered; bind, change and the like are
        // neither an arrival nor a removal.
        if (subsystem != kSubsystem) {
            continue;
        }
        if (action == "add" && handlers_.added) {
            handlers_.added(name);
        } else if (action == "remove" && handlers_.removed) {
            handlers_.removed(name);
        }
    }
}

void UdevPciDeviceWatcher::stopMonitor() {
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
}

} // namespace platform
