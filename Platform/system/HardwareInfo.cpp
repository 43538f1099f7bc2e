#include "Platform/system/HardwareInfo.h"

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/SystemPaths.h"
#include "Platform/runtime/Text.h"

namespace platform {
namespace {

// The firmware files end in a NUL (device tree) or a line feed (DMI); the registry's text has neither.
std::optional<std::string> readModelFile(const std::string& systemPath) {
    auto bytes = FileManager::readBytes(SystemPaths::resolve(systemPath));
    if (!bytes) {
        return std::nullopt;
    }
    while (!bytes->empty() && (bytes->back() == '\0' || bytes->back() == '\n')) {
        bytes->pop_back();
    }
    if (bytes->empty() || !Text::isValidUtf8(*bytes)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<std::string> HardwareInfo::model() {
    if (auto model = readModelFile("/sys/firmware/devicetree/base/model")) {
        return model;
    }
    return readModelFile("/sys/class/dmi/id/product_name");
}

} // namespace platform
