#pragma once
// Where the server web API clients send their requests and the secrets they send, with the
// defaults in this one place. Each can be overridden by an environment setting.
#include <string>

namespace kivo {

struct ServerWebApiSettings {
    std::string apiHost;          // VESSAMONT_API_HOST: the login server's host name or address (none by default)
    std::string apiPort;          // VESSAMONT_API_PORT: its port, as text (none by default)
    std::string sharesUrl;        // VESSAMONT_API_SHARES_URL: the share-list address (none: nothing is sent)
    std::string statsHost;        // VESSAMONT_API_STATS_HOST: "host:port" of the statistics server
    std::string cpuStatsHost;     // VESSAMONT_API_CPU_STATS_HOST
    std::string logsHost;         // VESSAMONT_API_LOGS_HOST
    std::string rebootHost;       // VESSAMONT_API_REBOOT_HOST
    std::string password;         // VESSAMONT_API_PASSWORD: the login password
    std::string placeholderToken; // VESSAMONT_API_PLACEHOLDER_TOKEN: the token sent before, or instead of, a login's

    // The settings of this process: each variable that is set and not empty, else its default.
    static ServerWebApiSettings fromEnvironment();
};

} // namespace kivo
