/*
 * Runs the update checks and turns their results into a status text and a desktop notification.
 * checkForUpdates reads the version on the work queue and asks the update manager; the answer
 * comes back separately, as a posted notification, to didRecieveCheckForUpdateNotification. If it
 * reports a newer build, the status text is posted on the delivering thread and the desktop
 * notification is shown from the main queue. setUpCheckUpdatesTimer has to run before the first
 * check, because it also registers the result observer. Callbacks hold the object weakly and do
 * nothing once it is gone.
 */
#include "Vessamont_Connect/shell/AppUpdateChecks.h"

#include <utility>

#include "KivoClientKit/Logger.h"
#include "KivoClientKit/OutsideAddresses.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/Bundle.h"
#include "Vessamont_Connect/shell/KivoInterfaceStrings.h"
#include "Vessamont_Connect/shell/Notifications.h"

namespace vessamont {
namespace {

constexpr const char* kUnreachableLogLine = "ERROR background update cannot reach the udpate server";

} // namespace

AppUpdateChecks::Environment AppUpdateChecks::Environment::system() {
    Environment environment;
    environment.scheduler = platform::TimerScheduler::mainLoop();
    environment.notificationCenter = platform::NotificationCenter::defaultCenter();
    environment.updateManager = kivo::UpdateManager::make();
    environment.userNotifications = platform::UserNotifications::defaultCenter();
    environment.shortVersion = [] { return platform::Bundle::main().infoValue("CFBundleShortVersionString"); };
    environment.openUrl = [](const std::string& url) { return platform::Workspace::shared().openURL(url); };
    environment.downloadArticle = kivo::OutsideAddresses::knowledgeBaseDownload();
    environment.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    environment.workQueue = platform::DispatchQueue::global(platform::QualityOfService::background);
    environment.mainQueue = platform::DispatchQueue::main();
    return environment;
}

// The constructor is private, so make_shared cannot reach it. A shared_ptr has to own the object:
// without one weak_from_this is empty, and timers, observers and queued work would all find
// nothing to call.
std::shared_ptr<AppUpdateChecks> AppUpdateChecks::make(Environment environment, const void* statusSender) {
    return std::shared_ptr<AppUpdateChecks>(new AppUpdateChecks(std::move(environment), statusSender));
}

AppUpdateChecks::AppUpdateChecks(Environment environment, const void* statusSender)
    : environment_(std::move(environment)), statusSender_(statusSender) {}

// Jobs still queued need no cancelling: they hold weak pointers, and lock gives null from here on.
AppUpdateChecks::~AppUpdateChecks() {
    resultObservation_.remove();
    checkUpdatesTimer_.invalidate();
    clearStatusLabelTimer_.invalidate();
}

void AppUpdateChecks::startCheck(kivo::UpdateManager& manager, const std::string& shortVersion) {
    for (const char* old : {"1.0.3", "1.0.2", "1.0.1", "1.0.0"}) {
        if (shortVersion == old) {
            manager.checkUpdateAvailableForVessamont_pre_104();
            return;
        }
    }
    manager.checkUpdateAvailableForKey(
        std::string(kivo::UpdateManager::rawValue(kivo::UpdateManager::ApplicationNameKey::vessamont)));
}

void AppUpdateChecks::becomeUserNotificationDelegate() {
    std::weak_ptr<AppUpdateChecks> weak = weak_from_this();
    environment_.userNotifications->setActivationHandler(
        [weak](const platform::UserNotification& notification, platform::UserNotificationActivation activation) {
            if (const auto self = weak.lock()) {
                self->userNotificationCenterDidActivate(notification, activation);
            }
        });
}

void AppUpdateChecks::setUpCheckUpdatesTimer() {
    std::weak_ptr<AppUpdateChecks> weak = weak_from_this();
    std::lock_guard lock(mutex_);
    // A second call replaces the running timer, where two would check twice per interval. This
    // method starts no check itself; a check at launch is the caller's own call to
    // checkForUpdates.
    checkUpdatesTimer_.invalidate();
    // Registered before the first check starts, so its result is not missed.
    resultObservation_ = environment_.notificationCenter->addObserver(
        environment_.updateManager->kUpdateNotification, nullptr, [weak](const platform::Notification& notification) {
            if (const auto self = weak.lock()) {
                self->didRecieveCheckForUpdateNotification(notification);
            }
        });
    checkUpdatesTimer_ = environment_.scheduler->schedule(kCheckInterval, true, [weak] {
        if (const auto self = weak.lock()) {
            self->checkForUpdates();
        }
    });
}

void AppUpdateChecks::setUpClearStatusLabelTimer() {
    std::weak_ptr<AppUpdateChecks> weak = weak_from_this();
    std::lock_guard lock(mutex_);
    clearStatusLabelTimer_.invalidate();
    // The timer runs on its own beat and is not restarted by a new text. A text posted 7 seconds
    // after one tick is therefore cleared about 1 second later, not after a full 8.
    clearStatusLabelTimer_ = environment_.scheduler->schedule(kClearStatusInterval, true, [weak] {
        if (const auto self = weak.lock()) {
            self->clearStatusLabel();
        }
    });
}

void AppUpdateChecks::postStatusLabel(const std::string& text) {
    environment_.notificationCenter->post(kNotificationUpdateStatusLabel, statusSender_,
                                          platform::UserInfo{{kUserInfoStatusLabel, text}});
}

// Posts the empty text itself, since updateStatusLabel drops empty texts.
void AppUpdateChecks::clearStatusLabel() {
    std::weak_ptr<AppUpdateChecks> weak = weak_from_this();
    environment_.workQueue->async([weak] {
        if (const auto self = weak.lock()) {
            self->postStatusLabel("");
        }
    });
}

void AppUpdateChecks::updateStatusLabel(const std::string& text) {
    std::weak_ptr<AppUpdateChecks> weak = weak_from_this();
    environment_.workQueue->async([weak, text] {
        const auto self = weak.lock();
        // An empty text is ignored, so a caller with nothing to say does not wipe the text on
        // show.
        if (self && !text.empty()) {
            self->postStatusLabel(text);
        }
    });
}

void AppUpdateChecks::checkForUpdates() {
    std::weak_ptr<AppUpdateChecks> weak = weak_from_this();
    environment_.workQueue->async([weak] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto version = self->environment_.shortVersion();
        // Without a version no check can be chosen, so none starts and no result will follow.
        if (version) {
            startCheck(*self->environment_.updateManager, *version);
        }
    });
}

void AppUpdateChecks::didRecieveCheckForUpdateNotification(const platform::Notification& notification) {
    const auto entry = notification.userInfo.find(environment_.updateManager->kUpdateManagerStatusNotificaitonUserInfoKey);
    // A notification without the status key is ignored, with no log line.
    if (entry == notification.userInfo.end()) {
        return;
    }
    // The pointer form of any_cast gives null for a value of another type where the reference form
    // would throw. Such a value is handled like an unreachable server: logged, with nothing shown.
    const auto* status = std::any_cast<kivo::UpdateManager::UpdateStatus>(&entry->second);
    if (status == nullptr || *status == kivo::UpdateManager::UpdateStatus::unreachableServer) {
        environment_.log(kUnreachableLogLine);
        return;
    }
    // Other statuses end here, leaving the status text and any listed notification as they are.
    if (*status != kivo::UpdateManager::UpdateStatus::updateAvailable) {
        return;
    }
    postStatusLabel(KivoInterfaceStrings::newerVersionAvailable());
    std::weak_ptr<AppUpdateChecks> weak = weak_from_this();
    // The result may arrive on any thread, but the desktop notification belongs to the main one.
    // Removing and delivering share one job, so the old entry is gone before the new one is added.
    environment_.mainQueue->async([weak] {
        if (const auto self = weak.lock()) {
            // At most one update notification stays listed.
            self->environment_.userNotifications->removeAllDeliveredNotifications();
            self->showUpdateNotification();
        }
    });
}

void AppUpdateChecks::showUpdateNotification() {
    platform::UserNotification notification;
    notification.identifier = kUserNotificationIdentifier;
    notification.title = "Vessamont Update Available";
    notification.informativeText = KivoInterfaceStrings::downloadLatestVersion();
    notification.playsDefaultSound = true;
    notification.hasActionButton = true;
    notification.actionButtonTitle = "Update";
    environment_.userNotifications->deliver(notification);
}

void AppUpdateChecks::userNotificationCenterDidActivate(const platform::UserNotification& notification,
                                                        platform::UserNotificationActivation activation) {
    (void)notification;
    // Only the action button opens the download article; other activations, such as a click on the
    // body, do nothing.
    if (activation == platform::UserNotificationActivation::actionButtonClicked) {
        environment_.openUrl(environment_.downloadArticle);
    }
}

void AppUpdateChecks::stopObservingResults() {
    platform::Observation observation;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock and removed after it is released, so mutex_ is not held while
        // the notification centre works. A second call moves out an empty observation.
        observation = std::move(resultObservation_);
    }
    observation.remove();
}

} // namespace vessamont
