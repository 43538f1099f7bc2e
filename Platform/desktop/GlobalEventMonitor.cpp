/*
 * Keeps a locked registry of handlers and reports a click outside when the focus has left the
 * application's windows. A watched window's focus-out event schedules an idle check, and deliver()
 * then calls the handlers whose mask matches.
 */
#include "Platform/desktop/GlobalEventMonitor.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

struct Monitor {
    EventTypeMask mask;
    // Shared, so that a handler stays alive while deliver() runs it, even if its monitor is
    // removed meanwhile.
    std::shared_ptr<GlobalEventMonitor::Handler> handler;
};

struct Registry {
    std::mutex mutex;
    std::map<GlobalEventMonitor::Token, Monitor> monitors;
    GlobalEventMonitor::Token next = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

bool applicationHasFocus() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (window->get_visible() && window->is_active()) {
            return true;
        }
    }
    return false;
}

} // namespace

GlobalEventMonitor::Token GlobalEventMonitor::addGlobalMonitorForEvents(EventTypeMask mask, Handler handler) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Counting starts at 1, which leaves 0 free to mean no monitor.
    const Token token = r.next++;
    r.monitors.emplace(token, Monitor{mask, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void GlobalEventMonitor::removeMonitor(Token token) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.monitors.erase(token);
}

void GlobalEventMonitor::deliver(const Event& event) {
    // Handlers are collected under the lock and run without it, so they may add or remove monitors
    // without a deadlock. One removed by an earlier handler in the same round still runs.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& [token, monitor] : r.monitors) {
            if (monitor.mask.contains(event.type)) {
                handlers.push_back(monitor.handler);
            }
        }
    }
    for (const auto& handler : handlers) {
        (*handler)(&event);
    }
}

void GlobalEventMonitor::watchWindow(Gtk::Window& window) {
    window.signal_focus_out_event().connect(
        [](GdkEventFocus*) {
            // Focus moves in two steps (out of ours, into the next window); decide once it settled.
            Glib::signal_idle().connect_once([] {
                if (!applicationHasFocus()) {
                    deliver(Event{EventType::leftMouseDown});
                }
            });
            // Returning false lets GTK go on with its own focus handling, ahead of which this
            // handler is connected.
            return false;
        },
        false);
}

} // namespace platform
