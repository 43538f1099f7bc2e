/*
 * Fills two lists from the workspace's mount and unmount notifications, through observers
 * registered in the constructor that capture this; the observations are members, so they end
 * together with the lists they write to.
 */
#include "support/VolumeEvents.h"

namespace testsupport {
namespace {

std::string volumeName(const platform::Notification& notification) {
    // Null when the report carries no name under the key.
    const auto* value =
        platform::userInfoValue<std::string>(notification.userInfo, platform::Workspace::kVolumeLocalizedNameKey);
    return value != nullptr ? *value : std::string("<none>");
}

} // namespace

VolumeEvents::VolumeEvents(platform::Workspace& workspace)
    : onMount_(workspace.notificationCenter()->addObserver(
          platform::Workspace::kDidMountNotification, nullptr,
          [this](const platform::Notification& n) { mounted.push_back(volumeName(n)); })),
      onUnmount_(workspace.notificationCenter()->addObserver(
          platform::Workspace::kDidUnmountNotification, nullptr,
          [this](const platform::Notification& n) { unmounted.push_back(volumeName(n)); })) {}

} // namespace testsupport
