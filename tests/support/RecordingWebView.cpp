/*
 * Keeps the evaluated scripts in a mutex-guarded list and signals a condition variable on each
 * addition, so a waiting test wakes as soon as enough have arrived.
 */
#include "support/RecordingWebView.h"

namespace testsupport {

void RecordingWebView::evaluateJavaScript(const std::string& script) {
    {
        std::lock_guard lock(mutex_);
        scripts_.push_back(script);
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
}

std::vector<std::string> RecordingWebView::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

std::size_t RecordingWebView::count() const {
    std::lock_guard lock(mutex_);
    return scripts_.size();
}

void RecordingWebView::clear() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

bool RecordingWebView::waitForCount(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return scripts_.size() >= n; });
}

} // namespace testsupport
