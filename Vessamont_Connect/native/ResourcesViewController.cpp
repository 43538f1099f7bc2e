/*
 * Opens the server's admin page and the support pages in the browser and runs the update check,
 * reporting progress as status notifications that carry the pane's address as sender. The admin
 * click goes to a background queue, pings the server and then probes two pages over HTTP. The
 * update click registers an observer before it starts the check, and the first result takes that
 * registration away again. mutex_ guards the registration, because results may arrive on any
 * thread. Services outside the pane are reached through Environment, which background tasks copy.
 */
#include "Vessamont_Connect/native/ResourcesViewController.h"

#include <iostream>

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "KivoClientKit/OutsideAddresses.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/Dispatch.h"
#include "Vessamont_Connect/controls/AttributedTitle.h"
#include "Vessamont_Connect/controls/ButtonColumn.h"
#include "Vessamont_Connect/shell/AppUpdateChecks.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"
#include "Vessamont_Connect/shell/Notifications.h"

namespace vessamont {
namespace {

void post(const std::shared_ptr<platform::NotificationCenter>& center, const void* sender, const std::string& text) {
    center->post(kNotificationUpdateStatusLabel, sender, platform::UserInfo{{kUserInfoStatusLabel, text}});
}

} // namespace

// The notification centre and the three outside addresses are read once, here; the ping, the
// workspace, the log and the version are looked up each time their function is called. serverPages
// keeps its default values.
ResourcesViewController::Environment ResourcesViewController::Environment::system() {
    Environment environment;
    environment.notificationCenter = platform::NotificationCenter::defaultCenter();
    environment.pingServer = [] { return kivo::KivoServerCommunication::shared().pingSever(); };
    environment.request = [](platform::HttpClient::Request httpRequest, platform::HttpClient::Completion completion) {
        platform::HttpClient::getAsync(std::move(httpRequest), std::move(completion));
    };
    environment.openUrl = [](const std::string& url) { return platform::Workspace::shared().openURL(url); };
    environment.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    environment.supportChat = kivo::OutsideAddresses::supportChat();
    environment.supportPortal = kivo::OutsideAddresses::supportPortal();
    environment.downloadPage = kivo::OutsideAddresses::downloadPage();
    environment.shortVersion = [] { return platform::Bundle::main().infoValue("CFBundleShortVersionString"); };
    environment.makeUpdateManager = [] { return kivo::UpdateManager::make(); };
    return environment;
}

// updateManager_ is made from the member environment_, not from the parameter, which has been
// moved from by then. This relies on environment_ being declared before updateManager_ in the
// class.
ResourcesViewController::ResourcesViewController(Environment environment)
    : environment_(std::move(environment)), updateManager_(environment_.makeUpdateManager()) {
    VessaMontColors::installStyleSheet();
}

ResourcesViewController::~ResourcesViewController() {
    platform::Observation observation;
    {
        // The registration is only moved out under the lock and removed after it. remove waits for
        // a running handler, and that handler locks mutex_ itself, so removing while holding the
        // lock could leave both waiting for each other.
        std::lock_guard lock(mutex_);
        observation = std::move(updateObservation_);
    }
    // Waits for a result being handled on another thread.
    observation.remove();
}

std::shared_ptr<ResourcesViewController> ResourcesViewController::instantiate() {
    return MainStoryboard::storyboard().instantiateController<ResourcesViewController>("ResourcesViewController");
}

Gtk::Widget& ResourcesViewController::loadView() {
    ButtonColumn::layOut(view_, {&resouces, &supportChat, &supportPage, &checkForUpdates});
    resouces.signal_clicked().connect([this] { onOpenAdminClicked(); });
    supportChat.signal_clicked().connect([this] { onSupportChatClicked(); });
    supportPage.signal_clicked().connect([this] { onGoToSupportPageClicked(); });
    checkForUpdates.signal_clicked().connect([this] { onCheckForUpdatesClicked(); });
    view_.show_all();
    return view_;
}

void ResourcesViewController::viewDidLoad() {
    for (KivoButton* button : {&resouces, &supportPage, &checkForUpdates, &supportChat}) {
        button->addHoverArea();
    }
    for (KivoButton* button : {&resouces, &supportPage, &checkForUpdates, &supportChat}) {
        setAttributedTitle(*button, VessaMontColors::gray85(), TitleAlignment::centred);
    }
    resouces.set_tooltip_text("Open your server's login page to access the server configuration in your web browser");
    supportChat.set_tooltip_text("Open a chat in your web browser with the support team");
    supportPage.set_tooltip_text("Open the Vessamont suppport page in your web browser");
    checkForUpdates.set_tooltip_text("Check if Vessamont is up to date");
}

void ResourcesViewController::viewDidAppear() { postStatus(""); }

void ResourcesViewController::postStatus(const std::string& text) const {
    post(environment_.notificationCenter, this, text);
}

void ResourcesViewController::onOpenAdminClicked() {
    // The ping blocks, so the sequence leaves the main thread at once. The task has its own copy
    // of the environment, which keeps the notification centre and the functions alive after the
    // pane is gone.
    platform::DispatchQueue::global(platform::QualityOfService::userInteractive)
        ->async([environment = environment_, sender = static_cast<const void*>(this)] {
            loadAdminPage(environment, sender);
        });
}

// Tries the manager page first and the fallback login page second, each step starting only from
// the outcome of the one before. For example, a manager page answering 404 leads to the fallback
// request, and a 200 there opens the fallback page in the browser. A failed ping ends the sequence
// before any request.
void ResourcesViewController::loadAdminPage(const Environment& environment, const void* sender) {
    post(environment.notificationCenter, sender, "Checking for server");
    environment.log("LOAD ADMIN: begin check update");
    if (!environment.pingServer()) {
        environment.log("LOAD ADMIN: Server not found");
        post(environment.notificationCenter, sender, "Server unreachable cannot load admin page");
        return;
    }
    environment.log("LOAD ADMIN: server found checking update");
    platform::HttpClient::Request admin{environment.serverPages.managerPage};
    admin.allowPlainHttp = true; // the server's own page on the local network
    // The completion runs later on another thread, after this function has returned, so it
    // captures the environment by value; the reference parameter could be dangling by then.
    environment.request(admin, [environment](const platform::HttpResponse& response) {
        environment.log("LOAD ADMIN: completionhandler");
        // The status code is looked at only when there is a body. A missing answer also skips the
        // fallback, which is meant for a server that did answer, but with a code other than 200.
        if (!response.body) {
            return; // no answer: nothing more
        }
        environment.log("LOAD ADMIN: status code " + std::to_string(response.statusCode));
        if (response.statusCode == 200) {
            environment.log("LOAD ADMIN: HTTP Responce 200");
            // The request served only as a probe: its body is discarded and the browser loads the
            // same address itself.
            environment.openUrl(environment.serverPages.managerPage);
            return;
        }
        environment.log("LOAD ADMIN: Fall back on fennestra url");
        platform::HttpClient::Request fallback{environment.serverPages.fallbackLoginPage};
        fallback.allowPlainHttp = true;
        environment.request(fallback, [environment](const platform::HttpResponse& answer) {
            environment.log("LOAD ADMIN: completionhandler");
            // The last attempt: any other outcome opens nothing.
            if (answer.body && answer.statusCode == 200) {
                environment.log("LOAD ADMIN: HTTP Responce 200");
                environment.openUrl(environment.serverPages.fallbackLoginPage);
            }
        });
    });
}

void ResourcesViewController::onSupportChatClicked() { environment_.openUrl(environment_.supportChat); }

void ResourcesViewController::onGoToSupportPageClicked() { environment_.openUrl(environment_.supportPortal); }

void ResourcesViewController::onCheckForUpdatesClicked() {
    postStatus("Checking for updates");
    {
        // The lock covers both the test and the registration, so a result arriving on another
        // thread right after addObserver waits until updateObservation_ is set. It is released
        // before startCheck, because a result posted during that call would lock mutex_ again on
        // the same thread.
        std::lock_guard lock(mutex_);
        // One check at a time: a click while one waits adds no second check or registration.
        if (updateObservation_.active()) {
            return;
        }
        // The null sender accepts results from any update manager, not just from this pane's own.
        updateObservation_ = environment_.notificationCenter->addObserver(
            updateManager_->kUpdateNotification, nullptr,
            [this](const platform::Notification& notification) { didRecieveCheckForUpdateNotification(notification); });
    }
    const auto shortVersion = environment_.shortVersion();
    if (!shortVersion) {
        return; // no check; the registration waits for the next result any manager posts
    }
    AppUpdateChecks::startCheck(*updateManager_, *shortVersion);
}

// Handles one result per registration. When two results arrive together on different threads, the
// first to get the lock takes the registration and the second finds it inactive and returns.
void ResourcesViewController::didRecieveCheckForUpdateNotification(const platform::Notification& notification) {
    platform::Observation registration;
    {
        std::lock_guard lock(mutex_);
        if (!updateObservation_.active()) {
            return; // another result already took this click's registration
        }
        registration = std::move(updateObservation_);
    }
    // Removed outside the lock, for the same reason as in the destructor.
    registration.remove();

    const auto* status = platform::userInfoValue<kivo::UpdateManager::UpdateStatus>(
        notification.userInfo, updateManager_->kUpdateManagerStatusNotificaitonUserInfoKey);
    // A result without a readable status ends here, with the registration already used up, so the
    // next click can start a new check.
    if (status == nullptr) {
        return;
    }
    // Capturing this local by value copies the whole Environment, although it is a reference here.
    // Naming environment_ in the lambdas instead would capture this and tie the queued tasks to
    // the pane's lifetime.
    const Environment& environment = environment_;
    const void* sender = this;
    switch (*status) {
    case kivo::UpdateManager::UpdateStatus::unreachableServer:
        environment.log("ERROR background update cannot reach the udpate server");
        // Without a text the status would stay "Checking for updates".
        postStatus(std::string(kivo::UpdateManager::rawValue(*status)));
        break;
    case kivo::UpdateManager::UpdateStatus::updateAvailable:
        platform::DispatchQueue::global(platform::QualityOfService::userInteractive)->async([environment, sender] {
            post(environment.notificationCenter, sender, "Update available opening download page");
            environment.openUrl(environment.downloadPage);
        });
        break;
    case kivo::UpdateManager::UpdateStatus::updateNotAvailable:
        platform::DispatchQueue::global(platform::QualityOfService::userInteractive)->async([environment, sender] {
            post(environment.notificationCenter, sender, "You have the current version of Vessamont App");
        });
        break;
    }
}

// Only "gotoSupportLogin" acts, by opening the support portal; the other names just print a line.
// The name is written as a JSON string, so quotes and control characters in it are escaped:
// checkForUpdates with an empty object gives name: "checkForUpdates" body: {}.
void ResourcesViewController::userContentController(const std::string& name, const nlohmann::json& body) {
    std::cout << "RESOURCE message received <ScriptMessage name: " << nlohmann::json(name).dump()
              << " body: " << body.dump() << ">\n";
    if (name == "gotoAdminPage") {
        std::cout << "goto admin page\n";
    } else if (name == "gotoSupportLogin") {
        std::cout << "goto support login\n";
        environment_.openUrl(environment_.supportPortal);
    } else if (name == "gotoVideoTutorials") {
        std::cout << "goto video tutorials\n";
    } else if (name == "checkForUpdates") {
        std::cout << "check for updates\n";
    } else {
        std::cout << "do nothing\n";
    }
    // The lines end in a plain newline, which need not flush, so they are pushed out here
    // together.
    std::cout.flush();
}

} // namespace vessamont
