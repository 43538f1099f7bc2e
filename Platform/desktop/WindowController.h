#pragma once
// The controller of one window. The window is made on first use (by loadWindow: the window's "nib"
// is code here), and windowDidLoad runs once right after. Main thread only.
#include <memory>
#include <string>

#include "Platform/desktop/SceneController.h"
#include "Platform/desktop/Window.h"

namespace platform {

class WindowController : public SceneController {
public:
    // With a window: that window is the controller's, and no nib is loaded.
    explicit WindowController(std::unique_ptr<Window> window = nullptr) : window_(std::move(window)) {}

    // The name of the window's nib.
    virtual std::string windowNibName() const { return {}; }

    Window* window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    // Loads the window when needed and shows it in front, with the focus. The sender is not read.
    void showWindow(const void* sender = nullptr);

protected:
    // Makes the window of the nib; none when the controller has no window.
    virtual std::unique_ptr<Window> loadWindow() { return nullptr; }
    virtual void windowDidLoad() {}

private:
    std::unique_ptr<Window> window_;
    bool loadAttempted_ = false;
};

} // namespace platform
