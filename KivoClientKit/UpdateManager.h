#pragma once
// Asks the update manifest whether a newer build of the application exists and announces the
// answer as the notification "kUpdateNotification" (user info "status": an UpdateStatus). It never
// downloads or installs anything.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/runtime/NotificationCenter.h"
#include "Platform/web/HttpClient.h"

namespace kivo {

class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
public:
    // Keys of the manifest.
    enum class ApplicationNameKey {
        vessamont,        // "vtmacbuild": the newest build number
        vessamontPre_104, // "vtmac": the newest short version
    };
    enum class UpdateStatus {
        unreachableServer,  // "Cannot reach the update server"
        updateAvailable,    // "Update available"
        updateNotAvailable, // "No update available"
    };

    static std::string_view rawValue(ApplicationNameKey key);
    static std::optional<ApplicationNameKey> applicationNameKey(std::string_view rawValue);
    static std::string_view rawValue(UpdateStatus status);
    static std::optional<UpdateStatus> updateStatus(std::string_view rawValue);

    // Where a check looks: the manifest's address, the application's info values
    // ("CFBundleVersion", "CFBundleShortVersionString") and the centre it posts on.
    struct Environment {
        std::string manifestUrl;
        std::function<std::optional<std::string>(const std::string& key)> infoValue;
        std::shared_ptr<platform::NotificationCenter> notificationCenter;
    };

    // The application's manager: the update host setting, the main bundle, the default centre.
    static std::shared_ptr<UpdateManager> make();
    static std::shared_ptr<UpdateManager> make(Environment environment);

    const std::string kUpdateNotification = "kUpdateNotification";
    const std::string kUpdateManagerStatusNotificaitonUserInfoKey = "status";

    // Both return at once; the answer is posted later from the request's completion thread, with
    // this manager as the sender. A running check keeps its manager alive.
    void checkUpdateAvailableForKey(const std::string& key);
    void checkUpdateAvailableForVessamont_pre_104();

    // The manifest's text entries; none (after posting unreachableServer) when it cannot be used.
    std::optional<std::map<std::string, std::string>> usableManifest(const platform::HttpResponse& response);

    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

private:
    explicit UpdateManager(Environment environment);

    void completeKeyedCheck(const std::string& key, const platform::HttpResponse& response);
    void completePre104Check(const platform::HttpResponse& response);
    void post(UpdateStatus status, std::optional<std::string> version = std::nullopt,
              std::optional<std::string> build = std::nullopt);
    platform::HttpClient::Request manifestRequest() const;

    const Environment environment_;
};

} // namespace kivo
