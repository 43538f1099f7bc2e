/*
 * Loads its window on first request and shows it; a controller without a window shows nothing.
 */
#include "Platform/desktop/WindowController.h"

namespace platform {

Window* WindowController::window() {
    if (window_ == nullptr && !loadAttempted_) {
        // Set before loading, so a null result is not retried and a nested call to window() does
        // not load again.
        loadAttempted_ = true;
        window_ = loadWindow();
        if (window_ != nullptr) {
            windowDidLoad();
        }
    }
    return window_.get();
}

void WindowController::showWindow(const void*) {
    if (Window* w = window()) {
        w->makeKeyAndOrderFront();
    }
}

} // namespace platform
