#pragma once
// The application's own update checks: one at launch and one every 24 hours, an empty status text
// every 8 seconds, and the desktop notification offering the download when a newer build exists.
// The timers are made and fire on the main loop; the notification is handled on the main thread,
// whichever thread delivers the result.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KivoClientKit/UpdateManager.h"
#include "Platform/desktop/UserNotifications.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/Timer.h"
#include "Platform/runtime/TimerScheduler.h"

namespace vessamont {

class AppUpdateChecks : public std::enable_shared_from_this<AppUpdateChecks> {
public:
    static constexpr std::chrono::milliseconds kCheckInterval{86'400'000};
    static constexpr std::chrono::milliseconds kClearStatusInterval{8'000};
    static constexpr const char* kUserNotificationIdentifier = "updateUserNotification";

    struct Environment {
        std::shared_ptr<platform::TimerScheduler> scheduler;
        std::shared_ptr<platform::NotificationCenter> notificationCenter;
        std::shared_ptr<kivo::UpdateManager> updateManager;
        std::shared_ptr<platform::UserNotifications> userNotifications;
        std::function<std::optional<std::string>()> shortVersion;
        std::function<bool(const std::string& url)> openUrl;
        std::string downloadArticle;
        std::function<void(const std::string& line)> log;
        std::shared_ptr<platform::DispatchQueue> workQueue; // where checks and status posts are made
        std::shared_ptr<platform::DispatchQueue> mainQueue;

        // The main loop, the default centres, the application's info values, the workspace, the
        // knowledge-base download article, the debug log and a background global queue.
        static Environment system();
    };

    // `statusSender` is the object of the status-text posts (the application's delegate). Queued
    // work and timers hold the object only weakly.
    static std::shared_ptr<AppUpdateChecks> make(Environment environment, const void* statusSender);
    ~AppUpdateChecks();
    AppUpdateChecks(const AppUpdateChecks&) = delete;
    AppUpdateChecks& operator=(const AppUpdateChecks&) = delete;

    const std::shared_ptr<kivo::UpdateManager>& updateManager() const { return environment_.updateManager; }

    // Main thread. Clicks on the update notification reach userNotificationCenterDidActivate.
    void becomeUserNotificationDelegate();
    void setUpCheckUpdatesTimer();
    void setUpClearStatusLabelTimer();
    // Return at once; the work runs on the work queue.
    void clearStatusLabel();
    void updateStatusLabel(const std::string& text);
    void checkForUpdates();

    // Any thread.
    void didRecieveCheckForUpdateNotification(const platform::Notification& notification);
    // Main thread.
    void showUpdateNotification();
    void userNotificationCenterDidActivate(const platform::UserNotification& notification,
                                           platform::UserNotificationActivation activation);
    // Termination: results are no longer handled.
    void stopObservingResults();

    // Starts the check that fits the application's short version: the pre-1.0.4 check for exactly
    // "1.0.3", "1.0.2", "1.0.1" or "1.0.0", otherwise the build check with "vtmacbuild".
    static void startCheck(kivo::UpdateManager& manager, const std::string& shortVersion);

private:
    AppUpdateChecks(Environment environment, const void* statusSender);
    void postStatusLabel(const std::string& text);

    const Environment environment_;
    const void* const statusSender_;
    std::mutex mutex_;
    platform::Timer checkUpdatesTimer_;
    platform::Timer clearStatusLabelTimer_;
    platform::Observation resultObservation_;
};

} // namespace vessamont
