#pragma once
// The popover's content: hosts the web front end in a web view, sets up the bridge once the embedded
// web server is up (hands the web view to the front-end senders, registers the 40 messages, loads
// the page), starts the start-up run when the page has loaded, and routes the front end's messages.
// It also tells the user and the page when a PCI device arrives or leaves.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/desktop/ViewController.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/runtime/TimerScheduler.h"
#include "Platform/system/PciDeviceWatcher.h"
#include "Platform/web/ScriptableWebView.h"
#include "Vessamont_Connect/shell/MessageRouter.h"
#include "Vessamont_Connect/shell/ServerOverridesUpdate.h"
#include "Vessamont_Connect/shell/USBWatcher.h"
#include "Vessamont_Connect/shell/UpdateResultHandlers.h"

namespace vessamont {

class HomeViewController : public platform::ViewController, public USBWatcherDelegate {
public:
    // What the controller asks of the application around it; tests give their own.
    struct Environment {
        std::function<void()> terminate;                          // "closeBtnPressed"
        std::function<void(const std::string& url)> openExternally; // outside links the user followed
        std::function<bool(const std::string& path)> openFile;    // the workspace's file opener; false: nothing opened
        std::function<std::vector<std::string>()> networkSettingsPrograms; // the settings programs looked for
        std::shared_ptr<platform::NotificationCenter> notificationCenter;
        // The device reactions: their timers (the main loop when none), the devices watched (none
        // watched when empty), the server-list refresh and the share-list push.
        std::shared_ptr<platform::TimerScheduler> scheduler;
        std::function<std::unique_ptr<platform::PciDeviceWatcher>()> makeDeviceWatcher;
        std::function<void()> refreshServices;
        std::function<void()> syncShares;
        std::function<void()> startUpRun; // StartUp::run, each time the page has loaded
        // Where the workspace posts its volume notifications (none: not followed).
        std::shared_ptr<platform::NotificationCenter> workspaceCenter;
        // Starts following the workspace's volumes; called once the page has loaded or failed, so
        // its slow first contact with the desktop's volume monitors stays out of the launch. A
        // reader before then waits for the start and gets the snapshot it takes.
        std::function<void()> startVolumeMonitoring;
    };
    // How long after a device event the server list is rebuilt.
    static constexpr std::chrono::seconds kDeviceRefreshDelay{10};
    // How long after a volume was mounted or unmounted the share list is sent again.
    static constexpr std::chrono::milliseconds kVolumeRefreshDelay{100};
    static Environment defaultEnvironment();

    // A controller with a WebKitGTK web view; once the application's own host has set up its
    // bridge, that host. Main thread, GTK initialised.
    static std::shared_ptr<HomeViewController> instantiate();

    HomeViewController(std::shared_ptr<platform::ScriptableWebView> webview, Environment environment);
    ~HomeViewController() override;
    HomeViewController(const HomeViewController&) = delete;
    HomeViewController& operator=(const HomeViewController&) = delete;

    void viewDidAppear() override;
    // The error shown when the network settings could not be opened: the programs tried, and how to
    // get one.
    static std::string networkSettingsFailure(const std::vector<std::string>& programs);
    // The bridge set-up, on kNotificationWebServerStarted; once per controller.
    void onWebServerStarted(const platform::Notification& notification);
    void webViewDidFinish();
    void webViewDidFail(const std::string& error);
    // The page's content process ended: the view would stay blank, so the page loads again.
    void webContentProcessDidTerminate(const std::string& reason);
    bool isFollowingVolumes() const { return followingVolumes_; }

    // Devices (main thread). The watcher is made when the view has loaded and kept for the
    // controller's life; each event notifies the user unless a notice is held back, flushes the
    // page's server data and rebuilds the server list 10 s later (after a removal, the shares too).
    void startWatchingDevices();
    void deviceAdded(const std::string& device) override;
    void deviceRemoved(const std::string& device) override;
    bool canSendDeviceAlert() const { return canSendDeviceAlert_; }

    // The workspace mounted or unmounted a volume (main thread): the share list follows shortly.
    void volumeDidMount(const platform::Notification& notification);
    void volumeDidUnmount(const platform::Notification& notification);

    // The handlers of the server overrides, the update checks and the outside links
    // ("saveServerOverrides", "resetServerOverrides", "checkForUpdates", "goto…", "openAppUrl").
    void installSettingsAndLinkHandlers(ServerOverridesUpdate::Environment overrides,
                                        UpdateResultHandlers::Environment updates);

    // A message the page posted (main thread).
    void didReceiveScriptMessage(std::string_view name, const nlohmann::json& body) { router_.route(name, body); }
    MessageRouter& router() { return router_; }
    const std::shared_ptr<platform::ScriptableWebView>& webview() const { return webview_; }
    bool isBridgeSetUp() const { return bridgeSetUp_; }

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;

private:
    void followVolumes();
    void installHandlers();
    void setViewId(const std::string& viewId);
    void answerIsConnectedToInternet();
    void scheduleDeviceTimer(std::function<void()> action);
    void syncShares();
    void scheduleVolumeRefresh();

    std::shared_ptr<platform::ScriptableWebView> webview_;
    std::string pageAddress_; // what the bridge set-up loaded
    Environment environment_;
    MessageRouter router_;
    platform::Observation webServerStarted_;
    std::unique_ptr<ServerOverridesUpdate> serverOverrides_;
    std::shared_ptr<UpdateResultHandlers> updateResults_;
    bool bridgeSetUp_ = false;
    bool followingVolumes_ = false;
    std::unique_ptr<USBWatcher> usbWatcher_;
    bool canSendDeviceAlert_ = true;
    std::vector<platform::Timer> deviceTimers_; // stopped with the controller
    std::vector<platform::Observation> volumeObservations_;
    std::vector<platform::Timer> volumeTimers_; // stopped with the controller
};

} // namespace vessamont
