/*
 * Builds the clients' settings by reading the process environment anew on each call; settings
 * taken earlier do not follow a later change of a variable.
 */
#include "KivoClientKit/ServerWebApiSettings.h"

#include <cstdlib>

namespace kivo {
namespace {

std::string setting(const char* name, const char* fallback) {
    // An empty variable counts as unset, so a non-empty default can be replaced but not blanked
    // out. The text is copied because a later change to the environment may invalidate getenv's
    // pointer.
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

} // namespace

ServerWebApiSettings ServerWebApiSettings::fromEnvironment() {
    ServerWebApiSettings settings;
    settings.apiHost = setting("VESSAMONT_API_HOST", "");
    settings.apiPort = setting("VESSAMONT_API_PORT", "");
    settings.sharesUrl = setting("VESSAMONT_API_SHARES_URL", "");
    settings.statsHost = setting("VESSAMONT_API_STATS_HOST", "172.27.3.250:80");
    settings.cpuStatsHost = setting("VESSAMONT_API_CPU_STATS_HOST", "172.27.1.250:80");
    settings.logsHost = setting("VESSAMONT_API_LOGS_HOST", "172.27.5.250:80");
    settings.rebootHost = setting("VESSAMONT_API_REBOOT_HOST", "172.27.1.250:80");
    settings.password = setting("VESSAMONT_API_PASSWORD", "kore");
    settings.placeholderToken = setting("VESSAMONT_API_PLACEHOLDER_TOKEN", "t");
    return settings;
}

} // namespace kivo
