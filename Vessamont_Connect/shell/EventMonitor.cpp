/*
 * Installs at most one global event monitor and removes it by its token, where 0 means none is
 * installed.
 */
#include "Vessamont_Connect/shell/EventMonitor.h"

namespace vessamont {

EventMonitor::EventMonitor(platform::EventTypeMask mask, Handler handler)
    : mask_(mask), handler_(std::move(handler)) {}

EventMonitor::~EventMonitor() { stop(); }

void EventMonitor::start() {
    if (monitor_ != 0) {
        return;
    }
    // The callback gets its own copy of the handler and so does not refer to this object.
    Handler handler = handler_;
    monitor_ = platform::GlobalEventMonitor::addGlobalMonitorForEvents(
        mask_, [handler](const platform::Event* event) { handler(event); });
}

void EventMonitor::stop() {
    if (monitor_ != 0) {
        platform::GlobalEventMonitor::removeMonitor(monitor_);
        monitor_ = 0;
    }
}

} // namespace vessamont
