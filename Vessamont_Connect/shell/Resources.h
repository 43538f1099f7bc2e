#pragma once
// The ways out of the application: the server's own pages (after a ping and a probe of the page),
// the maker's outside pages, and any web address the front end names. Also owns the update manager
// that the front end's manual checks use.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "KivoClientKit/UpdateManager.h"
#include "Platform/web/HttpClient.h"
#include "Platform/web/WebView.h"

namespace vessamont {

class Alert;
class AppLoader;
class MessageRouter;

class Resources {
public:
    // The server's pages on the hosts-file aliases.
    struct ServerPages {
        std::string managerPage = "http://vessamont/";
        std::string mediaPage = "http://vessamont/media";
        // The other product's login page, tried when the manager page does not answer 200.
        std::string fallbackLoginPage = "http://fennestra/account/login/?next=/";
    };
    struct Environment {
        std::function<bool(const std::string& url)> openUrl;
        std::function<bool()> pingServer; // synchronous; called on a background queue
        // Returns at once; calls the completion on another thread.
        std::function<void(platform::HttpClient::Request, platform::HttpClient::Completion)> probe;
        std::function<void(const std::string& line)> log;
        Alert* alert = nullptr;
        AppLoader* loader = nullptr;
        ServerPages serverPages;
        std::string downloadPage;
        std::string supportPortal;
        std::string videoTutorials;
        std::string supportChat;
        std::shared_ptr<kivo::UpdateManager> updateManager;

        // The workspace, the configuration engine's ping, the HTTP client, the debug log, the shared
        // Alert and AppLoader, and the outside addresses of the settings.
        static Environment system();
    };

    static Resources& shared();
    explicit Resources(Environment environment);

    std::shared_ptr<platform::WebView> webview() const;
    void setWebview(std::shared_ptr<platform::WebView> webview);
    std::shared_ptr<kivo::UpdateManager> updateManager() const { return environment_.updateManager; }

    // Main thread (the router's).
    void gotoUpdate();
    void gotoVessamontManager();
    void gotoVessamontMedia();
    void gotoSupportPortal();
    void gotoVideoTutorials();
    void gotoChat();
    // Opens the text when it is an absolute http or https address; anything else is refused and logged.
    void openAppUrl(const std::string& text);

    static bool isOpenableAddress(std::string_view text);

    // Plugs the "goto…" messages and "openAppUrl" into the router.
    void registerMessages(MessageRouter& router);

private:
    struct ServerPage {
        std::string logLine;
        std::string loaderCode;
        std::string address;
        std::string unreachableText;
        bool fallsBackToLoginPage;
    };
    void openServerPage(const ServerPage& page);
    static void openReachedServerPage(const Environment& environment, const ServerPage& page, bool reached);
    void openOutsidePage(const std::string& logLine, const std::string& address);

    const Environment environment_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::WebView> webview_;
};

} // namespace vessamont
