#pragma once
// One global event monitor: installed by start, removed by stop (and when the monitor goes away).
#include <functional>

#include "Platform/desktop/GlobalEventMonitor.h"

namespace vessamont {

class EventMonitor {
public:
    using Handler = std::function<void(const platform::Event*)>;

    EventMonitor(platform::EventTypeMask mask, Handler handler);
    EventMonitor() = delete;
    ~EventMonitor();
    EventMonitor(const EventMonitor&) = delete;
    EventMonitor& operator=(const EventMonitor&) = delete;

    void start();
    void stop();
    bool isInstalled() const { return monitor_ != 0; }

private:
    platform::GlobalEventMonitor::Token monitor_ = 0;
    platform::EventTypeMask mask_;
    Handler handler_;
};

} // namespace vessamont
