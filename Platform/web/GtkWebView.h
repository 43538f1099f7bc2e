#pragma once
// The hosted web view on Linux: a WebKitGTK view. File access from file addresses stays off; every
// frame is kept on the page's own origin (the script messages carry no origin, so this is what keeps
// other pages away from the message handlers); new windows are refused.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/web/NavigationPolicy.h"
#include "Platform/web/ScriptableWebView.h"

typedef struct _WebKitWebView WebKitWebView;

namespace platform {

class GtkWebView : public ScriptableWebView {
public:
    // Main thread, after GTK has been initialised. `red`, `green`, `blue`: the background shown
    // before the page paints.
    GtkWebView(double red, double green, double blue);
    ~GtkWebView() override;
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    void evaluateJavaScript(const std::string& script) override;
    bool addScriptMessageHandler(const std::string& name, MessageHandler handler) override;
    void setNavigationDelegate(NavigationDelegate delegate) override;
    void restrictToOriginOf(const std::string& pageAddress, ExternalOpener openExternally) override;
    void load(const std::string& url, std::chrono::seconds timeout) override;
    Gtk::Widget* widget() override;

private:
    struct Channel;
    struct Signals;
    friend struct Signals;

    void stopLoadTimer();

    WebKitWebView* view_ = nullptr;
    Gtk::Widget* widget_ = nullptr;
    std::map<std::string, std::unique_ptr<Channel>> channels_;
    NavigationDelegate delegate_;
    std::optional<Origin> allowedOrigin_; // none: nothing may load
    ExternalOpener openExternally_;
    bool committed_ = false;
    bool failed_ = false;
    unsigned int loadTimer_ = 0;
};

} // namespace platform
