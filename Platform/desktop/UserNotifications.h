#pragma once
// User notifications of the desktop (libnotify): delivering one with an action button, taking back
// the delivered ones, and hearing which part the user clicked. Main thread only; activations are
// reported on the main thread.
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct UserNotification {
    std::string identifier;
    std::string title;
    std::string informativeText;
    bool playsDefaultSound = false;
    bool hasActionButton = false;
    std::string actionButtonTitle;
};

enum class UserNotificationActivation {
    contentsClicked,     // the body of the notification
    actionButtonClicked, // its action button
};

class UserNotifications {
public:
    using ActivationHandler = std::function<void(const UserNotification&, UserNotificationActivation)>;
    virtual ~UserNotifications() = default;

    // The desktop's notification service, shared by the process.
    static std::shared_ptr<UserNotifications> defaultCenter();

    // Receives the clicks on delivered notifications (the delegate's part).
    virtual void setActivationHandler(ActivationHandler handler) = 0;
    virtual void deliver(const UserNotification& notification) = 0;
    // Closes every notification this process delivered that is still shown. (On the desktop: at the
    // main loop's next turn; a notification delivered before then takes the place of one of them.)
    virtual void removeAllDeliveredNotifications() = 0;
};

} // namespace platform
