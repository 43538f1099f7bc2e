/*
 * Gives each outside address as its environment setting or, without one, a built-in default.
 * Nothing is cached, so a changed setting counts from the next call. The two installer values go
 * through testSetting, which ignores the environment on the real system root.
 */
#include "KivoClientKit/OutsideAddresses.h"

#include <cstdlib>

#include "Platform/runtime/SystemPaths.h"

#ifndef VESSAMONT_ZEROTIER_INSTALL_SHA256
// Lets the code compile when the build passes no digest.
#define VESSAMONT_ZEROTIER_INSTALL_SHA256 ""
#endif

namespace kivo {
namespace {

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A setting that is present but empty counts as not set, so an address cannot be blanked by
    // accident.
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

// Only a test system root may change what the installer downloads and runs as root.
std::string testSetting(const char* name, const char* fallback) {
    return platform::SystemPaths::usesRealRoot() ? std::string(fallback) : setting(name, fallback);
}

} // namespace

std::string OutsideAddresses::updateHost() { return setting("VESSAMONT_UPDATE_HOST", "updates.vessamont.com"); }

// Follows the host setting, and a port given there lands before the path.
std::string OutsideAddresses::updateManifestUrl() { return "https://" + updateHost() + "/updates.json"; }

std::string OutsideAddresses::downloadPage() {
    return setting("VESSAMONT_DOWNLOAD_PAGE", "https://www.vessamont.com/downloads/vessamont-connect/");
}

std::string OutsideAddresses::supportPortal() {
    return setting("VESSAMONT_SUPPORT_PORTAL", "https://support.vessamont.com/");
}

std::string OutsideAddresses::videoTutorials() {
    return setting("VESSAMONT_VIDEO_TUTORIALS", "https://www.vessamont.com/tutorials/");
}

std::string OutsideAddresses::knowledgeBaseDownload() {
    return setting("VESSAMONT_KB_DOWNLOAD",
                   "https://support.vessamont.com/knowledge-base/download-the-latest-vessamont-connect/");
}

std::string OutsideAddresses::supportChat() {
    // The two settings are joined without a separator, so a replacement page must end where the
    // identifier belongs, as the default does with "account=".
    return setting("VESSAMONT_CHAT_PAGE", "https://chat.vessamont.com/start?account=") +
           setting("VESSAMONT_CHAT_ACCOUNT", "5b0e7c1a-2f64-4d8e-9a31-7c6d2e4f8b90");
}

std::string OutsideAddresses::zeroTierInstallScriptUrl() {
    return testSetting("VESSAMONT_ZEROTIER_INSTALL_URL", "https://install.zerotier.com/");
}

std::string OutsideAddresses::zeroTierInstallScriptSha256() {
    return testSetting("VESSAMONT_ZEROTIER_INSTALL_SHA256", VESSAMONT_ZEROTIER_INSTALL_SHA256);
}

} // namespace kivo
