/*
 * Runs timers as GLib timeout sources on the default main context. The source owns a boxed shared
 * pointer to its timer, and the timer holds a reference to the source; destroying the source
 * breaks that cycle. One lock guards the state of all timers, but it is not recursive, so user
 * callbacks and the destruction of sources are kept outside it.
 */
#include "Platform/runtime/TimerScheduler.h"

#include <glib.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace platform {
namespace {

// Timers are handed to the main thread through GLib; this lock makes the hand-over visible to the
// thread sanitizer as well, and guards every timer's state.
std::mutex& timersMutex() {
    static std::mutex mutex;
    return mutex;
}

// One timeout source on the default main context. The source holds the timer until it is
// destroyed (invalidation, or a one-shot firing), so a timer without a handle keeps running.
class MainLoopTimer final : public Timer::Scheduled, public std::enable_shared_from_this<MainLoopTimer> {
public:
    MainLoopTimer(bool repeats, TimerScheduler::Callback callback)
        : repeats_(repeats), callback_(std::make_shared<TimerScheduler::Callback>(std::move(callback))) {}

    ~MainLoopTimer() override {
        if (source_ != nullptr) {
            g_source_unref(source_);
        }
    }

    void start(std::chrono::milliseconds interval) {
        // The source takes an unsigned count of milliseconds: a negative interval becomes 0, and
        // one that is too long becomes G_MAXUINT.
        const auto ms = std::clamp<long long>(interval.count(), 0, G_MAXUINT);
        GSource* source = g_timeout_source_new(static_cast<guint>(ms));
        {
            std::lock_guard lock(timersMutex());
            // GLib keeps only a raw pointer, so the shared pointer is boxed on the heap and
            // release deletes the box. shared_from_this needs an existing shared owner, which is
            // why this cannot happen in the constructor.
            g_source_set_callback(source, &MainLoopTimer::fire, new std::shared_ptr<MainLoopTimer>(shared_from_this()),
                                  &MainLoopTimer::release);
            source_ = source;
        }
        // Attached last: from here on the main thread may fire the timer, even before start
        // returns, and fire expects `source_` to be set.
        g_source_attach(source, g_main_context_default());
    }

    void invalidate() override {
        GSource* source = nullptr;
        std::shared_ptr<TimerScheduler::Callback> callback;
        {
            std::lock_guard lock(timersMutex());
            valid_ = false;
            source = std::exchange(source_, nullptr);
            // Moved out so that the callable is destroyed after the lock is released; its captured
            // objects may themselves invalidate timers. A firing in progress holds its own
            // reference.
            callback = std::move(callback_);
        }
        if (source != nullptr) {
            // Must run without the lock, because it can call release, which takes it. The unref
            // then gives back the reference from creation.
            g_source_destroy(source);
            g_source_unref(source);
        }
    }

    bool isValid() const override {
        std::lock_guard lock(timersMutex());
        return valid_;
    }

private:
    static void release(gpointer data) {
        // Declared outside the locked block, so that if this is the last reference, the timer and
        // its callback are destroyed after the unlock.
        std::shared_ptr<MainLoopTimer> last;
        {
            std::lock_guard lock(timersMutex());
            auto* box = static_cast<std::shared_ptr<MainLoopTimer>*>(data);
            last = std::move(*box);
            delete box;
        }
    }

    static gboolean fire(gpointer data) {
        std::shared_ptr<MainLoopTimer> self;
        std::shared_ptr<TimerScheduler::Callback> callback;
        {
            std::lock_guard lock(timersMutex());
            self = *static_cast<std::shared_ptr<MainLoopTimer>*>(data);
            // Another thread may have invalidated the timer after GLib began this dispatch.
            if (!self->valid_) {
                return G_SOURCE_REMOVE;
            }
            callback = self->callback_;
            // A one-shot timer counts as invalid before its callback runs; the local reference
            // keeps the callable alive during the call.
            if (!self->repeats_) {
                self->valid_ = false;
                self->callback_.reset();
            }
        }
        if (callback && *callback) {
            (*callback)();
        }
        if (self->isValid()) {
            return G_SOURCE_CONTINUE;
        }
        GSource* source = nullptr;
        {
            std::lock_guard lock(timersMutex());
            // Either this exchange or the one in invalidate gets the pointer, so the creation
            // reference is dropped just once.
            source = std::exchange(self->source_, nullptr);
        }
        if (source != nullptr) {
            g_source_unref(source);
        }
        return G_SOURCE_REMOVE;
    }

    const bool repeats_;
    bool valid_ = true;
    std::shared_ptr<TimerScheduler::Callback> callback_;
    GSource* source_ = nullptr;
};

class MainLoopTimerScheduler final : public TimerScheduler {
public:
    Timer schedule(std::chrono::milliseconds interval, bool repeats, Callback callback) override {
        auto timer = std::make_shared<MainLoopTimer>(repeats, std::move(callback));
        timer->start(interval);
        // The handle shares the timer with its source, so detaching the handle leaves it running.
        return Timer(timer);
    }
};

} // namespace

std::shared_ptr<TimerScheduler> TimerScheduler::mainLoop() {
    // Never deleted, so the scheduler still exists while static objects are destroyed at exit.
    static auto* scheduler = new std::shared_ptr<TimerScheduler>(std::make_shared<MainLoopTimerScheduler>());
    return *scheduler;
}

} // namespace platform
