#pragma once
// The start-up run, each time the front end's page has loaded: ping the server, list its shares,
// mount the shares marked for automount (once per launch), then push the settings, the shares, the
// server list and the network services to the page. The loading overlay shows the current step.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoClientKit/Credential.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/web/WebView.h"
#include "Vessamont_Connect/shares/Share.h"
#include "Vessamont_Connect/shell/OutsideClickHold.h"

namespace vessamont {

class StartUp {
public:
    // What the run asks of the application; tests give their own.
    struct Environment {
        std::function<void(const std::string&)> log;                // the debug log
        std::function<void(const std::string& code)> showAppLoader; // AppLoader
        std::function<bool()> pingServer;                           // the engine's pingSever
        std::function<void(bool)> setServerFound;                   // the engine's serverFound
        // The share listing; it also becomes the share list's current list.
        std::function<std::vector<std::shared_ptr<Share>>()> listShares;
        // The current share list (none before the first listing).
        std::function<std::optional<std::vector<std::shared_ptr<Share>>>()> allShares;
        // Reads and clears the one-shot automount flag at once (AppData).
        std::function<bool()> takeStartupWithAutomount;
        std::function<std::optional<kivo::Credential>()> smbCredential; // the keychain's "smbshare"
        std::function<bool(const std::string& name, const std::string& user, const std::string& password)>
            mountSmbShare;
        std::function<bool(const std::string& mountPath)> mountNfsShare;
        std::function<OutsideClickHold()> takeOutsideClickHold; // the application delegate's holds
        // The completion's four pushes, in this order.
        std::function<void()> syncAppData;          // AppData::syncFrontEnd
        std::function<void()> syncShares;           // Shares::syncFrontEnd
        std::function<void()> getServices;          // Setup::getServices
        std::function<void()> syncNetworkInterfaces; // NetworkInterfaces::syncFrontEnd
        std::shared_ptr<platform::DispatchQueue> mainQueue;
        // A new serial queue for one run.
        std::function<std::shared_ptr<platform::DispatchQueue>()> makeRunQueue;

        static Environment system();
    };

    static constexpr const char* kLookingForServer = "LOADER_STARTUP_LOOKING_FOR_SERVER";
    static constexpr const char* kServerFoundLoadingShares = "LOADER_STARTUP_SERVER_FOUND_LOADING_SHARES";
    static constexpr const char* kCheckingForAutomountShares = "LOADER_STARTUP_CHECKING_FOR_AUTOMOUNT_SHARES";
    static constexpr const char* kAutomountingShares = "LOADER_STARTUP_AUTOMOUNTING_SHARES";

    static StartUp& shared();
    explicit StartUp(Environment environment);
    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;

    // Handed over with the other senders; the run never reads it.
    std::shared_ptr<platform::WebView> webview() const { return webview_; }
    void setWebview(std::shared_ptr<platform::WebView> webview) { webview_ = std::move(webview); }

    // Main thread: logs, shows the first loader code and queues the work on a new serial queue;
    // returns at once.
    static void run() { shared().start(); }
    void start();
    // The run's work (its own queue): ping, listing, automount; then the completion on the main
    // queue, waited for.
    void work();
    // Main thread: the four pushes.
    void onRunComplete();

private:
    void log(const std::string& line) const;
    void showAppLoader(const std::string& code) const;
    void automount();

    Environment environment_;
    std::shared_ptr<platform::WebView> webview_;
};

} // namespace vessamont
