/*
 * Keeps timers in a list on a clock that only advance() moves, running due callbacks on the
 * calling thread. Cancelling a timer just clears its entry's flag, and advance() drops such
 * entries at its next step. mutex_ guards the list, the clock and the due times.
 */
#include "support/ManualTimerScheduler.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace testsupport {

class ManualTimerScheduler::Entry final : public platform::Timer::Scheduled {
public:
    // The interval is at least 1 ms, because a repeating timer re-armed by 0 would stay due and
    // advance() would never end.
    Entry(std::uint64_t sequenceNumber, std::chrono::milliseconds firstDue, std::chrono::milliseconds every,
          bool repeating, Callback job)
        : sequence(sequenceNumber), due(firstDue), interval(std::max(every, std::chrono::milliseconds{1})),
          repeats(repeating), callback(std::make_shared<Callback>(std::move(job))) {}

    void invalidate() override { valid = false; }
    bool isValid() const override { return valid; }

    const std::uint64_t sequence;
    std::chrono::milliseconds due; // guarded by the scheduler's mutex
    const std::chrono::milliseconds interval;
    const bool repeats;
    const std::shared_ptr<Callback> callback;
    std::atomic<bool> valid{true};
};

platform::Timer ManualTimerScheduler::schedule(std::chrono::milliseconds interval, bool repeats, Callback callback) {
    std::lock_guard lock(mutex_);
    auto entry = std::make_shared<Entry>(nextSequence_++, now_ + interval, interval, repeats, std::move(callback));
    entries_.push_back(entry);
    return platform::Timer(entry);
}

void ManualTimerScheduler::advance(std::chrono::milliseconds by) {
    std::unique_lock lock(mutex_);
    const auto target = now_ + by;
    for (;;) {
        std::erase_if(entries_, [](const auto& e) { return !e->isValid(); });
        const auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return std::pair(a->due, a->sequence) < std::pair(b->due, b->sequence);
        });
        if (next == entries_.end() || (*next)->due > target) {
            break;
        }
        auto entry = *next;
        // During the callback the clock stands at the due time: advance(100ms) fires a new 30 ms
        // repeating timer at 30, 60 and 90, then ends at 100.
        now_ = entry->due;
        if (entry->repeats) {
            entry->due += entry->interval;
        } else {
            entry->valid = false;
        }
        // The callback may call schedule() or now(), which take this same mutex. New timers can
        // invalidate next, so only entry is used from here on.
        lock.unlock();
        if (*entry->callback) {
            (*entry->callback)();
        }
        lock.lock();
    }
    // A callback may itself have advanced the clock beyond target; it must not run backwards.
    now_ = std::max(now_, target);
}

std::chrono::milliseconds ManualTimerScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualTimerScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->isValid(); }));
}

} // namespace testsupport
