#pragma once
// Shows the Spotlight controller's error alert. The application supplies the real one (a modal
// dialog on the main thread); the controller calls it from its callers' background queues.
#include <string>

namespace kivo {

class SpotlightAlertPresenter {
public:
    virtual ~SpotlightAlertPresenter() = default;
    // Shows a modal alert with the given message text and the default single button, and returns
    // once the user has dismissed it.
    virtual void presentAlert(const std::string& messageText) = 0;
};

} // namespace kivo
