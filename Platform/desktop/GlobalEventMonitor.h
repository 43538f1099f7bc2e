#pragma once
// Global event monitors: events that go to other applications. On this desktop the one event
// watched is a left mouse down outside the application, seen as the focus leaving the application's
// windows for another application's window (a focus change by keyboard or right click counts too).
// Handlers run on the main thread.
#include <cstdint>
#include <functional>

namespace Gtk {
class Window;
}

namespace platform {

enum class EventType { leftMouseDown, rightMouseDown, otherMouseDown, keyDown };

struct EventTypeMask {
    std::uint32_t bits = 0;
    static constexpr EventTypeMask of(EventType type) {
        return EventTypeMask{1u << static_cast<std::uint32_t>(type)};
    }
    constexpr bool contains(EventType type) const { return (bits & of(type).bits) != 0; }
};

struct Event {
    EventType type = EventType::leftMouseDown;
};

class GlobalEventMonitor {
public:
    using Handler = std::function<void(const Event*)>;
    using Token = std::uint64_t; // 0: none

    static Token addGlobalMonitorForEvents(EventTypeMask mask, Handler handler);
    static void removeMonitor(Token token);

    // Counts the window as the application's own: its focus moving to a window of another
    // application reports a left mouse down outside.
    static void watchWindow(Gtk::Window& window);
    // Delivers an event to every monitor whose mask holds its type (main thread).
    static void deliver(const Event& event);
};

} // namespace platform
