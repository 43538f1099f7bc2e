#pragma once
// A window that shows a content view controller (the popover, the application's windows). From any
// view inside it, `of` finds it, so that a segue can replace the content of its source's window.
// Main thread only.
#include <memory>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace platform {

class ViewController;

class ContentWindow {
public:
    virtual ~ContentWindow() = default;

    std::shared_ptr<ViewController> contentViewController() const { return content_; }
    // Replaces the content; the new controller's view is loaded and shown in the window.
    virtual void setContentViewController(std::shared_ptr<ViewController> controller) = 0;
    virtual Gtk::Window& window() = 0;

    // The content window whose GTK window holds the view; null when the view is in none.
    static ContentWindow* of(Gtk::Widget& view);

protected:
    // Makes the GTK window findable from the views inside it; called once by the subclass.
    void registerWindow(Gtk::Window& window);
    // Called first by the subclass's destructor, while the GTK window still exists.
    void unregisterWindow();
    // Takes the old content's view out of the window and puts the new controller's view in (loaded
    // and shown). The old controller is released, not destroyed: whoever else holds it keeps it.
    void placeContent(Gtk::Window& window, std::shared_ptr<ViewController> controller);

    std::shared_ptr<ViewController> content_;

private:
    Gtk::Window* registered_ = nullptr;
};

} // namespace platform
