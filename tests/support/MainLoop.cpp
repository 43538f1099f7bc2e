/*
 * Turns the GLib default main context by hand, until nothing is ready or until a predicate holds.
 * runMainUntil() blocks in each iteration, and a 5 ms timer bounds that wait; runMainFor() is the
 * same loop with the clock as its predicate.
 */
#include "support/MainLoop.h"

#include <glib.h>

namespace testsupport {
namespace {

// Wakes a blocked iteration regularly, so a predicate made true by another thread is seen soon.
class Heartbeat {
public:
    Heartbeat() : source_(g_timeout_source_new(5)) {
        g_source_set_callback(source_, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(source_, g_main_context_default());
    }
    ~Heartbeat() {
        // Destroying detaches the source from the context; the unref then gives up the reference
        // held since its creation.
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

private:
    GSource* source_;
};

} // namespace

void runMainUntilIdle() {
    while (g_main_context_iteration(g_main_context_default(), FALSE)) {
    }
}

bool runMainUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Heartbeat heartbeat;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Asks once more, since the predicate may have come true after the loop's own check.
            return predicate();
        }
        g_main_context_iteration(g_main_context_default(), TRUE);
    }
    return true;
}

void runMainFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    runMainUntil([deadline] { return std::chrono::steady_clock::now() >= deadline; }, duration);
}

} // namespace testsupport
