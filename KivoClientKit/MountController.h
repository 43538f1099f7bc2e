#pragma once
// Holds the running operating system's version, read once when made.
#include "Platform/runtime/ProcessInfo.h"

namespace kivo {

class MountController {
public:
    MountController();

private:
    const platform::OperatingSystemVersion osVersion_;
};

} // namespace kivo
