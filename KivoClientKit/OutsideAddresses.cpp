#include "KivoClientKit/OutsideAddresses.h"

#include <cstdlib>

namespace kivo {
namespace {

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

} // namespace

std::string OutsideAddresses::updateHost() { return setting("VESSAMONT_UPDATE_HOST", "updates.vessamont.com"); }

std::string OutsideAddresses::updateManifestUrl() { return "https://" + updateHost() + "/updates.json"; }

} // namespace kivo
