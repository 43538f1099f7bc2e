/*
 * Wraps a WebKitGTK view and turns its signals into calls on the handlers and delegate the host
 * has set. The static functions in Signals receive either the view object or one message channel
 * as their data pointer, so both must outlive their signal connections. A load passes through
 * load(), the policy check and the load events, which share committed_, failed_ and the load
 * timer. The allowed origin has to be set before load(), since navigation is refused without one.
 */
#include "Platform/web/GtkWebView.h"

#include <gtkmm/widget.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace platform {

// The data pointer of one message signal. It is held through a unique_ptr, so its address stays
// the same when ownership moves into the map.
struct GtkWebView::Channel {
    GtkWebView* owner;
    std::string name;
    MessageHandler handler;
};

struct GtkWebView::Signals {
    static void messageReceived(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* channel = static_cast<Channel*>(data);
        // Stays null when the page sent undefined or a value that cannot be turned into JSON.
        nlohmann::json body = nullptr;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (value != nullptr && !jsc_value_is_undefined(value)) {
            if (char* text = jsc_value_to_json(value, 0)) {
                // The last argument turns exceptions off, which must not cross WebKit's C code; a
                // text that does not parse gives a discarded value instead, changed to null below.
                body = nlohmann::json::parse(text, nullptr, false);
                g_free(text);
                if (body.is_discarded()) {
                    body = nullptr;
                }
            }
        }
        if (channel->handler) {
            // A copy: the handler may replace itself.
            auto handler = channel->handler;
            handler(body);
        }
    }

    // Returning TRUE tells WebKit the decision has been made here; FALSE leaves it to the default
    // handling, which lets the response through.
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            return FALSE; // the address was already checked as a navigation
        }
        // The cast holds for the two remaining types, navigation and new window, which share this
        // decision class.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        const std::string url = uri != nullptr ? uri : "";
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;

        // Starts from refusal, so a view without an allowed origin loads nothing.
        auto verdict = NavigationPolicy::Decision::refuse;
        if (self->allowedOrigin_) {
            verdict = NavigationPolicy::decide(url, *self->allowedOrigin_, gesture, newWindow);
        }
        if (verdict == NavigationPolicy::Decision::allow) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Refused and externally opened addresses both stop here; the second kind is then passed
        // to the opener, if one is set.
        webkit_policy_decision_ignore(decision);
        if (verdict == NavigationPolicy::Decision::openExternally && self->openExternally_) {
            self->openExternally_(url);
        }
        return TRUE;
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            // Covers loads the page starts itself, which do not go through load().
            self->committed_ = false;
            self->failed_ = false;
            break;
        case WEBKIT_LOAD_COMMITTED:
            self->committed_ = true;
            // The time limit runs up to the commit; a slow page that has begun to arrive is not
            // cut off.
            self->stopLoadTimer();
            break;
        case WEBKIT_LOAD_FINISHED:
            self->stopLoadTimer();
            // WebKit sends the finished event after a failed load too, so failed_ keeps didFinish
            // from following a failure.
            if (!self->failed_ && self->delegate_.didFinish) {
                self->delegate_.didFinish();
            }
            break;
        default:
            break;
        }
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        self->failed_ = true;
        // A load that fails before it is committed is not reported, as on the target.
        if (self->committed_ && self->delegate_.didFail) {
            self->delegate_.didFail(error != nullptr && error->message != nullptr ? error->message : "");
        }
        // Handled: WebKit would otherwise load an error page of its own in the failed page's place,
        // which commits and finishes like a page that loaded.
        return TRUE;
    }

    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        // No commit will come from the ended process, so a running timer has nothing left to
        // limit.
        self->stopLoadTimer();
        self->committed_ = false;
        if (!self->delegate_.contentProcessDidTerminate) {
            return;
        }
        switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            self->delegate_.contentProcessDidTerminate("crashed");
            break;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            self->delegate_.contentProcessDidTerminate("exceeded its memory limit");
            break;
        default:
            self->delegate_.contentProcessDidTerminate("was ended");
            break;
        }
    }

    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr; // no new windows
    }

    // Stopping the load makes WebKit report it through loadFailed(), where committed_ is still
    // false and the delegate hears nothing.
    static gboolean loadTimedOut(gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        // The source ends with this call's return value, so its id is forgotten first;
        // stopLoadTimer() would otherwise remove an id that no longer exists.
        self->loadTimer_ = 0;
        if (!self->committed_) {
            webkit_web_view_stop_loading(self->view_);
        }
        return G_SOURCE_REMOVE;
    }
};

// The content manager is given at creation because the view cannot take another one later.
GtkWebView::GtkWebView(double red, double green, double blue) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
    g_object_unref(manager); // the view holds it
    // A new widget starts with a floating reference. Sinking it makes this object an owner, so the
    // view survives removal from its container until the destructor releases it.
    g_object_ref_sink(view_);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    const GdkRGBA background{red, green, blue, 1.0};
    webkit_web_view_set_background_color(view_, &background);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
    g_signal_connect(view_, "create", G_CALLBACK(Signals::create), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::webProcessTerminated), this);

    widget_ = Glib::wrap(GTK_WIDGET(view_));
}

GtkWebView::~GtkWebView() {
    // The timer holds a pointer to this object and would otherwise fire after its end.
    stopLoadTimer();
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    for (auto& [name, channel] : channels_) {
        // Must come before the channels are freed, as the signal connections still point at them.
        g_signal_handlers_disconnect_by_data(manager, channel.get());
        webkit_user_content_manager_unregister_script_message_handler(manager, name.c_str());
    }
    // A container may hold its own reference and keep the view alive after this, so its signals
    // must stop pointing here.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
}

// The script runs asynchronously. With no callback given, its result and any script error are
// dropped.
void GtkWebView::evaluateJavaScript(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

bool GtkWebView::addScriptMessageHandler(const std::string& name, MessageHandler handler) {
    // A name already taken keeps its first handler; the new one is discarded.
    if (channels_.count(name) != 0) {
        return false;
    }
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
    auto channel = std::make_unique<Channel>(Channel{this, name, std::move(handler)});
    // The part after "::" is the signal's detail, which limits this connection to messages sent
    // under that name.
    const std::string signal = "script-message-received::" + name;
    // Connected before the name is registered, so no message can arrive unhandled.
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(Signals::messageReceived), channel.get());
    if (!webkit_user_content_manager_register_script_message_handler(manager, name.c_str())) {
        // Undoes the connection before `channel` is freed on return.
        g_signal_handlers_disconnect_by_data(manager, channel.get());
        return false;
    }
    channels_.emplace(name, std::move(channel));
    return true;
}

void GtkWebView::setNavigationDelegate(NavigationDelegate delegate) {
    delegate_ = std::move(delegate);
}

void GtkWebView::restrictToOriginOf(const std::string& pageAddress, ExternalOpener openExternally) {
    // Replaces any earlier origin and applies to navigations decided from now on; a page already
    // shown stays.
    allowedOrigin_ = NavigationPolicy::originOf(pageAddress);
    openExternally_ = std::move(openExternally);
}

void GtkWebView::load(const std::string& url, std::chrono::seconds timeout) {
    // One timer serves the view, so an earlier load's limit must not strike the new load.
    stopLoadTimer();
    committed_ = false;
    failed_ = false;
    // Started before the load so that the limit covers it from its beginning.
    loadTimer_ = g_timeout_add_seconds(static_cast<guint>(timeout.count()), &Signals::loadTimedOut, this);
    webkit_web_view_load_uri(view_, url.c_str());
}

Gtk::Widget* GtkWebView::widget() {
    return widget_;
}

void GtkWebView::stopLoadTimer() {
    if (loadTimer_ != 0) {
        g_source_remove(loadTimer_);
        loadTimer_ = 0;
    }
}

} // namespace platform
