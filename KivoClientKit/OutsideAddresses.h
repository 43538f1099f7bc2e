#pragma once
// The addresses of outside hosts that the system contacts, with their defaults in this one place.
// Each can be overridden by an environment setting (tests point them at loopback servers).
#include <string>

namespace kivo {

class OutsideAddresses {
public:
    // The HTTPS host (optionally with ":port") serving the update manifest; VESSAMONT_UPDATE_HOST.
    static std::string updateHost();
    // "https://" + updateHost() + "/updates.json".
    static std::string updateManifestUrl();

    // Pages opened in the user's browser.
    static std::string downloadPage();          // VESSAMONT_DOWNLOAD_PAGE: the application's download page
    static std::string supportPortal();         // VESSAMONT_SUPPORT_PORTAL
    static std::string videoTutorials();        // VESSAMONT_VIDEO_TUTORIALS
    static std::string knowledgeBaseDownload(); // VESSAMONT_KB_DOWNLOAD: the download article of the knowledge base
    // The support chat's start page for the maker's account: VESSAMONT_CHAT_PAGE followed by the
    // account's identifier, VESSAMONT_CHAT_ACCOUNT.
    static std::string supportChat();

    // The ZeroTier install script: the vendor's https endpoint and the SHA-256 digest the download
    // must have (set by the build: VESSAMONT_ZEROTIER_INSTALL_SHA256 at configure time; empty until
    // a release pins one). Since they choose what runs as root, the environment settings of the same
    // names are honoured only under a test system root.
    static std::string zeroTierInstallScriptUrl();
    static std::string zeroTierInstallScriptSha256();
};

} // namespace kivo
