#pragma once
// The web view that hosts a page: it loads a page, hands the page's named script messages
// (window.webkit.messageHandlers.<name>.postMessage(value)) to their handlers, reports finished
// and failed navigations, and keeps every frame on one origin.
#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/web/WebView.h"

namespace Gtk {
class Widget;
}

namespace platform {

class ScriptableWebView : public WebView {
public:
    // The posted value as JSON (text, number, Boolean, array, object, or null).
    using MessageHandler = std::function<void(const nlohmann::json& body)>;
    struct NavigationDelegate {
        std::function<void()> didFinish;                        // a main-frame page finished loading
        std::function<void(const std::string& error)> didFail;  // it failed after it was committed
        // The page's content process ended (crashed, out of memory, ended by the system): the view
        // is blank until something loads again.
        std::function<void(const std::string& reason)> contentProcessDidTerminate;
    };
    using ExternalOpener = std::function<void(const std::string& url)>;

    // False when the name already has a handler. Main thread, as every operation here.
    virtual bool addScriptMessageHandler(const std::string& name, MessageHandler handler) = 0;
    virtual void setNavigationDelegate(NavigationDelegate delegate) = 0;
    // Only pages of the origin of `pageAddress` load, in the main frame and in every subframe; an
    // http(s) link elsewhere that the user followed goes to `openExternally`; all else is refused.
    virtual void restrictToOriginOf(const std::string& pageAddress, ExternalOpener openExternally) = 0;
    // Starts loading; a load not committed within the timeout is stopped.
    virtual void load(const std::string& url, std::chrono::seconds timeout) = 0;
    // The widget to show; none for views that are not on screen.
    virtual Gtk::Widget* widget() = 0;
};

} // namespace platform
