/*
 * Turns a widget's crossing and unmap signals into mouseEntered and mouseExited calls on an owner.
 * add connects an area and hands it to the view; from then on inside_ records where the pointer
 * is, while delivers decides at each event whether the owner is told.
 */
#include "Platform/desktop/TrackingArea.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <string>

namespace platform {

TrackingArea::~TrackingArea() {
    // The handlers capture this area, so they must be gone before it is.
    enter_.disconnect();
    leave_.disconnect();
    unmap_.disconnect();
}

TrackingArea& TrackingArea::add(Gtk::Widget& view, std::unique_ptr<TrackingArea> area) {
    TrackingArea& added = *area;
    added.attach(view);
    // The view owns its areas: each is freed with the view's object.
    const std::string key = "platform-tracking-area-" + std::to_string(reinterpret_cast<std::uintptr_t>(&added));
    g_object_set_data_full(G_OBJECT(view.gobj()), key.c_str(), area.release(),
                           [](gpointer data) { delete static_cast<TrackingArea*>(data); });
    return added;
}

bool TrackingArea::delivers(Gtk::Widget& view) const {
    // The flag is tested first because owner_ may only be used while the owner lives. Without
    // activeAlways the view's window must also be active at the moment of the event.
    if (!*ownerAlive_ || (options_ & mouseEnteredAndExited) == 0) {
        return false;
    }
    if ((options_ & activeAlways) != 0) {
        return true;
    }
    auto* window = dynamic_cast<Gtk::Window*>(view.get_toplevel());
    return window != nullptr && window->is_active();
}

void TrackingArea::attach(Gtk::Widget& view) {
    // GTK widgets receive crossing events only when their event mask asks for them.
    view.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    enter_ = view.signal_enter_notify_event().connect(
        [this, &view](GdkEventCrossing* event) {
            // Moving into a child window of the view is not leaving or entering the view.
            if (event->detail != GDK_NOTIFY_INFERIOR && !inside_) {
                // Updated before delivers is asked, so the state follows the pointer even when the
                // owner is not told, and a repeated enter is ignored.
                inside_ = true;
                if (delivers(view)) {
                    owner_.mouseEntered({event->x, event->y});
                }
            }
            // False lets the event go on to other handlers; the false after the lambda connects it
            // ahead of the default handler.
            return false;
        },
        false);
    leave_ = view.signal_leave_notify_event().connect(
        [this, &view](GdkEventCrossing* event) {
            if (event->detail != GDK_NOTIFY_INFERIOR && inside_) {
                inside_ = false;
                if (delivers(view)) {
                    owner_.mouseExited({event->x, event->y});
                }
            }
            return false;
        },
        false);
    // A view taken off the screen under the pointer gets no leave event.
    unmap_ = view.signal_unmap().connect([this, &view] {
        if (inside_) {
            // Without this reset, the first enter after the view is shown again would be taken for
            // a repeat and dropped. No event exists here, so the exit carries a default position.
            inside_ = false;
            if (delivers(view)) {
                owner_.mouseExited({});
            }
        }
    });
}

} // namespace platform
