/*
 * Opens outside pages and the server's own pages in response to front-end messages, and keeps the
 * shared web view. Outside pages open directly, with a check first when the page supplied the
 * address. Server pages go through a loader, a background ping and a return to the main queue,
 * where the address opens and a probe follows. Effects such as opening, pinging, probing and
 * logging go through the environment, so replacing it replaces them all.
 */
#include "Vessamont_Connect/shell/Resources.h"

#include <utility>

#include "KivoClientKit/KivoServerCommunication.h"
#include "KivoClientKit/Logger.h"
#include "KivoClientKit/OutsideAddresses.h"
#include "Platform/network/Workspace.h"
#include "Platform/runtime/Dispatch.h"
#include "Platform/runtime/Text.h"
#include "Vessamont_Connect/shell/Alert.h"
#include "Vessamont_Connect/shell/AppLoader.h"
#include "Vessamont_Connect/shell/MessageRouter.h"

namespace vessamont {

// The outside addresses are read once, here, while the ping, log and workspace lambdas look up
// their shared objects at each call.
Resources::Environment Resources::Environment::system() {
    Environment environment;
    environment.openUrl = [](const std::string& url) { return platform::Workspace::shared().openURL(url); };
    environment.pingServer = [] { return kivo::KivoServerCommunication::shared().pingSever(); };
    environment.probe = [](platform::HttpClient::Request request, platform::HttpClient::Completion completion) {
        platform::HttpClient::getAsync(std::move(request), std::move(completion));
    };
    environment.log = [](const std::string& line) { kivo::Logger::shared().addTextToLogFile(line); };
    environment.alert = &Alert::shared();
    environment.loader = &AppLoader::shared();
    environment.downloadPage = kivo::OutsideAddresses::downloadPage();
    environment.supportPortal = kivo::OutsideAddresses::supportPortal();
    environment.videoTutorials = kivo::OutsideAddresses::videoTutorials();
    environment.supportChat = kivo::OutsideAddresses::supportChat();
    environment.updateManager = kivo::UpdateManager::make();
    return environment;
}

Resources& Resources::shared() {
    // Kept for the life of the process, with the web view it holds: destroying that view at exit,
    // after the toolkit has gone, would crash the exit.
    static Resources* const instance = new Resources(Environment::system());
    return *instance;
}

Resources::Resources(Environment environment) : environment_(std::move(environment)) {}

// Returns a shared pointer copied under the lock, so the caller's view stays alive even if
// setWebview replaces it straight afterwards.
std::shared_ptr<platform::WebView> Resources::webview() const {
    std::lock_guard lock(mutex_);
    return webview_;
}

void Resources::setWebview(std::shared_ptr<platform::WebView> webview) {
    std::lock_guard lock(mutex_);
    webview_ = std::move(webview);
}

// Accepts absolute http and https addresses that name a host, with the scheme in any letter case.
// It looks at the form only and does not check whether the host exists or the port is valid.
bool Resources::isOpenableAddress(std::string_view text) {
    std::string_view rest;
    if (platform::Text::startsWithIgnoringCase(text, "https://")) {
        rest = text.substr(8);
    } else if (platform::Text::startsWithIgnoringCase(text, "http://")) {
        rest = text.substr(7);
    } else {
        return false;
    }
    for (const char c : text) {
        // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and count
        // as a control character. As unsigned it passes.
        const auto byte = static_cast<unsigned char>(c);
        // No blanks, controls or backslashes: browsers read those differently from us.
        if (byte <= 0x20 || byte == 0x7f || c == '\\') {
            return false;
        }
    }
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::size_t userInfoEnd = authority.rfind('@');
    if (userInfoEnd != std::string_view::npos) {
        authority.remove_prefix(userInfoEnd + 1);
    }
    // A host is needed: "http://" or "http://:80/" name nothing.
    return !authority.empty() && authority.front() != ':';
}

// The addresses passed here come from the environment, not from the page, so they do not go
// through isOpenableAddress.
void Resources::openOutsidePage(const std::string& logLine, const std::string& address) {
    environment_.log(logLine);
    environment_.openUrl(address);
}

void Resources::gotoUpdate() { openOutsidePage("Resources: gotoUpdate()", environment_.downloadPage); }

void Resources::gotoSupportPortal() {
    openOutsidePage("Resources: gotoSupportPortal()", environment_.supportPortal);
}

void Resources::gotoVideoTutorials() {
    openOutsidePage("Resources: gotoVideoTutorials()", environment_.videoTutorials);
}

void Resources::gotoChat() { openOutsidePage("Resources: gotoChat()", environment_.supportChat); }

// The text comes from the page, so it is checked before it reaches the workspace. The log line for
// a refusal leaves out the address itself.
void Resources::openAppUrl(const std::string& text) {
    if (!isOpenableAddress(text)) {
        environment_.log("Resources: openAppUrl() refused an address that is not an absolute http or https address");
        return;
    }
    environment_.openUrl(text);
}

// The final true allows the fallback login page when the manager page answers with something other
// than 200; the media page passes false.
void Resources::gotoVessamontManager() {
    openServerPage({"Resources: gotoVessamontManager()", "LOADER_OPEN_VESSAMONT_MANAGER",
                    environment_.serverPages.managerPage, "Server unreachable cannot load admin page", true});
}

void Resources::gotoVessamontMedia() {
    openServerPage({"Resources: gotoVessamontMedia()", "LOADER_OPEN_VESSAMONT_MEDIA",
                    environment_.serverPages.mediaPage, "Server unreachable cannot load Vessamont Media", false});
}

// The queued work captures copies of the environment and the page, not this object. The alert and
// loader inside the environment are plain pointers, so they must outlive any ping or probe still
// under way.
void Resources::openServerPage(const ServerPage& page) {
    environment_.log(page.logLine);
    // Each path that follows has to hide this loader again: the unreachable branch does so at
    // once, the reached one when the probe completes.
    environment_.loader->showAppLoader(page.loaderCode);
    // The ping may take seconds: it runs on a background queue and its outcome comes back to the
    // main queue, where the page opens (or the error shows) as before.
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated)->async([environment = environment_, page] {
        const bool reached = environment.pingServer();
        platform::DispatchQueue::main()->async([environment, page, reached] { openReachedServerPage(environment, page, reached); });
    });
}

void Resources::openReachedServerPage(const Environment& environment, const ServerPage& page, bool reached) {
    if (!reached) {
        environment.alert->showError(page.unreachableText);
        environment.loader->hideAppLoader();
        return;
    }
    environment.openUrl(page.address);

    platform::HttpClient::Request request{page.address};
    request.allowPlainHttp = true;
    // The probe only confirms the page: once opened, a page answering 200 is not opened again.
    environment.probe(request, [environment, page](const platform::HttpResponse& response) {
        // A manager page answering 404 with a body leads to a probe of the fallback login page,
        // which opens only if it answers 200 with a body. A first answer without a body tries no
        // fallback.
        if (response.body && response.statusCode != 200 && page.fallsBackToLoginPage) {
            platform::HttpClient::Request fallback{environment.serverPages.fallbackLoginPage};
            fallback.allowPlainHttp = true;
            environment.probe(fallback, [environment](const platform::HttpResponse& answer) {
                if (answer.body && answer.statusCode == 200) {
                    environment.openUrl(environment.serverPages.fallbackLoginPage);
                }
            });
        }
        // Runs as soon as the first probe completes, without waiting for the fallback probe.
        environment.loader->hideAppLoader();
    });
}

// The handlers capture this, so the object must outlive their use by the router. Each name must be
// in the router's table, or setHandler throws.
void Resources::registerMessages(MessageRouter& router) {
    router.setHandler("gotoUpdates", [this](const MessageRouter::Body&) { gotoUpdate(); });
    router.setHandler("gotoVessamontManager", [this](const MessageRouter::Body&) { gotoVessamontManager(); });
    router.setHandler("gotoVessamontMedia", [this](const MessageRouter::Body&) { gotoVessamontMedia(); });
    router.setHandler("gotoSupportPortal", [this](const MessageRouter::Body&) { gotoSupportPortal(); });
    router.setHandler("gotoVideoTutorials", [this](const MessageRouter::Body&) { gotoVideoTutorials(); });
    router.setHandler("gotoChat", [this](const MessageRouter::Body&) { gotoChat(); });
    // get would throw on a body that is not a string; route has already dropped such a message,
    // because the table lists this name as text.
    router.setHandler("openAppUrl",
                      [this](const MessageRouter::Body& body) { openAppUrl(body.get<std::string>()); });
}

} // namespace vessamont
