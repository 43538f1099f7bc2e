/*
 * Wraps a GTK top-level window whose content comes from a view controller. Closing only hides it,
 * so the same window can be shown again. The content hears viewDidAppear when it is set into a
 * visible window, or when makeKeyAndOrderFront brings up a hidden one; hiding resets appeared_ so
 * the next showing reports again.
 */
#include "Platform/desktop/Window.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gtkmm/window.h>

#include "Platform/desktop/GlobalEventMonitor.h"
#include "Platform/desktop/ViewController.h"

namespace platform {

Window::Window(const WindowContentRect& contentRect, const std::string& title)
    : window_(std::make_unique<Gtk::Window>(Gtk::WINDOW_TOPLEVEL)) {
    window_->set_title(title);
    window_->set_default_size(contentRect.width, contentRect.height);
    window_->move(contentRect.x, contentRect.y);
    // Closing from the desktop hides the window, which stays with its controller.
    window_->signal_delete_event().connect([this](GdkEventAny*) {
        // Returning true stops GTK's default handling, which would destroy the window.
        window_->hide();
        return true;
    });
    window_->signal_hide().connect([this] { appeared_ = false; });
    GlobalEventMonitor::watchWindow(*window_);
    registerWindow(*window_);
}

Window::~Window() {
    unregisterWindow();
    // The content widget is detached first, so destroying the window does not take the
    // controller's view with it.
    if (window_->get_child() != nullptr) {
        window_->remove();
    }
}

void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
    placeContent(*window_, std::move(controller));
    if (content_ && window_->get_visible()) {
        content_->viewDidAppear();
    }
}

void Window::center() {
    auto display = Gdk::Display::get_default();
    if (!display) {
        return;
    }
    Glib::RefPtr<Gdk::Monitor> monitor;
    // A hidden window may still have a GDK window from an earlier showing, so visibility is
    // checked as well.
    if (auto gdkWindow = window_->get_window(); gdkWindow && window_->get_visible()) {
        monitor = display->get_monitor_at_window(gdkWindow);
    }
    if (!monitor) {
        monitor = display->get_primary_monitor();
    }
    if (!monitor) {
        monitor = display->get_monitor(0);
    }
    if (!monitor) {
        return;
    }
    Gdk::Rectangle area;
    monitor->get_workarea(area);
    int width = 0;
    int height = 0;
    window_->get_size(width, height);
    // A work area at x 100, 1920 wide, puts an 800 wide window at 100 + 560 = 660. A window larger
    // than the area gets a negative offset and overhangs both sides equally.
    window_->move(area.get_x() + (area.get_width() - width) / 2, area.get_y() + (area.get_height() - height) / 2);
}

void Window::makeKeyAndOrderFront() {
    // Read before show(), which makes the window visible; a window already on screen is only
    // raised.
    const bool wasVisible = window_->get_visible();
    window_->show();
    window_->present();
    if (!wasVisible && content_ && !appeared_) {
        appeared_ = true;
        content_->viewDidAppear();
    }
}

bool Window::isVisible() const { return window_->get_visible(); }

bool Window::isKeyWindow() const { return window_->is_active(); }

} // namespace platform
