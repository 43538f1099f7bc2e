/*
 * Links a GTK window to its ContentWindow through a raw pointer stored on the window's GObject,
 * which a lookup from any inner view reads back at the toplevel.
 */
#include "Platform/desktop/ContentWindow.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "Platform/desktop/ViewController.h"

namespace platform {
namespace {
constexpr const char* kKey = "platform-content-window";
} // namespace

void ContentWindow::unregisterWindow() {
    if (registered_ != nullptr) {
        // The stored pointer owns nothing, so leaving it would let `of` return a destroyed object.
        g_object_set_data(G_OBJECT(registered_->gobj()), kKey, nullptr);
        registered_ = nullptr;
    }
}

void ContentWindow::registerWindow(Gtk::Window& window) {
    registered_ = &window;
    g_object_set_data(G_OBJECT(window.gobj()), kKey, this);
}

void ContentWindow::placeContent(Gtk::Window& window, std::shared_ptr<ViewController> controller) {
    if (window.get_child() != nullptr) {
        // A GTK window holds one child. The old view leaves before content_ changes, since that
        // may destroy its controller.
        window.remove();
    }
    content_ = std::move(controller);
    if (content_) {
        Gtk::Widget& view = content_->view();
        window.add(view);
        view.show();
    }
}

ContentWindow* ContentWindow::of(Gtk::Widget& view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(view.gobj());
    // For a view without a window the topmost ancestor is some other widget, hence the type check.
    if (toplevel == nullptr || !GTK_IS_WINDOW(toplevel)) {
        return nullptr;
    }
    return static_cast<ContentWindow*>(g_object_get_data(G_OBJECT(toplevel), kKey));
}

} // namespace platform
