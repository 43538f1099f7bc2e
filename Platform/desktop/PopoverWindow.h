#pragma once
// The popover: an undecorated dark window that hangs under the status item (at the pointer when the
// item's place is unknown), sized from its content controller's view. It never closes by itself;
// its owner closes it. Main thread only.
#include <memory>
#include <optional>

#include "Platform/desktop/ContentWindow.h"
#include "Platform/desktop/StatusItem.h"
#include "Platform/desktop/ViewController.h"

namespace Gtk {
class Window;
}

namespace platform {

class PopoverWindow : public ContentWindow {
public:
    PopoverWindow();
    ~PopoverWindow() override;
    PopoverWindow(const PopoverWindow&) = delete;
    PopoverWindow& operator=(const PopoverWindow&) = delete;

    // The dark appearance of the window (the colour the content's background takes as well).
    void setDarkAppearance(bool dark);

    // Replaces the content; the new controller's view is loaded and shown in the window, and told
    // it appeared when the popover is open. The old controller is released, not destroyed: whoever
    // else holds it keeps it.
    void setContentViewController(std::shared_ptr<ViewController> controller) override;

    bool isShown() const;
    // Shows the window under the given rectangle (screen coordinates), or at the pointer; showing
    // an open popover leaves it open and gives it the focus again.
    void show(const std::optional<ScreenRect>& relativeTo);
    void performClose();
    // The rectangle the open popover was placed under; none when it was placed at the pointer.
    const std::optional<ScreenRect>& placedUnder() const { return placedUnder_; }
    // Moves the open popover under the rectangle.
    void moveUnder(const ScreenRect& rect);

    Gtk::Window& window() override;

private:
    void place(const std::optional<ScreenRect>& relativeTo);

    std::unique_ptr<Gtk::Window> window_;
    std::optional<ScreenRect> placedUnder_;
};

} // namespace platform
