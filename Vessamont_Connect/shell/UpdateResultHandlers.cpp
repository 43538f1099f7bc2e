/*
 * Turns update-check results, which arrive as notifications, into what the user sees and what
 * AppData keeps. A manual check raises the overlay, counts a pending request, observes the
 * manager's notification and starts the check; its result is answered on the work queue. The
 * automatic path is a separate observer that stores version and build or writes a log line,
 * without overlay or alert. mutex_ guards the pending count and both observations, because results
 * come in on the posting thread.
 */
#include "Vessamont_Connect/shell/UpdateResultHandlers.h"

#include <any>
#include <utility>

#include "KivoClientKit/Logger.h"
#include "KivoClientKit/OutsideAddresses.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/Bundle.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppLoader.h"
#include "Vessamont_Connect/shell/AppUpdateChecks.h"
#include "Vessamont_Connect/shell/MessageRouter.h"
#include "Vessamont_Connect/shell/Resources.h"

namespace vessamont {
namespace {

using Status = kivo::UpdateManager::UpdateStatus;

constexpr const char* kUnreachableLogLine = "ERROR background update cannot reach the udpate server";

// The "status" of a result: none without one; unreachable for a value of another type.
std::optional<Status> statusOf(const platform::Notification& notification, bool* present) {
    const auto entry = notification.userInfo.find("status");
    *present = entry != notification.userInfo.end();
    if (!*present) {
        return std::nullopt;
    }
    // The pointer form of any_cast gives null for another type instead of throwing. The caller
    // then sees present as true with an empty status, which both handlers treat like an
    // unreachable server.
    const auto* status = std::any_cast<Status>(&entry->second);
    return status != nullptr ? std::optional<Status>(*status) : std::nullopt;
}

} // namespace

UpdateResultHandlers::Environment UpdateResultHandlers::Environment::system() {
    Environment environment;
    environment.notificationCenter = platform::NotificationCenter::defaultCenter();
    // Fetched through a function, so Resources::shared() is called when a manual check runs and
    // not while this environment is built.
    environment.updateManager = [] { return Resources::shared().updateManager(); };
    environment.shortVersion = [] { return platform::Bundle::main().infoValue("CFBundleShortVersionString"); };
    environment.openUrl = [](const std::string& url) { return platform::Workspace::shared().openURL(url); };
    environment.downloadArticle = kivo::OutsideAddresses::knowledgeBaseDownload();
    environment.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    environment.setUpdateVersion = &AppData::setUpdateVersion;
    environment.setUpdateBuild = &AppData::setUpdateBuild;
    environment.alert = &Alert::shared();
    environment.loader = &AppLoader::shared();
    environment.workQueue = platform::DispatchQueue::global(platform::QualityOfService::userInteractive);
    return environment;
}

// The constructor is private, which rules out std::make_shared. Shared ownership is required,
// since the observers and the message handler are built from weak_from_this(), which is empty for
// an object no shared_ptr owns.
std::shared_ptr<UpdateResultHandlers> UpdateResultHandlers::make(Environment environment) {
    return std::shared_ptr<UpdateResultHandlers>(new UpdateResultHandlers(std::move(environment)));
}

UpdateResultHandlers::UpdateResultHandlers(Environment environment) : environment_(std::move(environment)) {}

UpdateResultHandlers::~UpdateResultHandlers() {
    manualObservation_.remove();
    automaticObservation_.remove();
}

// Counts the request and registers the observer before the check starts, so a quick result is not
// missed. A second request made while one is pending raises the count to 2 and reuses the
// observer.
void UpdateResultHandlers::checkForUpdates() {
    environment_.log("Home: checkForUpdates()");
    environment_.loader->showAppLoader("Checking for updates", "Please wait a moment...");
    const auto manager = environment_.updateManager();
    {
        std::lock_guard lock(mutex_);
        ++pendingManualRequests_;
        if (!manualObservation_.active()) {
            // A strong pointer here would let the notification centre keep this object alive, and
            // its destructor, which removes the observer, would not run.
            std::weak_ptr<UpdateResultHandlers> weak = weak_from_this();
            manualObservation_ = environment_.notificationCenter->addObserver(
                manager->kUpdateNotification, nullptr, [weak](const platform::Notification& notification) {
                    if (const auto self = weak.lock()) {
                        self->didRecieveManualCheckForUpdateNotification(notification);
                    }
                });
        }
    }
    const auto version = environment_.shortVersion();
    if (!version) {
        return;
    }
    AppUpdateChecks::startCheck(*manager, *version);
}

void UpdateResultHandlers::didRecieveManualCheckForUpdateNotification(const platform::Notification& notification) {
    // Each result answers one pending request; with none left, nothing listens any more.
    platform::Observation finished;
    {
        // With two requests pending, the first result takes the count from 2 to 1 and keeps the
        // observer; the second takes it to 0 and moves the observer out. Removal waits until the
        // lock is released, because another posting thread may be inside this handler waiting for
        // mutex_.
        std::lock_guard lock(mutex_);
        if (pendingManualRequests_ == 0) {
            return;
        }
        if (--pendingManualRequests_ == 0) {
            finished = std::move(manualObservation_);
        }
    }
    finished.remove();

    bool present = false;
    const auto status = statusOf(notification, &present);
    if (!present) {
        return;
    }
    // The lambdas below capture this reference by value, which copies the whole Environment. The
    // queued work therefore does not need this object to be alive, but the Alert and AppLoader
    // behind the copied pointers must be.
    const Environment& environment = environment_;
    if (status == Status::updateAvailable) {
        environment.workQueue->async([environment] {
            environment.loader->showAppLoader("Update available. Opening download page", "Please wait a moment...");
            environment.openUrl(environment.downloadArticle);
            environment.loader->hideAppLoader();
        });
    } else if (status == Status::updateNotAvailable) {
        environment.workQueue->async([environment] {
            environment.loader->showAppLoader("You have the lastest version.", "");
            environment.loader->hideAppLoader();
        });
    } else {
        // Also reached when the status had another type: an empty optional equals neither value
        // tested above.
        environment.log(kUnreachableLogLine);
        // The request's overlay comes down and the user learns why.
        environment.workQueue->async([environment] {
            environment.loader->hideAppLoader();
            environment.alert->showError(
                std::string(kivo::UpdateManager::rawValue(Status::unreachableServer)));
        });
    }
}

// Call this on an object from make(). Registration happens before the lock is taken, and a result
// arriving in between is handled normally because the automatic handler does not use mutex_.
void UpdateResultHandlers::startObservingAutomaticResults() {
    std::weak_ptr<UpdateResultHandlers> weak = weak_from_this();
    auto observation = environment_.notificationCenter->addObserver(
        "kUpdateNotification", nullptr, [weak](const platform::Notification& notification) {
            if (const auto self = weak.lock()) {
                self->didRecieveAutomaticCheckForUpdateNotification(notification);
            }
        });
    std::lock_guard lock(mutex_);
    automaticObservation_ = std::move(observation);
}

void UpdateResultHandlers::didRecieveAutomaticCheckForUpdateNotification(const platform::Notification& notification) {
    bool present = false;
    const auto status = statusOf(notification, &present);
    // No status or no newer version ends here silently. What is left is either an available update
    // or a failure, and an empty status counts as a failure.
    if (!present || status == Status::updateNotAvailable) {
        return;
    }
    if (status != Status::updateAvailable) {
        environment_.log(kUnreachableLogLine);
        return;
    }
    // Version and build are stored independently; if one is absent or not a string, its setter is
    // not called.
    if (const auto* version = platform::userInfoValue<std::string>(notification.userInfo, "version")) {
        environment_.setUpdateVersion(*version);
    }
    if (const auto* build = platform::userInfoValue<std::string>(notification.userInfo, "build")) {
        environment_.setUpdateBuild(*build);
    }
}

void UpdateResultHandlers::registerMessages(MessageRouter& router) {
    // The router may keep its handler longer than this object lives; the message then does
    // nothing.
    std::weak_ptr<UpdateResultHandlers> weak = weak_from_this();
    router.setHandler("checkForUpdates", [weak](const MessageRouter::Body&) {
        if (const auto self = weak.lock()) {
            self->checkForUpdates();
        }
    });
}

} // namespace vessamont
