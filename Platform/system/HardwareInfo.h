#pragma once
// The machine's model text, standing in for the hardware registry's platform-expert "model":
// the device tree's model where there is one, else the DMI product name.
#include <optional>
#include <string>

namespace platform {

class HardwareInfo {
public:
    // None when neither source can be read as UTF-8 text.
    static std::optional<std::string> model();
};

} // namespace platform
