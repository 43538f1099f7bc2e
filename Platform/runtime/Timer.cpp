/*
 * Makes a movable handle the owner of one scheduled timer: destruction and move assignment go
 * through invalidate, and an empty handle does nothing.
 */
#include "Platform/runtime/Timer.h"

#include <utility>

namespace platform {

Timer::Timer(std::shared_ptr<Scheduled> scheduled) : scheduled_(std::move(scheduled)) {}

Timer::Timer(Timer&& other) noexcept : scheduled_(std::move(other.scheduled_)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        invalidate();
        scheduled_ = std::move(other.scheduled_);
    }
    return *this;
}

Timer::~Timer() { invalidate(); }

void Timer::invalidate() {
    // The handle is emptied first, so a repeated call finds nothing to stop.
    if (auto scheduled = std::exchange(scheduled_, nullptr)) {
        scheduled->invalidate();
    }
}

bool Timer::isValid() const { return scheduled_ && scheduled_->isValid(); }

// Drops the reference without invalidating.
void Timer::detach() { scheduled_.reset(); }

} // namespace platform
