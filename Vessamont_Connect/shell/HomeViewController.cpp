/*
 * Hosts the front end's page and joins it to the application: messages from the page go through
 * router_ to native code, and native state goes back as script calls. The constructor installs the
 * handlers and volume observers, viewDidLoad waits for the web server, and onWebServerStarted
 * connects the web view and loads the page. The end of that load, good or bad, starts volume
 * monitoring. Device and volume events schedule delayed refreshes. bridgeSetUp_ and
 * followingVolumes_ keep their steps from running twice.
 */
#include "Vessamont_Connect/shell/HomeViewController.h"

#include <gtkmm/widget.h>

#include <algorithm>
#include <iostream>
#include <utility>

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "Platform/desktop/Application.h"
#include "Platform/network/Workspace.h"
#include "Platform/web/GtkWebView.h"
#include "Platform/web/ScriptCall.h"
#include "Vessamont_Connect/discovery/NetworkInterfaces.h"
#include "Vessamont_Connect/discovery/Setup.h"
#include "Vessamont_Connect/remote/RemoteAccess.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shares/Share.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shares/StartUp.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppDelegate.h"
#include "Vessamont_Connect/shell/AppLoader.h"
#include "Vessamont_Connect/shell/Notifications.h"
#include "Vessamont_Connect/shell/Reachability.h"
#include "Vessamont_Connect/shell/Resources.h"

namespace vessamont {
namespace {

// Used for the first load and for the reload after the content process ends.
constexpr auto kPageLoadTimeout = std::chrono::seconds(60);
constexpr int kViewWidth = 420;
constexpr int kViewHeight = 620;
constexpr const char* kNetworkPreferencePane = "/System/Library/PreferencePanes/Network.prefPane";
constexpr const char* kSettingNotSaved = "The setting could not be saved";

void log(const std::string& line) {
    kivo::Logger::shared().addTextToLogFile(line);
}

} // namespace

HomeViewController::Environment HomeViewController::defaultEnvironment() {
    Environment environment;
    environment.terminate = [] {
        // With no application object there is nothing to end, and the call does nothing.
        if (auto* application = platform::Application::shared()) {
            application->terminate();
        }
    };
    environment.openExternally = [](const std::string& url) { platform::Workspace::shared().openURL(url); };
    environment.openFile = [](const std::string& path) { return platform::Workspace::shared().openFile(path); };
    environment.networkSettingsPrograms = [] { return platform::Workspace::networkSettingsPrograms(); };
    environment.notificationCenter = platform::NotificationCenter::defaultCenter();
    environment.scheduler = platform::TimerScheduler::mainLoop();
    environment.makeDeviceWatcher = [] { return platform::PciDeviceWatcher::system(); };
    environment.refreshServices = [] { Setup::shared().refreshServices(); };
    environment.syncShares = [] { Shares::syncFrontEnd(); };
    environment.startUpRun = [] { StartUp::run(); };
    environment.workspaceCenter = platform::Workspace::shared().notificationCenter();
    environment.startVolumeMonitoring = [] { platform::Workspace::shared().startVolumeMonitoring(); };
    return environment;
}

std::shared_ptr<HomeViewController> HomeViewController::instantiate() {
    // Once the bridge is up, the application's one host is the home view: a second would show a
    // page that never loads and watch devices and volumes twice.
    if (AppDelegate* delegate = AppDelegate::shared()) {
        auto kept = std::dynamic_pointer_cast<HomeViewController>(delegate->homeViewController());
        // The cast gives null when the delegate holds no controller or one of another type. A
        // controller whose bridge is not up yet is not reused either; a new one is then made.
        if (kept && kept->isBridgeSetUp()) {
            return kept;
        }
    }
    // The share list's mount marks and the volume reactions follow the desktop's volume monitor,
    // which starts once the page has loaded (webViewDidFinish).
    (void)Shares::shared();
    // The grey of the popover, shown until the page paints.
    auto webview = std::make_shared<platform::GtkWebView>(0.2, 0.2, 0.2);
    // Has to be owned by a shared_ptr, because startWatchingDevices calls shared_from_this.
    auto controller = std::make_shared<HomeViewController>(std::move(webview), defaultEnvironment());
    // These handlers join router_ before the controller is returned, and so before
    // onWebServerStarted can let the page send messages.
    controller->installSettingsAndLinkHandlers(ServerOverridesUpdate::Environment::system(),
                                               UpdateResultHandlers::Environment::system());
    Setup::shared().registerMessages(controller->router());
    return controller;
}

// Separate from the constructor, so a controller can exist without these parts; viewDidLoad tests
// updateResults_ for that reason. The environments are passed in and moved to their owners.
void HomeViewController::installSettingsAndLinkHandlers(ServerOverridesUpdate::Environment overrides,
                                                        UpdateResultHandlers::Environment updates) {
    serverOverrides_ = std::make_unique<ServerOverridesUpdate>(std::move(overrides));
    serverOverrides_->registerMessages(router_);
    updateResults_ = UpdateResultHandlers::make(std::move(updates));
    updateResults_->registerMessages(router_);
    Resources::shared().registerMessages(router_);
}

HomeViewController::HomeViewController(std::shared_ptr<platform::ScriptableWebView> webview, Environment environment)
    : webview_(std::move(webview)), environment_(std::move(environment)) {
    // Comes first so that router_ has its handlers before anything outside can reach this object.
    installHandlers();
    // Without a workspace centre mounts and unmounts are not observed. With one, the observers are
    // in place long before followVolumes starts the monitoring, so its first events are received.
    if (environment_.workspaceCenter) {
        volumeObservations_.push_back(environment_.workspaceCenter->addObserver(
            platform::Workspace::kDidMountNotification, nullptr,
            [this](const platform::Notification& notification) { volumeDidMount(notification); }));
        volumeObservations_.push_back(environment_.workspaceCenter->addObserver(
            platform::Workspace::kDidUnmountNotification, nullptr,
            [this](const platform::Notification& notification) { volumeDidUnmount(notification); }));
    }
}

HomeViewController::~HomeViewController() = default;

Gtk::Widget& HomeViewController::loadView() {
    // The popover takes its size from this view.
    Gtk::Widget& view = *webview_->widget();
    view.set_size_request(kViewWidth, kViewHeight);
    return view;
}

void HomeViewController::viewDidLoad() {
    // Null unless installSettingsAndLinkHandlers was called.
    if (updateResults_) {
        updateResults_->startObservingAutomaticResults();
    }
    webServerStarted_ = environment_.notificationCenter->addObserver(
        kNotificationWebServerStarted, nullptr,
        [this](const platform::Notification& notification) { onWebServerStarted(notification); });
    startWatchingDevices();
}

void HomeViewController::viewDidAppear() {
    // Before the page has loaded this reaches an empty view and changes nothing. The engine is made
    // on the launch's queue (it runs a tool); until then no server has been found.
    const auto* engine = kivo::KivoServerCommunication::sharedIfMade();
    webview_->evaluateJavaScript(
        platform::ScriptCall::withBoolean("didFindServer", engine != nullptr && engine->serverFound()));
}

// Order matters here. The senders get the web view first, since they drop calls while they hold
// none; then come the navigation delegate, the origin limit and the message names. The load is
// last, so the page's first messages and its finish callback find everything in place.
void HomeViewController::onWebServerStarted(const platform::Notification& notification) {
    log("WebServer on started");
    // Set up once per launch: the names stay registered and the page stays loaded.
    if (bridgeSetUp_) {
        return;
    }
    const auto* url = platform::userInfoValue<std::string>(notification.userInfo, "url");
    // Returns before bridgeSetUp_ is set, so a later notification that does bring an address can
    // still do the setup.
    if (url == nullptr || url->empty()) {
        log("Home: the web server gave no address; the front end is not loaded");
        return;
    }
    // The view id is appended with no separator, so the url has to end in whatever must stand
    // before it. For the id "shares" the address is the url followed directly by "shares".
    const std::string address = *url + AppData::viewId();
    bridgeSetUp_ = true;

    // Every front-end sender gets the web view. Senders of later parts join this list.
    AppData::shared().setWebview(webview_);
    AppLoader::shared().setWebview(webview_);
    Alert::shared().setWebview(webview_);
    kivo::Logger::shared().setWebview(webview_);
    Resources::shared().setWebview(webview_);
    NetworkInterfaces::shared().setWebview(webview_);
    RemoteAccess::shared().setWebview(webview_);
    Shares::shared().setWebview(webview_);
    Setup::shared().setWebview(webview_);
    StartUp::shared().setWebview(webview_);

    webview_->setNavigationDelegate({[this] { webViewDidFinish(); },
                                     [this](const std::string& error) { webViewDidFail(error); },
                                     [this](const std::string& reason) { webContentProcessDidTerminate(reason); }});
    // The limit comes from the server's url, without the view id. openExternally is handed over
    // for addresses outside that origin.
    webview_->restrictToOriginOf(*url, environment_.openExternally);

    // Registers the router's whole list of names, not only those given a handler in
    // installHandlers, so a request without one still reaches router_.
    for (const auto& message : MessageRouter::messages()) {
        const std::string name(message.name);
        // The closure outlives this pass of the loop and therefore keeps its own copy of name.
        webview_->addScriptMessageHandler(name, [this, name](const nlohmann::json& body) { router_.route(name, body); });
    }

    // File access from file addresses stays off: the page comes over HTTP.
    pageAddress_ = address;
    // Returns before the page is there; webViewDidFinish or webViewDidFail reports how the load
    // ended.
    webview_->load(address, kPageLoadTimeout);
    kivo::Logger::shared().syncFrontEnd();
}

// Runs after each finished load, including a reload by webContentProcessDidTerminate. The start-up
// run is then repeated for the new page, while followVolumes returns at once the second time.
void HomeViewController::webViewDidFinish() {
    log("WKWebview did finish");
    if (environment_.startUpRun) {
        environment_.startUpRun();
    }
    followVolumes();
}

void HomeViewController::webViewDidFail(const std::string& error) {
    std::cout << "WEB VIEW DID FAIL " << error << std::endl;
    // Mounts and unmounts are followed even when the page could not be loaded.
    followVolumes();
}

void HomeViewController::followVolumes() {
    // About 140 ms of synchronous calls to the desktop's volume monitors: after the page, not before.
    if (followingVolumes_) {
        return;
    }
    // Set before the call, so a callback that arrives while monitoring starts cannot start it
    // again.
    followingVolumes_ = true;
    if (environment_.startVolumeMonitoring) {
        environment_.startVolumeMonitoring();
    }
}

// The web view, its delegate and its message names are kept, so only the page is loaded again.
// pageAddress_ carries the view id that was read when the bridge was set up.
void HomeViewController::webContentProcessDidTerminate(const std::string& reason) {
    log("WKWebview content process " + reason + "; reloading the page");
    webview_->load(pageAddress_, kPageLoadTimeout);
}

void HomeViewController::startWatchingDevices() {
    // A second viewDidLoad keeps the watcher that exists. Without a factory no devices are
    // watched.
    if (usbWatcher_ || !environment_.makeDeviceWatcher) {
        return;
    }
    // shared_from_this throws std::bad_weak_ptr if no shared_ptr owns the controller, so this
    // cannot be called from the constructor. The watcher gets only a weak pointer: the controller
    // owns the watcher, and a strong one would keep both alive for good.
    auto self = std::static_pointer_cast<HomeViewController>(shared_from_this());
    usbWatcher_ = std::make_unique<USBWatcher>(std::weak_ptr<USBWatcherDelegate>(self),
                                               environment_.makeDeviceWatcher());
    // The watcher is kept even when it cannot watch, so the attempt is not repeated; the log line
    // is the only sign.
    if (!usbWatcher_->isWatching()) {
        log("Home: PCI devices cannot be watched; arrivals and removals go unnoticed");
    }
}

void HomeViewController::deviceAdded(const std::string&) {
    // One alert stands for a burst of events, arrivals and removals together. If two devices
    // arrive quickly, the first shows the alert and clears the flag; the second shows none but
    // still flushes and schedules its own refresh. The first timer to fire allows alerts again.
    if (canSendDeviceAlert_) {
        canSendDeviceAlert_ = false;
        Alert::shared().showNotificationCode("NOTE_DEVICE_ADDED");
    }
    // Done for each event, muted or not, so stored service data does not outlast a change in the
    // hardware.
    AppData::flushServiceData();
    // The refresh waits for kDeviceRefreshDelay instead of running inside the watcher's callback.
    scheduleDeviceTimer([this] {
        if (environment_.refreshServices) {
            environment_.refreshServices();
        }
        canSendDeviceAlert_ = true;
    });
}

void HomeViewController::deviceRemoved(const std::string& device) {
    // An empty name is printed as "<unknown>"; the name serves only this output line.
    std::cout << "device removed: " << (device.empty() ? "<unknown>" : device) << std::endl;
    if (canSendDeviceAlert_) {
        canSendDeviceAlert_ = false;
        Alert::shared().showNotificationCode("NOTE_DEVICE_REMOVED");
    }
    AppData::flushServiceData();
    // A removal also sends the share list again, after the services have been refreshed; an
    // arrival refreshes only the services.
    scheduleDeviceTimer([this] {
        canSendDeviceAlert_ = true;
        if (environment_.refreshServices) {
            environment_.refreshServices();
        }
        syncShares();
    });
}

void HomeViewController::scheduleDeviceTimer(std::function<void()> action) {
    // Clears out timers that have fired, so the list holds only pending ones and does not grow
    // with each event. Pending timers are not cancelled: three events in a burst give three
    // delayed actions.
    std::erase_if(deviceTimers_, [](const platform::Timer& timer) { return !timer.isValid(); });
    // A controller built without a scheduler uses the main loop's.
    const auto& scheduler = environment_.scheduler ? environment_.scheduler : platform::TimerScheduler::mainLoop();
    deviceTimers_.push_back(scheduler->schedule(kDeviceRefreshDelay, false, std::move(action)));
}

void HomeViewController::volumeDidMount(const platform::Notification&) { scheduleVolumeRefresh(); }

void HomeViewController::volumeDidUnmount(const platform::Notification&) { scheduleVolumeRefresh(); }

// Mounts and unmounts need the same answer, a fresh share list, so the notification's content is
// not read. Each event gets its own timer, and syncShares runs once kVolumeRefreshDelay has
// passed.
void HomeViewController::scheduleVolumeRefresh() {
    std::erase_if(volumeTimers_, [](const platform::Timer& timer) { return !timer.isValid(); });
    const auto& scheduler = environment_.scheduler ? environment_.scheduler : platform::TimerScheduler::mainLoop();
    volumeTimers_.push_back(scheduler->schedule(kVolumeRefreshDelay, false, [this] { syncShares(); }));
}

void HomeViewController::syncShares() {
    if (environment_.syncShares) {
        environment_.syncShares();
    } else {
        // With no sync function the request is reported under this name, so the page gets an
        // answer and does not wait for a list.
        router_.reportUnavailable("Shares.syncFrontEnd");
    }
}

// Binds message names to native actions. Handlers that call get or at expect the JSON type or key
// they name; nlohmann::json throws on a mismatch, and the handlers do not catch it.
void HomeViewController::installHandlers() {
    using Body = MessageRouter::Body;
    auto& r = router_;

    // A request this build cannot serve ends the page's wait at once.
    r.setUnavailableAnswer([](std::string_view name) {
        // The overlay goes down before the error is shown, so the page is not left waiting behind
        // it.
        AppLoader::shared().hideAppLoader();
        Alert::shared().showError(std::string(name) + " is not available in this build");
    });
    r.setHandler("log", [](const Body& body) { std::cout << "console log " << MessageRouter::bodyText(body) << std::endl; });
    r.setHandler("logError", [](const Body& body) {
        const std::string line = "JS: ERROR: " + MessageRouter::bodyText(body);
        std::cout << line << std::endl;
        log(line);
    });
    r.setHandler("closeBtnPressed", [this](const Body&) {
        log("user clicked close btn");
        if (environment_.terminate) {
            environment_.terminate();
        }
    });
    r.setHandler("setViewId", [this](const Body& body) { setViewId(body.get<std::string>()); });
    r.setHandler("isConnectedToInternet", [this](const Body&) { answerIsConnectedToInternet(); });
    r.setHandler("openNetworkPreferences", [this](const Body&) {
        // Tries the preference pane first and stops if it opened. Otherwise the alert lists the
        // programs the workspace names, or none if no such function was given.
        if (environment_.openFile && environment_.openFile(kNetworkPreferencePane)) {
            return;
        }
        const auto programs = environment_.networkSettingsPrograms ? environment_.networkSettingsPrograms()
                                                                   : std::vector<std::string>{};
        Alert::shared().showError(networkSettingsFailure(programs));
    });
    r.setHandler("getShares", [this](const Body&) { syncShares(); });
    r.setHandler("selectShare", [](const Body& body) { Share::selectShare(body); });
    r.setHandler("setShareIsAutoMountEnabled", [](const Body& body) { Share::setAutoMountEnabled(body); });
    r.setHandler("setShareSpotlightIndex", [](const Body& body) { Share::setSpotlightIndex(body); });
    r.setHandler("setShareMountStatus", [](const Body& body) { Share::setMountStatus(body); });
    r.setHandler("getNetworkInterfaces", [](const Body&) { NetworkInterfaces::syncFrontEnd(); });
    // A switch whose setting could not be saved says so and shows the value that stayed.
    const auto answerSave = [](bool saved) {
        if (!saved) {
            Alert::shared().showError(kSettingNotSaved);
            AppData::syncFrontEnd();
        }
    };
    // The setter's result goes straight into answerSave: true sends nothing back, false brings the
    // alert and a resend of the stored settings.
    r.setHandler("setSmbOn", [answerSave](const Body& body) { answerSave(AppData::setSmbOn(body.get<bool>())); });
    r.setHandler("setNfsOn", [answerSave](const Body& body) { answerSave(AppData::setNfsOn(body.get<bool>())); });
    r.setHandler("setSmbPerformanceEnhancer",
                 [](const Body& body) { AppData::setSmbPerformanceEnhancer(body.get<bool>()); });
    r.setHandler("setLaunchOnStartup",
                 [answerSave](const Body& body) { answerSave(AppData::setLaunchOnStartup(body.get<bool>())); });
    r.setHandler("getDebugLog", [](const Body&) { kivo::Logger::shared().syncFrontEnd(); });
    r.setHandler("clearDebugLog", [](const Body&) { kivo::Logger::shared().clearLogFile(); });
    // Remote-access work is queued, so the message handler returns without waiting for an install
    // or a network call.
    r.setHandler("installZeroTier", [](const Body&) { RemoteAccess::enqueue([] { RemoteAccess::installZeroTier(); }); });
    r.setHandler("uninstallZeroTier", [](const Body&) { RemoteAccess::enqueue([] { RemoteAccess::uninstallZeroTier(); }); });
    r.setHandler("connectToZeroTierNetwork", [](const Body& body) {
        // The id is read before queueing. The job then owns its own copy and needs nothing from
        // body, and a missing "networkId" throws here, not inside the queue.
        RemoteAccess::enqueue([id = body.at("networkId").get<std::string>()] { RemoteAccess::joinNetwork(id); });
    });
    r.setHandler("disconnectFromZeroTierNetwork", [](const Body& body) {
        RemoteAccess::enqueue([id = body.at("networkId").get<std::string>()] { RemoteAccess::leaveNetwork(id); });
    });
    r.setHandler("getRemoteAccessStatus", [](const Body&) { RemoteAccess::enqueue([] { RemoteAccess::syncFrontEnd(); }); });
    r.setHandler("sendWindowError", [](const Body& body) {
        const std::string text = MessageRouter::bodyText(body);
        log("JS ERROR: " + text);
        std::cout << "JS ERROR " << text << std::endl;
    });
}

// Builds the alert text from the programs that were tried. For "a" and "b" the middle line reads
// "Tried a, b: none of them could be started."
std::string HomeViewController::networkSettingsFailure(const std::vector<std::string>& programs) {
    std::string text = "The network settings could not be opened.\n";
    // With no programs the "Tried" line is left out, and the advice follows the first sentence
    // directly.
    if (!programs.empty()) {
        text += "Tried";
        for (std::size_t i = 0; i < programs.size(); ++i) {
            text += (i == 0 ? " " : ", ") + programs[i];
        }
        text += ": none of them could be started.\n";
    }
    text += "Install GNOME Settings (gnome-control-center) or nm-connection-editor, or name another program in "
            "VESSAMONT_NETWORK_SETTINGS (its absolute path, then its arguments).";
    return text;
}

void HomeViewController::setViewId(const std::string& viewId) {
    AppData::setViewId(viewId);
    // Read back from AppData, so the choice below follows the value it holds and not the argument.
    const std::string current = AppData::viewId();
    if (current == "shares") {
        syncShares();
    } else if (current == "advanced") {
        // Queued like the other remote-access calls, whereas the share list above is requested
        // directly.
        RemoteAccess::enqueue([] { RemoteAccess::syncFrontEnd(); });
    } else {
        std::cout << "do nothing" << std::endl;
    }
}

void HomeViewController::answerIsConnectedToInternet() {
    // Checked inside the message handler, so the answer describes the connection at the moment of
    // asking. It goes straight to webview_, without a sender's queue.
    const bool connected = Reachability::isConnectedToNetwork();
    // The answer travels as a quoted text, not as a bare Boolean.
    webview_->evaluateJavaScript(
        platform::ScriptCall::withString("setIsConnectedToInternet", connected ? "true" : "false"));
}

} // namespace vessamont
