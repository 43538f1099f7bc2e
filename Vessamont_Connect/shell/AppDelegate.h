#pragma once
// The application's delegate: launch, reopen and shutdown; the status item with its popover and
// the outside-click monitor; the embedded web server that serves the front end.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KivoClientKit/UpdateManager.h"
#include "Platform/desktop/Application.h"
#include "Platform/desktop/PopoverWindow.h"
#include "Platform/desktop/StatusItem.h"
#include "Platform/desktop/ViewController.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Vessamont_Connect/shell/AppUpdateChecks.h"
#include "Vessamont_Connect/shell/EventMonitor.h"
#include "Vessamont_Connect/shell/MainWindowController.h"
#include "Vessamont_Connect/shell/OutsideClickHold.h"
#include "Vessamont_Connect/shell/WebServer.h"

namespace vessamont {

// The distributed notification posted at launch while the launcher still runs.
inline const std::string killLauncher = "killLauncher";

class AppDelegate : public platform::ApplicationDelegate, public WebServerDelegate {
public:
    // Makes the popover's content controller (the web view host).
    using ContentFactory = std::function<std::shared_ptr<platform::ViewController>()>;

    explicit AppDelegate(ContentFactory contentFactory = {});
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The running application's delegate as an AppDelegate; null when there is none.
    static AppDelegate* shared();

    // platform::ApplicationDelegate. The status item and the popover are made when the desktop is
    // ready, before launching finishes.
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;

    void startWebServer();
    // WebServerDelegate
    void webServerDidStart(WebServer& server) override;
    void webServerDidStop(WebServer& server) override;
    void webServerDidDisconnect(WebServer& server) override;

    void showPopover();
    void closePopover();
    void togglePopover();

    platform::StatusItem* statusItem() { return statusItem_.get(); }
    platform::PopoverWindow* popOver() { return popOver_.get(); }
    // The first content of the popover, made once at launch and kept for the application's life:
    // the web view's message handlers refer to it, whatever the popover shows later.
    const std::shared_ptr<platform::ViewController>& homeViewController() const { return homeViewController_; }
    EventMonitor* eventMonitor() { return eventMonitor_.get(); }
    // Performs the application's update checks and names their notification.
    kivo::UpdateManager& updateManager() { return *updateManager_; }

    // While true a left click outside the application closes the open popover: the flag is set
    // and no outside-click hold is taken. Any thread.
    bool eventMonitorTriggerAction() const { return eventMonitorTriggerAction_.load() && outsideClickHolds_->load() == 0; }
    // Setting true gives way to the holds still taken.
    void setEventMonitorTriggerAction(bool value) { eventMonitorTriggerAction_.store(value); }
    // Keeps the popover open against outside clicks until the hold is released or destroyed. Where
    // a task would write the flag false it takes a hold, and releases it where it would write true;
    // overlapping tasks each keep their own. Any thread; the hold may outlive the delegate.
    OutsideClickHold takeOutsideClickHold() { return OutsideClickHold(outsideClickHolds_); }

    std::string webserverUrl() const;

    // The main window's controller; none until showMainWindow has run.
    std::shared_ptr<MainWindowController> mainWindowController() const { return mainWindowController_; }
    // Makes the controller of the scene "mainWindow" of the storyboard "Main", keeps it and shows
    // its window. Nothing in the application calls it.
    void showMainWindow();
    // The weekday (1 Sunday ... 7 Saturday) of a date text year-month-day in digits naming a real
    // Gregorian date; none for any other text. No time zone takes part.
    static std::optional<int> dayOfWeek(const std::string& dateString);

    // Waits until the launch's background steps (launcher hand-over, start-up flag, hardware
    // summary and banner) have run; true when they finished within the timeout. Not on the launch
    // queue itself.
    bool waitForLaunchSteps(std::chrono::milliseconds timeout);

    // The launch banner of the debug log (without its leading call).
    static std::string launchBanner(const std::string& shortVersion, const std::string& build,
                                    const std::string& systemVersion, const std::string& systemSpecs);

private:
    void setUpStatusItemAndPopover();
    // The menu's entries: "Home", "Set Up Connection…" (the wizard), "Shares, Resources and Options"
    // (the native panes).
    void addMenuEntries();
    void outsideClick(const platform::Event* event);
    void statusItemFrameChanged();

    ContentFactory contentFactory_;
    std::shared_ptr<MainWindowController> mainWindowController_;
    std::unique_ptr<platform::StatusItem> statusItem_;
    std::shared_ptr<platform::ViewController> homeViewController_; // outlives the popover
    std::unique_ptr<platform::PopoverWindow> popOver_;
    std::unique_ptr<EventMonitor> eventMonitor_;
    std::atomic<bool> eventMonitorTriggerAction_{true};
    const std::shared_ptr<OutsideClickHold::Count> outsideClickHolds_ = std::make_shared<OutsideClickHold::Count>(0);
    const std::shared_ptr<kivo::UpdateManager> updateManager_ = kivo::UpdateManager::make();
    // The launch and daily update checks, the status-clearing timer and the update notification;
    // their result handler is unregistered at termination.
    std::shared_ptr<AppUpdateChecks> updateChecks_;
    std::unique_ptr<WebServer> webServer_;
    mutable std::mutex urlMutex_;
    std::string webserverUrl_;
    // The launch steps that spawn tools or sync files run here, in the launch's order, off the
    // main thread; awaited by the start-up run and before the last log line.
    const std::shared_ptr<platform::DispatchQueue> launchQueue_ =
        platform::DispatchQueue::makeSerial("com.vessamont.connect.launch", platform::QualityOfService::utility);
    platform::DispatchGroup launchSteps_;
    // Lets delayed main-queue work find out that the delegate is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vessamont
