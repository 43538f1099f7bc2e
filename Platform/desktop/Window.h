#pragma once
// A titled top-level window of the application showing a content view controller. Main thread only.
#include <memory>
#include <string>

#include "Platform/desktop/ContentWindow.h"

namespace platform {

struct WindowContentRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Window : public ContentWindow {
public:
    Window(const WindowContentRect& contentRect, const std::string& title);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void setContentViewController(std::shared_ptr<ViewController> controller) override;
    Gtk::Window& window() override { return *window_; }

    // Centres the window on the monitor that holds it (the primary one before it is shown).
    void center();
    // Shows the window in front of the others and gives it the focus.
    void makeKeyAndOrderFront();
    bool isVisible() const;
    bool isKeyWindow() const;

private:
    std::unique_ptr<Gtk::Window> window_;
    bool appeared_ = false;
};

} // namespace platform
