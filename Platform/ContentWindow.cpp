/*
 * Stores a pointer to the ContentWindow on its GTK window under a fixed key, so code holding just
 * a widget can find it through the toplevel.
 */
#include "Platform/ContentWindow.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace platform {
namespace {
constexpr const char* kKey = "platform-content-window";
} // namespace

void ContentWindow::unregisterWindow() {
    if (registered_ != nullptr) {
        g_object_set_data(G_OBJECT(registered_->gobj()), kKey, nullptr);
        registered_ = nullptr;
    }
}

void ContentWindow::registerWindow(Gtk::Window& window) {
    registered_ = &window;
    g_object_set_data(G_OBJECT(window.gobj()), kKey, this);
}

ContentWindow* ContentWindow::of(Gtk::Widget& view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(view.gobj());
    // For a widget not placed in a window GTK returns its topmost ancestor, possibly the widget
    // itself, hence the type check.
    if (toplevel == nullptr || !GTK_IS_WINDOW(toplevel)) {
        return nullptr;
    }
    return static_cast<ContentWindow*>(g_object_get_data(G_OBJECT(toplevel), kKey));
}

} // namespace platform
