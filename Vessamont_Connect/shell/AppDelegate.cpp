#include "Vessamont_Connect/shell/AppDelegate.h"

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "KivoClientKit/SpotlightController.h"
#include "Platform/desktop/LoginItems.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/Bundle.h"
#include "Platform/runtime/DistributedNotificationCenter.h"
#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/ProcessInfo.h"
#include "Platform/runtime/UserDefaults.h"
#include "Vessamont_Connect/discovery/NetworkInterfaces.h"
#include "Vessamont_Connect/native/NativePanesViewController.h"
#include "Vessamont_Connect/native/SetupViewController.h"
#include "Vessamont_Connect/shares/AppData.h"
#include "Vessamont_Connect/shares/Shares.h"
#include "Vessamont_Connect/shares/SpotlightAlert.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"
#include "Vessamont_Connect/shell/Notifications.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>

namespace vessamont {
namespace {

kivo::Logger& log() { return kivo::Logger::shared(); }

constexpr std::chrono::milliseconds kWebServerStartedDelay{500};
constexpr std::chrono::seconds kLaunchStepsWaitAtExit{5};

// Enables the launcher as a login item and, when it still runs, tells it to quit. Only while
// launching at login is on.
void handOverFromLauncher() {
    if (!AppData::launchOnStartup()) {
        return;
    }
    const std::string launcher = platform::Bundle::main().launcherBundleIdentifier();
    const auto running = platform::Workspace::shared().runningApplications();
    const bool launcherRunning =
        std::any_of(running.begin(), running.end(),
                    [&](const platform::RunningApplication& app) { return app.bundleIdentifier == launcher; });
    platform::LoginItems::setEnabled(launcher, true);
    if (launcherRunning) {
        platform::DistributedNotificationCenter::defaultCenter().post(killLauncher,
                                                                      platform::Bundle::main().bundleIdentifier());
    }
}

} // namespace

AppDelegate::AppDelegate(ContentFactory contentFactory) : contentFactory_(std::move(contentFactory)) {}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    if (webServer_) {
        webServer_->setDelegate(nullptr);
    }
    eventMonitor_.reset();
}

AppDelegate* AppDelegate::shared() {
    platform::Application* application = platform::Application::shared();
    return application == nullptr ? nullptr : dynamic_cast<AppDelegate*>(application->delegate());
}

void AppDelegate::applicationWillFinishLaunching() {
    if (!statusItem_) {
        const auto& bundle = platform::Bundle::main();
        statusItem_ = platform::StatusItem::make(bundle.bundleIdentifier(),
                                                 bundle.infoValue("CFBundleName").value_or("Vessamont Connect"));
        // A tray icon embedded after the popover opened takes the popover under it.
        statusItem_->setFrameChanged([this] { statusItemFrameChanged(); });
        addMenuEntries();
    }
    if (!popOver_) {
        popOver_ = std::make_unique<platform::PopoverWindow>();
    }
}

std::string AppDelegate::launchBanner(const std::string& shortVersion, const std::string& build,
                                      const std::string& systemVersion, const std::string& systemSpecs) {
    std::string banner = "\n\n\n";
    banner += std::string(36, '-') + "\n";
    banner += "App Did Finish Launching\n\n";
    banner += "VESSAMONT VERSION " + shortVersion + " (Build " + build + ")\n";
    banner += "MACOS VERSION" + systemVersion + "\n";
    banner += systemSpecs;
    return banner;
}

void AppDelegate::applicationDidFinishLaunching() {
    applicationWillFinishLaunching(); // the status item and popover exist before launching ends

    // 1. Fallbacks of the native panes' settings, one registration per key.
    auto defaults = platform::UserDefaults::standard();
    defaults->registerDefaults(nlohmann::json{{"serverid", 250}});
    defaults->registerDefaults(nlohmann::json{{"lauchAtStartUp", true}});
    defaults->registerDefaults(nlohmann::json{{"showVolumes", "allVolumes"}});

    // Steps 2 to 5 run on the launch queue, in their order: they sync files and spawn tools, which
    // would hold the main thread while the popover and the web server come up.

    // 2. Launcher hand-over.
    launchSteps_.async(launchQueue_, [] { handOverFromLauncher(); });

    // 3. The first start-up run of this launch mounts the automount shares.
    launchSteps_.async(launchQueue_, [] { AppData::setStartupWithAutomount(true); });

    // 4. The banner's values: the versions here, the hardware summary (the engine's first use,
    // which runs a tool) on the launch queue.
    const std::string shortVersion = platform::Bundle::main().shortVersion();
    const std::string build = platform::Bundle::main().build();

    // 5. The banner goes to the log from that utility queue.
    launchSteps_.async(launchQueue_, [shortVersion, build] {
        const std::string systemSpecs = kivo::KivoServerCommunication::shared().systemSpecsFormatted();
        log().addTextToLogFile(launchBanner(shortVersion, build,
                                            platform::ProcessInfo::operatingSystemVersionString(), systemSpecs));
    });

    // The Spotlight controller's error alert is a modal dialog over the popover.
    kivo::SpotlightController::setAlertPresenter(std::make_shared<SpotlightAlert>());

    // 6. The delegate of the user notifications.
    auto updateEnvironment = AppUpdateChecks::Environment::system();
    updateEnvironment.updateManager = updateManager_;
    updateChecks_ = AppUpdateChecks::make(std::move(updateEnvironment), this);
    updateChecks_->becomeUserNotificationDelegate();

    // 7. The timers, then the first check (its result handler is registered before it starts).
    updateChecks_->setUpClearStatusLabelTimer();
    updateChecks_->setUpCheckUpdatesTimer();
    updateChecks_->checkForUpdates();

    // 8. Status item, popover and outside-click monitor.
    setUpStatusItemAndPopover();

    // 9. The web server that serves the front end.
    startWebServer();
}

void AppDelegate::setUpStatusItemAndPopover() {
    statusItem_->setHighlightMode(true);
    if (!statusItem_->hasButton()) {
        return;
    }
    const std::string image = platform::Bundle::main().resourcePath() + "/VessamontMenuBar.png";
    statusItem_->setImage(platform::FileManager::exists(image) ? std::optional(image) : std::nullopt, true);
    statusItem_->setAction([this] { togglePopover(); });

    popOver_->setDarkAppearance(true);
    // Loading the content's view registers its observers, before the web server starts.
    if (!homeViewController_ && contentFactory_) {
        homeViewController_ = contentFactory_();
    }
    popOver_->setContentViewController(homeViewController_);

    if (!popOver_->isShown()) {
        eventMonitor_ = std::make_unique<EventMonitor>(
            platform::EventTypeMask::of(platform::EventType::leftMouseDown),
            [this](const platform::Event* event) { outsideClick(event); });
        eventMonitor_->start();
        showPopover();
        closePopover();
        showPopover();
    }
}

void AppDelegate::addMenuEntries() {
    // The kept home view, back in the popover.
    statusItem_->addMenuEntry("Home", [this] {
        popOver_->setContentViewController(homeViewController_);
        showPopover();
    });
    statusItem_->addMenuEntry("Set Up Connection…",
                              [this] { SetupViewController::presentInPopover([this] { showPopover(); }); });
    // The native panes, made anew each time.
    statusItem_->addMenuEntry("Shares, Resources and Options", [this] {
        popOver_->setContentViewController(NativePanesViewController::instantiate());
        showPopover();
    });
}

void AppDelegate::statusItemFrameChanged() {
    if (!popOver_ || !popOver_->isShown()) {
        return;
    }
    // The item got its place (or moved): the open popover follows it.
    const auto frame = statusItem_->buttonFrame();
    const auto& placed = popOver_->placedUnder();
    if (frame && (!placed || placed->x != frame->x || placed->y != frame->y || placed->width != frame->width ||
                  placed->height != frame->height)) {
        popOver_->moveUnder(*frame);
    }
}

void AppDelegate::outsideClick(const platform::Event* event) {
    (void)event;
    if (popOver_ && popOver_->isShown() && eventMonitorTriggerAction()) {
        closePopover();
    }
}

void AppDelegate::applicationWillTerminate() {
    if (eventMonitor_) {
        eventMonitor_->stop();
        eventMonitor_.reset();
    }
    if (updateChecks_) {
        updateChecks_->stopObservingResults();
    }
    // Every line reaches the file before the process ends: the launch steps and the banner are
    // still on their way when the application quits right after launching.
    waitForLaunchSteps(kLaunchStepsWaitAtExit);
    log().addTextToLogFile(std::string("VESSAMONT Exiting\n"));
    log().drain();
}

bool AppDelegate::waitForLaunchSteps(std::chrono::milliseconds timeout) { return launchSteps_.wait(timeout); }

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    (void)hasVisibleWindows;
    log().addTextToLogFile(std::string("applicationShouldHandleReopen()"));
    showPopover();
    return true;
}

void AppDelegate::startWebServer() {
    log().addTextToLogFile(std::string("WebServer initialize"));
    const std::string folder = platform::Bundle::main().resourcePath() + "/build";
    if (!platform::FileManager::isDirectory(folder)) {
        // A bundle without its front end is a packaging error.
        std::cerr << "The application's resources hold no front-end folder at " << folder << std::endl;
        std::abort();
    }
    webServer_ = std::make_unique<WebServer>();
    webServer_->setDelegate(this);
    webServer_->addGETHandler("/", folder, "index.html", 0);
    webServer_->startWithPort(0);
}

void AppDelegate::webServerDidStart(WebServer& server) {
    log().addTextToLogFile(std::string("WebServer did start"));
    const auto url = server.serverURL();
    if (!url) {
        return; // nothing to load the front end from
    }
    {
        std::lock_guard lock(urlMutex_);
        webserverUrl_ = *url;
    }
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::main()->asyncAfter(kWebServerStartedDelay, [this, alive] {
        const auto live = alive.lock();
        if (!live || !*live) {
            return;
        }
        const std::string current = webserverUrl();
        std::cout << "Posting " << kNotificationWebServerStarted << " " << current << std::endl;
        platform::NotificationCenter::defaultCenter()->post(kNotificationWebServerStarted, this,
                                                            platform::UserInfo{{"url", current}});
    });
}

void AppDelegate::webServerDidStop(WebServer& server) {
    (void)server;
    std::cout << "DID STOP" << std::endl;
    log().addTextToLogFile(std::string("WebServer did stop"));
}

void AppDelegate::webServerDidDisconnect(WebServer& server) {
    (void)server;
    std::cout << "DID DISCONNECT" << std::endl;
}

std::string AppDelegate::webserverUrl() const {
    std::lock_guard lock(urlMutex_);
    return webserverUrl_;
}

void AppDelegate::showPopover() {
    if (!webserverUrl().empty()) {
        Shares::syncFrontEnd();
        NetworkInterfaces::syncFrontEnd();
    }
    if (statusItem_ && statusItem_->hasButton() && popOver_) {
        platform::DispatchQueue::global(platform::QualityOfService::userInitiated)->async([] {
            auto& engine = kivo::KivoServerCommunication::shared();
            if (auto services = engine.networkServices()) {
                engine.setAvailableNetworkServices(std::move(*services));
            }
        });
        popOver_->show(statusItem_->buttonFrame());
    }
}

void AppDelegate::closePopover() {
    if (popOver_) {
        popOver_->performClose();
    }
}

void AppDelegate::togglePopover() {
    if (popOver_ && popOver_->isShown()) {
        closePopover();
    } else {
        showPopover();
    }
}

} // namespace vessamont

namespace vessamont {

void AppDelegate::showMainWindow() {
    auto controller = MainStoryboard::storyboard().instantiateController<MainWindowController>("mainWindow");
    mainWindowController_ = controller;
    controller->showWindow(this);
}

std::optional<int> AppDelegate::dayOfWeek(const std::string& dateString) {
    // Three runs of ASCII digits joined by hyphens, each read whole.
    int fields[3] = {0, 0, 0};
    const char* position = dateString.data();
    const char* const end = dateString.data() + dateString.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (position == end || *position != '-') {
                return std::nullopt;
            }
            ++position;
        }
        if (position == end || *position < '0' || *position > '9') {
            return std::nullopt;
        }
        const auto [next, error] = std::from_chars(position, end, fields[i]);
        if (error != std::errc()) {
            return std::nullopt;
        }
        position = next;
    }
    if (position != end || fields[0] > 32767) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{fields[0]},
                                           std::chrono::month{static_cast<unsigned>(fields[1])},
                                           std::chrono::day{static_cast<unsigned>(fields[2])}};
    if (!date.ok()) {
        return std::nullopt;
    }
    // The civil date's weekday: no time stamp, so no time zone or clock change can move it.
    return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{date}}.c_encoding()) + 1;
}

} // namespace vessamont
