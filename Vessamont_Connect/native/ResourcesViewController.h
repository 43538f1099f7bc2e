#pragma once
// The resources pane: the server's admin page (after a ping, with the other product's login page
// as fallback), the support chat and support pages, and the update check. It reports through
// status texts and the debug log. Main thread only, except where noted.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "KivoClientKit/UpdateManager.h"
#include "Platform/desktop/ViewController.h"
#include "Platform/runtime/NotificationCenter.h"
#include "Platform/web/HttpClient.h"
#include "Vessamont_Connect/controls/KivoButton.h"
#include "Vessamont_Connect/controls/KivoView.h"
#include "Vessamont_Connect/shell/Resources.h"

namespace vessamont {

class ResourcesViewController : public platform::ViewController {
public:
    struct Environment {
        std::shared_ptr<platform::NotificationCenter> notificationCenter;
        std::function<bool()> pingServer; // blocks; called off the main thread
        // Returns at once; calls the completion on another thread.
        std::function<void(platform::HttpClient::Request, platform::HttpClient::Completion)> request;
        std::function<bool(const std::string& url)> openUrl;
        std::function<void(const std::string& line)> log;
        Resources::ServerPages serverPages; // the admin page is the manager page
        std::string supportChat;
        std::string supportPortal;
        std::string downloadPage;
        std::function<std::optional<std::string>()> shortVersion;
        std::function<std::shared_ptr<kivo::UpdateManager>()> makeUpdateManager;
        // The default centre, the engine's ping, the HTTP client, the workspace, the debug log, the
        // outside addresses and the main bundle.
        static Environment system();
    };

    explicit ResourcesViewController(Environment environment = Environment::system());
    ~ResourcesViewController() override;

    static std::shared_ptr<ResourcesViewController> instantiate();

    void onOpenAdminClicked();
    void onSupportChatClicked();
    void onGoToSupportPageClicked();
    void onCheckForUpdatesClicked();
    // Any thread: the first update result after a click.
    void didRecieveCheckForUpdateNotification(const platform::Notification& notification);
    // A script message (never registered with a web view): its line on standard output.
    void userContentController(const std::string& name, const nlohmann::json& body);
    void viewDidAppear() override;

    const std::shared_ptr<kivo::UpdateManager>& updateManager() const { return updateManager_; }

private:
    KivoView view_; // before the buttons it holds

public:
    // Outlets.
    KivoButton resouces{"Server Admin Page"};
    KivoButton supportPage{"Support Page"};
    KivoButton checkForUpdates{"Check for Updates"};
    KivoButton supportChat{"Support Chat"};

protected:
    Gtk::Widget& loadView() override;
    void viewDidLoad() override;

private:
    // The admin sequence, on a background queue; holds what it needs, not the pane.
    static void loadAdminPage(const Environment& environment, const void* sender);
    void postStatus(const std::string& text) const;

    const Environment environment_;
    const std::shared_ptr<kivo::UpdateManager> updateManager_;
    std::mutex mutex_;
    platform::Observation updateObservation_; // while a check waits for its result
};

} // namespace vessamont
