#pragma once
// The application's share list: the listing of the server's shares (smbutil and showmount through
// the system tools, the stored automount list, the mounted volumes, mdutil), the current list
// replaced whole by every listing, the mount observers that keep its mount marks current, and the
// push of the list to the front end (setShares).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KivoClientKit/Credential.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/ProcessInfo.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/shares/AutoMountShare.h"
#include "Vessamont_Connect/shares/Share.h"
#include "Vessamont_Connect/shell/FrontEndSender.h"
#include "Vessamont_Connect/shell/OutsideClickHold.h"

namespace vessamont {

class Shares {
public:
    // What the share code asks of the system; tests give their own.
    struct Environment {
        std::function<bool()> serverFound;                                 // the engine's serverFound
        std::function<std::vector<platform::MountedVolume>()> mountedVolumes; // the workspace's volumes
        std::shared_ptr<platform::UserDefaults> defaults;                  // holds "automounts"
        std::function<void(const std::string&)> log;                       // the debug log
        std::function<std::optional<kivo::Credential>()> smbCredential;    // the keychain's "smbshare"
        std::function<std::int32_t(const std::string& url, const std::string& user, const std::string& password)>
            mountURL;                                                      // NetworkMounter::mountURLSync
        std::function<bool(const platform::MountedVolume&)> unmount;      // the workspace's unmount
        std::function<bool(const std::string& url)> openURL;              // the workspace's opener
        std::function<OutsideClickHold()> takeOutsideClickHold;            // the delegate's holds
        std::function<platform::OperatingSystemVersion()> osVersion;
        std::function<std::string()> nfsReadAhead;                         // the engine's value
        std::function<bool(const std::string& name)> enableSpotlight;     // SpotlightController
        // The same for the web page's request, which reports a failure once itself: none when
        // indexing is on, else the reason. Without it, enableSpotlight is used.
        std::function<std::optional<std::string>(const std::string& name)> enableSpotlightExplained;
        std::function<bool(const std::string& name)> disableSpotlight;
        std::shared_ptr<platform::NotificationCenter> notificationCenter;  // the status-label notice

        static Environment system();
    };

    static constexpr const char* kSmbUtil = "/usr/bin/smbutil";
    static constexpr const char* kShowmount = "/usr/bin/showmount";
    static constexpr const char* kMdutil = "/usr/bin/mdutil";

    static Shares& shared();

    // The environment every operation uses; tests replace it (and put the system's back).
    static std::shared_ptr<const Environment> environment();
    static void setEnvironment(Environment environment);

    std::shared_ptr<platform::WebView> webview() const { return sender_.webview(); }
    void setWebview(std::shared_ptr<platform::WebView> webview) { sender_.setWebview(std::move(webview)); }

    // The latest listing's list; none before the first listing.
    std::optional<std::vector<std::shared_ptr<Share>>> allShares() const;
    void setAllShares(std::optional<std::vector<std::shared_ptr<Share>>> shares);

    // ---- listing (caller's thread; runs the tools) ----
    static std::vector<std::shared_ptr<Share>> getAllShares();
    static std::optional<std::vector<std::string>> getSmbShareNames();
    static std::vector<std::string> getNfsExports();
    static std::vector<std::string> mountedVolumeNames();
    // The SMB names (as GVfs folds them) and NFS names that a mounted volume bears, each once.
    static std::vector<std::string> mountedShareNames(const std::vector<std::string>& smbNames,
                                                      const std::vector<std::string>& nfsNames);
    // The stored automount list; none when absent or not a list. Elements that are not
    // dictionaries of texts are skipped (logged).
    static std::optional<std::vector<AutoMountShare>> getAutomounts();

    // smbutil view's table: the disk shares' names, whole, in order (one pass).
    static std::vector<std::string> parseSmbView(const std::string& output);
    // showmount -e's lines: each export's path without a leading "/mnt/", in order.
    static std::vector<std::string> parseExports(const std::string& output);
    // A share name must be one path component.
    static bool isUsableName(const std::string& name);

    // ---- front end ----
    // Logs, lists on a new serial queue "shares" and sends setShares; returns at once.
    static void syncFrontEnd();
    // The call text: setShares('<compact JSON array of the front-end forms>');
    static std::string setSharesCall(const std::vector<std::shared_ptr<Share>>& shares);
    // A fresh listing's first share of that name, else a new empty share.
    static std::shared_ptr<Share> findShare(const std::string& name);
    // A fresh listing's share that a request's share names: the same name and kind, and for NFS the
    // same export path (an SMB share and an NFS export may share a name). A request without a kind
    // is looked up by name alone. Else a new empty share.
    static std::shared_ptr<Share> findShare(const Share& requested);

    // ---- workspace observers (main thread) ----
    void shareWasMounted(const platform::Notification& notification);
    void shareWasUnMounted(const platform::Notification& notification);
    void shareWasRenamed(const platform::Notification& notification);

    // Log through the environment.
    static void log(const std::string& line);

private:
    Shares();
    void mark(const platform::Notification& notification);

    FrontEndSender sender_;
    mutable std::mutex mutex_;
    std::optional<std::vector<std::shared_ptr<Share>>> allShares_;
    std::vector<platform::Observation> observations_;
};

} // namespace vessamont
