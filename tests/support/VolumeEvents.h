#pragma once
// Records, in order, the names of the volumes the workspace reports mounted and unmounted while
// the recorder lives ("<none>" for a report without a name).
#include <string>
#include <vector>

#include "Platform/network/Workspace.h"
#include "Platform/runtime/NotificationCenter.h"

namespace testsupport {

class VolumeEvents {
public:
    explicit VolumeEvents(platform::Workspace& workspace);
    VolumeEvents(const VolumeEvents&) = delete; // the observers hold this recorder
    VolumeEvents& operator=(const VolumeEvents&) = delete;

    std::vector<std::string> mounted;
    std::vector<std::string> unmounted;

private:
    platform::Observation onMount_;
    platform::Observation onUnmount_;
};

} // namespace testsupport
