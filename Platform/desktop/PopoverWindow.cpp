#include "Platform/desktop/PopoverWindow.h"

#include "Platform/desktop/GlobalEventMonitor.h"

#include <gdk/gdkkeysyms.h>
#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gdkmm/seat.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <algorithm>

namespace platform {
namespace {

// Opaque grey (0.2, 0.2, 0.2): the popover's background behind its content.
constexpr const char* kDarkStyle = "window.vessamont-popover { background-color: rgb(51, 51, 51); }";
// Used while the popover has no content of its own.
constexpr int kEmptyWidth = 400;
constexpr int kEmptyHeight = 560;

} // namespace

PopoverWindow::PopoverWindow() : window_(std::make_unique<Gtk::Window>(Gtk::WINDOW_TOPLEVEL)) {
    window_->set_decorated(false);
    window_->set_resizable(false);
    window_->set_skip_taskbar_hint(true);
    window_->set_skip_pager_hint(true);
    window_->set_keep_above(true);
    window_->set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
    window_->set_title("Vessamont Connect");
    window_->set_default_size(kEmptyWidth, kEmptyHeight);
    // Closing the window from the desktop only hides it, as closing the popover does.
    window_->signal_delete_event().connect([this](GdkEventAny*) {
        performClose();
        return true;
    });
    // Without a window manager nobody gives a newly mapped window the focus.
    window_->signal_map_event().connect(
        [this](GdkEventAny*) {
            window_->present();
            return false;
        },
        false);
    // Escape closes the popover as it closes a transient one. Connected after the default handler:
    // the focused content (a web page closing its own dialog) takes the key first.
    window_->signal_key_press_event().connect(
        [this](GdkEventKey* event) {
            if (event->keyval != GDK_KEY_Escape) {
                return false;
            }
            performClose();
            return true;
        },
        true);
    GlobalEventMonitor::watchWindow(*window_);
    registerWindow(*window_);
}

PopoverWindow::~PopoverWindow() {
    unregisterWindow();
    if (content_ && content_->isViewLoaded()) {
        window_->remove();
    }
}

Gtk::Window& PopoverWindow::window() { return *window_; }

void PopoverWindow::setDarkAppearance(bool dark) {
    auto context = window_->get_style_context();
    if (dark) {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(kDarkStyle);
        context->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        context->add_class("vessamont-popover");
    } else {
        context->remove_class("vessamont-popover");
    }
}

void PopoverWindow::setContentViewController(std::shared_ptr<ViewController> controller) {
    placeContent(*window_, std::move(controller));
    if (content_) {
        window_->set_default_size(-1, -1);
    } else {
        window_->set_default_size(kEmptyWidth, kEmptyHeight);
    }
    window_->resize(1, 1); // shrink to the content's own size
    if (content_ && isShown()) {
        window_->show_all();
        content_->viewDidAppear();
    }
}

bool PopoverWindow::isShown() const { return window_->get_visible(); }

void PopoverWindow::show(const std::optional<ScreenRect>& relativeTo) {
    const bool wasShown = isShown();
    if (!wasShown) {
        place(relativeTo);
    }
    window_->show_all();
    window_->present();
    if (!wasShown && content_) {
        content_->viewDidAppear();
    }
}

void PopoverWindow::performClose() { window_->hide(); }

void PopoverWindow::moveUnder(const ScreenRect& rect) { place(rect); }

void PopoverWindow::place(const std::optional<ScreenRect>& relativeTo) {
    placedUnder_ = relativeTo;
    int width = 0;
    int height = 0;
    int ignored = 0;
    window_->get_preferred_width(ignored, width);
    window_->get_preferred_height(ignored, height);
    width = std::max(width, window_->get_width());
    height = std::max(height, window_->get_height());
    int defaultWidth = 0;
    int defaultHeight = 0;
    window_->get_default_size(defaultWidth, defaultHeight);
    width = std::max(width, defaultWidth);
    height = std::max(height, defaultHeight);

    auto display = Gdk::Display::get_default();
    if (!display) {
        return;
    }
    int anchorX = 0;
    int anchorTop = 0;
    int anchorBottom = 0;
    if (relativeTo) {
        anchorX = relativeTo->x + relativeTo->width / 2;
        anchorTop = relativeTo->y;
        anchorBottom = relativeTo->y + relativeTo->height;
    } else if (auto seat = display->get_default_seat(); seat && seat->get_pointer()) {
        Glib::RefPtr<Gdk::Screen> screen;
        seat->get_pointer()->get_position(screen, anchorX, anchorTop);
        anchorBottom = anchorTop;
    }
    auto monitor = display->get_monitor_at_point(anchorX, anchorTop);
    Gdk::Rectangle area(0, 0, width, height);
    if (monitor) {
        monitor->get_workarea(area);
    }
    int x = std::clamp(anchorX - width / 2, area.get_x(),
                       std::max(area.get_x(), area.get_x() + area.get_width() - width));
    // Hang below the item; above it when the item sits in the lower half (a bottom panel).
    int y = anchorBottom;
    if (anchorTop > area.get_y() + area.get_height() / 2) {
        y = anchorTop - height;
    }
    y = std::clamp(y, area.get_y(), std::max(area.get_y(), area.get_y() + area.get_height() - height));
    window_->move(x, y);
}

} // namespace platform
