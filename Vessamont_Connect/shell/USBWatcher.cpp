/*
 * Passes the events of a platform device watcher on to a weakly held delegate, through
 * handleDevice for both kinds.
 */
#include "Vessamont_Connect/shell/USBWatcher.h"

#include <utility>

namespace vessamont {

USBWatcher::USBWatcher(std::weak_ptr<USBWatcherDelegate> delegate, std::unique_ptr<platform::PciDeviceWatcher> devices)
    : delegate_(std::move(delegate)), devices_(std::move(devices)) {
    if (!devices_) {
        return;
    }
    // Devices already present are reported during this call, so delegate_ must be set before it.
    watching_ = devices_->start({[this](const std::string& device) { handleDevice(Kind::added, device); },
                                 [this](const std::string& device) { handleDevice(Kind::removed, device); }});
}

// Members die in reverse order: devices_ goes before the delegate_ its callbacks use.
USBWatcher::~USBWatcher() = default;

void USBWatcher::handleDevice(Kind kind, const std::string& device) {
    const auto delegate = delegate_.lock();
    if (!delegate) {
        return;
    }
    if (kind == Kind::added) {
        delegate->deviceAdded(device);
    } else {
        delegate->deviceRemoved(device);
    }
}

} // namespace vessamont
