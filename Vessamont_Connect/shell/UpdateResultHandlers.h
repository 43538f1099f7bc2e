#pragma once
// The front end's side of the update checks: the manual check the front end asks for (overlay up,
// check started, one reaction per request: the download page, "You have the lastest version." or
// the error) and the automatic handler that keeps the newest version and build of every check.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KivoClientKit/UpdateManager.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/NotificationCenter.h"

namespace vessamont {

class Alert;
class AppLoader;
class MessageRouter;

class UpdateResultHandlers : public std::enable_shared_from_this<UpdateResultHandlers> {
public:
    struct Environment {
        std::shared_ptr<platform::NotificationCenter> notificationCenter;
        // The manager manual checks run on (Resources' own).
        std::function<std::shared_ptr<kivo::UpdateManager>()> updateManager;
        std::function<std::optional<std::string>()> shortVersion;
        std::function<bool(const std::string& url)> openUrl;
        std::string downloadArticle;
        std::function<void(const std::string& line)> log;
        std::function<void(std::string)> setUpdateVersion;
        std::function<void(std::string)> setUpdateBuild;
        Alert* alert = nullptr;
        AppLoader* loader = nullptr;
        std::shared_ptr<platform::DispatchQueue> workQueue; // where a manual answer is given

        // The default centre, Resources' manager, the application's short version, the workspace,
        // the knowledge-base download article, the debug log, AppData, the shared Alert and
        // AppLoader, and a user-interactive global queue.
        static Environment system();
    };

    static std::shared_ptr<UpdateResultHandlers> make(Environment environment);
    ~UpdateResultHandlers();
    UpdateResultHandlers(const UpdateResultHandlers&) = delete;
    UpdateResultHandlers& operator=(const UpdateResultHandlers&) = delete;

    // The front end's "checkForUpdates" (main thread).
    void checkForUpdates();
    // Registers the automatic handler, for the results of every manager.
    void startObservingAutomaticResults();

    // Any thread: the posting one.
    void didRecieveManualCheckForUpdateNotification(const platform::Notification& notification);
    void didRecieveAutomaticCheckForUpdateNotification(const platform::Notification& notification);

    // Plugs "checkForUpdates" into the router.
    void registerMessages(MessageRouter& router);

private:
    explicit UpdateResultHandlers(Environment environment);

    const Environment environment_;
    std::mutex mutex_;
    std::size_t pendingManualRequests_ = 0;
    platform::Observation manualObservation_;
    platform::Observation automaticObservation_;
};

} // namespace vessamont
