#include "Platform/desktop/UserNotifications.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <libnotify/notify.h>

#include "Platform/runtime/Bundle.h"

namespace platform {
namespace {

constexpr const char* kActionButtonKey = "action-button";
constexpr const char* kContentsKey = "default"; // the desktop's key for a click on the body

class LibnotifyNotifications final : public UserNotifications {
public:
    void setActivationHandler(ActivationHandler handler) override { handler_ = std::move(handler); }

    void deliver(const UserNotification& notification) override {
        if (!initialised()) {
            return; // no notification service: nothing to show
        }
        // A notification taken back on this turn of the main loop is replaced in place (same id), so
        // the desktop shows the new one where the old one was: closing one and showing another at once
        // leaves some notification services showing the closed one, whose clicks then reach nobody.
        NotifyNotification* shown = nullptr;
        if (!withdrawn_.empty()) {
            shown = withdrawn_.front();
            withdrawn_.erase(withdrawn_.begin());
            notify_notification_update(shown, notification.title.c_str(), notification.informativeText.c_str(),
                                       icon().c_str());
            notify_notification_clear_actions(shown);
            notify_notification_clear_hints(shown);
        } else {
            shown = notify_notification_new(notification.title.c_str(), notification.informativeText.c_str(),
                                            icon().c_str());
            g_signal_connect_data(shown, "closed", reinterpret_cast<GCallback>(&LibnotifyNotifications::closed), this,
                                  nullptr, GConnectFlags{});
        }
        auto* delivery = new Delivery{this, notification, shown};
        // The desktop names the sender and groups its notifications by its desktop entry.
        if (const std::string entry = Bundle::main().bundleIdentifier(); !entry.empty()) {
            notify_notification_set_hint(shown, "desktop-entry", g_variant_new_string(entry.c_str()));
        }
        if (notification.playsDefaultSound) {
            notify_notification_set_hint(shown, "sound-name", g_variant_new_string("message-new-instant"));
        }
        if (notification.hasActionButton) {
            notify_notification_add_action(shown, kActionButtonKey, notification.actionButtonTitle.c_str(),
                                           &LibnotifyNotifications::activated, delivery, nullptr);
        }
        notify_notification_add_action(shown, kContentsKey, notification.title.c_str(),
                                       &LibnotifyNotifications::activated, delivery, nullptr);
        // The delivery lives as long as the notification object, or until the next one replaces it.
        g_object_set_data_full(static_cast<GObject*>(static_cast<gpointer>(shown)), "vessamont-delivery", delivery,
                               [](gpointer data) { delete static_cast<Delivery*>(data); });
        GError* error = nullptr;
        if (notify_notification_show(shown, &error) == FALSE) {
            g_clear_error(&error);
            g_object_unref(shown);
            return;
        }
        delivered_.push_back(shown);
    }

    void removeAllDeliveredNotifications() override {
        // Closed once the main loop turns, unless a delivery on this turn replaces one of them.
        withdrawn_.insert(withdrawn_.end(), delivered_.begin(), delivered_.end());
        delivered_.clear();
        if (!withdrawn_.empty() && closeSource_ == 0) {
            closeSource_ = g_idle_add(&LibnotifyNotifications::closeWithdrawn, this);
        }
    }

private:
    struct Delivery {
        LibnotifyNotifications* owner;
        UserNotification notification;
        NotifyNotification* shown;
    };

    static bool initialised() {
        static const bool ok = [] {
            const auto name = Bundle::main().infoValue("CFBundleName");
            return notify_init(name ? name->c_str() : "Vessamont Connect") != FALSE;
        }();
        return ok;
    }

    static const std::string& icon() {
        static const std::string name = Bundle::main().iconName();
        return name;
    }

    static void activated(NotifyNotification* shown, char* action, gpointer data) {
        (void)shown;
        auto* delivery = static_cast<Delivery*>(data);
        const auto activation = g_strcmp0(action, kActionButtonKey) == 0 ? UserNotificationActivation::actionButtonClicked
                                                                          : UserNotificationActivation::contentsClicked;
        if (delivery->owner->handler_) {
            // A copy: the handler may deliver or remove notifications.
            auto handler = delivery->owner->handler_;
            handler(delivery->notification, activation);
        }
    }

    static void closed(NotifyNotification* shown, gpointer data) {
        auto* self = static_cast<LibnotifyNotifications*>(data);
        for (auto* list : {&self->delivered_, &self->withdrawn_}) {
            const auto it = std::find(list->begin(), list->end(), shown);
            if (it != list->end()) {
                list->erase(it);
                g_object_unref(shown);
            }
        }
    }

    static gboolean closeWithdrawn(gpointer data) {
        auto* self = static_cast<LibnotifyNotifications*>(data);
        self->closeSource_ = 0;
        for (NotifyNotification* shown : std::exchange(self->withdrawn_, {})) {
            GError* error = nullptr;
            notify_notification_close(shown, &error);
            g_clear_error(&error);
            g_object_unref(shown);
        }
        return G_SOURCE_REMOVE;
    }

    ActivationHandler handler_;
    std::vector<NotifyNotification*> delivered_;
    std::vector<NotifyNotification*> withdrawn_; // taken back, not yet closed
    guint closeSource_ = 0;
};

} // namespace

std::shared_ptr<UserNotifications> UserNotifications::defaultCenter() {
    // Kept for the life of the process: the desktop's callbacks refer to it.
    static const auto center = std::make_shared<LibnotifyNotifications>();
    return center;
}

} // namespace platform
