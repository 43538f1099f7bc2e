#pragma once
// Remote access through a ZeroTier virtual network: the queries of the ZeroTier client, and the
// web view that receives the remote-access answers. Every tool runs by absolute path with an
// argument list (no shell); the client runs at most ten seconds, since some callers wait on it.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Vessamont_Connect/remote/ZeroTierNetwork.h"
#include "Vessamont_Connect/shell/FrontEndSender.h"

namespace vessamont {

// The value of a JSON text whose top level is an object or an array; none on any failure.
std::optional<nlohmann::json> jsonObject(std::string_view text);

class RemoteAccess {
public:
    static constexpr const char* kNetworkIdKey = "zeroTierNetworkId";
    static constexpr const char* kClientTool = "/usr/local/bin/zerotier-cli";
    static constexpr std::chrono::seconds kClientTimeLimit{10};

    struct ToolRun {
        bool succeeded = false; // exit status 0 and the output is UTF-8
        std::string output;
    };

    static RemoteAccess& shared();

    // ~/Library/Preferences/vessamont-connect-zero-tier.sh in the user's home folder.
    const std::string& installPath() const { return installPath_; }
    // The web view of the install, uninstall, join and leave answers.
    std::shared_ptr<platform::WebView> webview() const { return sender_.webview(); }
    void setWebview(std::shared_ptr<platform::WebView> webview) { sender_.setWebview(std::move(webview)); }
    const FrontEndSender& sender() const { return sender_; }

    // Runs a tool (absolute, already resolved path) and reads its output; a time limit of zero is none.
    static ToolRun runTool(const std::string& executable, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));
    // Runs the ZeroTier client found at kClientTool, within kClientTimeLimit.
    static ToolRun runClient(const std::vector<std::string>& arguments);
    // The client's error words: "missing" or "not found", in any case.
    static bool matchesErrorRule(std::string_view output);
    // Where kClientTool really is on this machine.
    static std::string clientPath();

    static bool isZeroTierInstalled();
    static std::string getNetworkId();
    static void setNetworkId(const std::string& networkId);
    // Sixteen hexadecimal digits, nothing else.
    static bool isValidNetworkId(std::string_view networkId);
    static std::optional<nlohmann::json> getZeroTierInfo();
    static std::string getHostId();
    static std::vector<ZeroTierNetwork> listNetworks();

    // The front end's remote-access requests run here, in arrival order, one at a time and off the
    // main thread: the client can hang and an installation waits for a download and a password.
    static void enqueue(std::function<void()> request);

    // Exit status 0, an answer that is not empty, no error words, and both "200" and "OK".
    static bool isAcknowledged(const ToolRun& run);
    // Stores a valid id, then joins; answers onZeroTierConnectSuccess/Error. An id that is not 16
    // hexadecimal digits is refused without running anything or storing it.
    static void joinNetwork(const std::string& networkId);
    // Leaves; on success answers onZeroTierDisconnectSuccess('DISCONNECTED') and clears the stored id.
    static void leaveNetwork(const std::string& networkId);
    // Sends {"hostId","networkId","status","isInstalled"} to onRemoteAccessStatus in AppData's web view.
    static void syncFrontEnd();

    // One installation: the digest the script must have, and the user who gets read access to
    // ZeroTier's token files (empty: the user running the application).
    struct Installation {
        std::string expectedSha256;
        std::string userName;
    };
    // Downloads the vendor's install script, checks its digest, writes it to installPath and runs
    // the chain below; answers onZeroTierInstallSuccess/Error (or showError when no digest is set).
    static void installZeroTier(const std::string& userName = std::string());
    static void chmodInstallScript(const Installation& installation);
    // As administrator: copies the script into a new root-owned folder, checks its digest again
    // there and runs that copy.
    static void executeInstallScript(const Installation& installation);
    // As administrator: read access to the token and port files for that user alone.
    static void chmodAuthFiles(const Installation& installation);
    // Runs ZeroTier's own uninstaller when it is safe to run as administrator, else removes the
    // vendor's package; answers onZeroTierUninstallSuccess/Error.
    static void uninstallZeroTier();

private:
    RemoteAccess();

    std::string installPath_;
    FrontEndSender sender_;
};

} // namespace vessamont
